/*
 * Empties the system's DNS resolver cache by running the layout's resolver tools, and reports
 * which cache was found, whether the flush worked, and the tool's message when it did not. On
 * macOS both dscacheutil and the mDNSResponder signal must succeed. On Linux resolvectl is tried
 * first and nscd only when resolvectl is missing or fails. When no tool is executable, resolver
 * stays empty and flushed stays false.
 */
#include "platform/system/Resolver.h"

#include <unistd.h>

#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"

namespace clarimond::platform {

namespace {

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Success needs the tool to have started and exited with 0; anything else records a message in
// out.detail.
bool run(const std::string& tool, const std::vector<std::string>& args, ResolverFlush& out) {
    auto r = runCommand(tool, args);
    if (r.launched && r.exitCode == 0) return true;
    // Standard error is preferred over standard output; when both are empty the message becomes
    // "<tool> failed".
    out.detail = trimmedText(r.errorOutput.empty() ? r.output : r.errorOutput);
    if (out.detail.empty()) out.detail = tool + " failed";
    return false;
}

}  // namespace

ResolverFlush flushResolverCache(const Layout& layout) {
    ResolverFlush out;
    if (layout.kind() == LayoutKind::macOS) {
        if (!executable(layout.dscacheutilTool())) return out;
        out.resolver = "mDNSResponder";
        // The && means killall runs only after dscacheutil succeeded, so detail holds the first
        // step that failed.
        out.flushed = run(layout.dscacheutilTool(), {"-flushcache"}, out) &&
                      run(layout.under("/usr/bin/killall"), {"-HUP", "mDNSResponder"}, out);
        return out;
    }
    if (executable(layout.resolvectlTool())) {
        out.resolver = "systemd-resolved";
        if (run(layout.resolvectlTool(), {"flush-caches"}, out)) {
            out.flushed = true;
            return out;
        }
    }
    if (executable(layout.nscdTool())) {
        out.resolver = "nscd";
        // Drops resolvectl's complaint so that detail only ever describes the nscd attempt; if
        // nscd is not executable, the resolvectl result and message are left as they were.
        out.detail.clear();
        out.flushed = run(layout.nscdTool(), {"--invalidate=hosts"}, out);
    }
    return out;
}

}  // namespace clarimond::platform
