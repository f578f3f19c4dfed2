/*
 * Locates browser stores and running programs from a Layout. Paths are resolved one component at a
 * time, matching names regardless of ASCII case. Process names come from each numeric entry of the
 * layout's process folder.
 */
#include "privacy/BrowserStores.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/core/FileURL.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::platform {

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // Sizes are compared first so std::equal never reads past b; bytes go through unsigned char so
    // values above 0x7F stay valid for tolower.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::string findIgnoringCase(const std::string& folder, const std::string& name) {
    // Without this, an empty name would return the folder itself as a match.
    if (name.empty()) return {};
    std::string exact = folder + "/" + name;
    // The exact path is tried first, so the folder is listed only when it misses.
    if (fileExists(exact)) return exact;
    for (const auto& entry : directoryEntryNames(folder))
        if (equalIgnoringCase(entry, name)) return folder + "/" + entry;
    return {};
}

std::string resolveIgnoringCase(const std::string& base, const std::string& relative) {
    std::string path = base;
    size_t start = 0;
    bool found = true;
    // The last component sets start to size + 1, which ends the loop. For example, "Foo//bar"
    // yields "Foo", an empty part that is skipped, and "bar".
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        std::string part =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? relative.size() + 1 : slash + 1;
        if (part.empty()) continue;
        std::string match = found ? findIgnoringCase(path, part) : std::string();
        if (match.empty()) {
            // After one miss, found stays false, so later components are appended without further
            // lookups.
            found = false;
            path += "/" + part;
        } else {
            path = match;
        }
    }
    return path;
}

BrowserStores BrowserStores::forLayout(const Layout& layout) {
    BrowserStores s;
    s.layout = layout.kind();
    s.root = layout.root();
    s.home = layout.home();
    // Only the macOS branch fills the Safari paths, so hasSafari() is false elsewhere and
    // profiles.ini stays empty on macOS.
    if (layout.kind() == LayoutKind::macOS) {
        s.chromeDataFolder = s.home + "/Library/Application Support/Google/Chrome";
        s.firefoxProfilesFolder = s.home + "/Library/Application Support/Firefox/profiles";
        s.safariFolder = s.home + "/Library/Safari";
        s.safariCookies = s.home + "/Library/Cookies/Cookies.binarycookies";
    } else {
        std::string config = layout.preferences();  // ~/.config
        s.chromeDataFolder = config + "/google-chrome";
        if (!isDirectoryPath(s.chromeDataFolder) && isDirectoryPath(config + "/chromium"))
            s.chromeDataFolder = config + "/chromium";
        s.firefoxProfilesFolder = s.home + "/.mozilla/firefox";
        s.firefoxProfilesIni = s.firefoxProfilesFolder + "/profiles.ini";
    }
    return s;
}

std::vector<std::string> runningProcessNames(const Layout& layout) {
    std::set<std::string> names;
    std::string proc = layout.procRoot();
    for (const auto& entry : directoryEntryNames(proc)) {
        // Only all-digit entries are process folders.
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(),
                                          [](unsigned char c) { return std::isdigit(c); }))
            continue;
        if (auto comm = readTrimmedFile(proc + "/" + entry + "/comm"); comm && !comm->empty())
            names.insert(*comm);
        // The command name is cut at 15 bytes; the program's own name is not.
        if (auto cmdline = readWholeFile(proc + "/" + entry + "/cmdline"); cmdline) {
            // cmdline holds NUL-separated arguments; the first one is argv0.
            std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
            if (!argv0.empty()) names.insert(lastPathComponent(argv0));
        }
    }
    // The set drops duplicate names and returns them in sorted order.
    return {names.begin(), names.end()};
}

}  // namespace clarimond::platform
