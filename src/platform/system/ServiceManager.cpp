/*
 * Installs and removes the privileged helper: it copies the helper executable into the layout's
 * paths and writes a launchd job or a pair of systemd units that start it with its socket, served
 * uid, label, layout and root. bless and unbless validate the label, build a HelperInstallPlan and
 * hand it to the Authorizer. The privileged side then runs installHelperFiles or removeHelperFiles
 * with that plan. systemctl is used only for a Linux layout under the real root "/". Under any
 * other root, onDemandCommand reads the start command back out of the written description.
 * systemdQuote and systemdWords are inverses, so the ExecStart line round-trips.
 */
#include "platform/system/ServiceManager.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/core/FileURL.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Authorizer.h"
#include "platform/system/CommandRunner.h"

namespace clarimond::platform {

namespace {

// Guards chosenSource, which setHelperSource writes and helperSource reads from any thread; both
// are function-local statics, so they exist before first use.
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
std::string& chosenSource() {
    static std::string s;
    return s;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A word of ExecStart= in systemd's double-quoted form; '%' is doubled (specifier escape).
std::string systemdQuote(const std::string& word) {
    // Example: the word a"b%c becomes "a\"b%%c". Backslash escapes quote and backslash, and
    // doubling % stops systemd from reading it as a specifier.
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// Splits an ExecStart value back into words. Runs of spaces separate words. Inside quotes a
// backslash keeps the next character and %% collapses to %, so "a\"b%%c" x yields a"b%c and x.
// Unquoted words are taken verbatim.
std::vector<std::string> systemdWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                else if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%')
                    ++i;
                w += line[i];
            }
            // Steps past the closing quote; an unterminated quote simply ends the word at the end
            // of the line.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ') w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

// Rebuilds the layout on the privileged side from the plan's kind and root, always for the user
// "root".
Layout layoutOf(const HelperInstallPlan& plan) {
    return plan.kind == LayoutKind::macOS ? Layout::macOS(plan.root, "root")
                                          : Layout::linux(plan.root, "root");
}

// An empty layout root means the real system; files and installPlan turn it into "/" for the
// helper's arguments.
bool isRealRoot(const Layout& layout) { return layout.root().empty(); }

// systemctl run with args; none when this system has no systemctl.
std::optional<CommandResult> runSystemctl(const std::vector<std::string>& args) {
    std::string tool = findProgram("systemctl");
    if (tool.empty()) return std::nullopt;
    return runCommand(tool, args);
}

// Collapses the result to true only when systemctl exists, launched, and exited with 0; callers
// that ignore it treat systemctl as best effort.
bool systemctl(const std::vector<std::string>& args) {
    auto r = runSystemctl(args);
    return r && r->launched && r->exitCode == 0;
}

}  // namespace

// The message is trimmed of trailing newlines and spaces and then cut to its first line, so a
// multi-line complaint from systemctl comes back as one line.
std::string userSystemctl(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"--user"};
    full.insert(full.end(), args.begin(), args.end());
    auto ran = runSystemctl(full);
    if (!ran) return "there is no systemctl on this system";
    const CommandResult& r = *ran;
    if (!r.launched) return "systemctl cannot be started";
    if (r.exitCode == 0) return {};
    std::string why = r.errorOutput.empty() ? r.output : r.errorOutput;
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (auto nl = why.find('\n'); nl != std::string::npos) why.resize(nl);
    return why.empty() ? "systemctl --user failed" : why;
}

HelperFiles ServiceManager::files(const Layout& layout, const std::string& label) {
    HelperFiles f;
    f.layoutName = layout.kindName();
    // The helper's --root argument needs a real path, so the real system is spelled "/".
    f.root = layout.root().empty() ? "/" : layout.root();
    f.tool = layout.helperToolsFolder() + label;
    f.socket = layout.helperSocketFolder() + label + ".socket";
    if (layout.kind() == LayoutKind::macOS) {
        f.serviceDescription = layout.helperServiceFolder() + label + ".plist";
    } else {
        f.serviceDescription = layout.helperServiceFolder() + label + ".service";
        // The socket unit shares the service's folder and label, with a .socket suffix, while
        // f.socket is the listening path in the socket folder.
        f.socketUnit = layout.helperServiceFolder() + label + ".socket";
    }
    return f;
}

// At most 200 characters of letters, digits, '.', '-' and '_', not starting with '.' or '-', and
// with no "..". Examples: "com.example.helper" passes; "a..b" and ".x" fail. This keeps the label
// usable as a single path component.
bool ServiceManager::isValidLabel(const std::string& label) {
    if (label.empty() || label.size() > 200 || label.front() == '.' || label.front() == '-')
        return false;
    for (char c : label)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return label.find("..") == std::string::npos;
}

std::vector<std::string> ServiceManager::helperArguments(const HelperFiles& files,
                                                         const std::string& label, uid_t uid,
                                                         const std::vector<std::string>& extra) {
    // The fixed arguments come first, and the plan's --client and --login pairs are appended after
    // them.
    std::vector<std::string> args = {files.tool, "--serve",           "--socket", files.socket,
                                     "--uid",    std::to_string(uid), "--label",  label,
                                     "--layout", files.layoutName,    "--root",   files.root};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> ServiceManager::planArguments(const HelperInstallPlan& plan) {
    std::vector<std::string> extra;
    for (const auto& c : plan.clients) {
        extra.push_back("--client");
        extra.push_back(c);
    }
    // The login is passed only under a private root; for the real root "/" it is left out even
    // when known.
    if (!plan.login.empty() && plan.root != "/") {
        extra.push_back("--login");
        extra.push_back(plan.login);
    }
    return extra;
}

// The running program always comes first, and each sibling is added only when it is a regular file
// other than itself. If the executable path is unknown, the list is empty.
std::vector<std::string> installationClients() {
    std::vector<std::string> out;
    std::string self = currentExecutablePath();
    if (self.empty()) return out;
    out.push_back(self);
    std::string dir = parentPath(self);
    for (const char* sibling : {"/clarimond", "/clarimond-desktop"}) {
        std::string p = dir + sibling;
        if (p != self && isRegularFile(p)) out.push_back(p);
    }
    // The desktop program of a build lives in its own folder beside the command line's.
    std::string desktop = parentPath(dir) + "/clarimond-desktop/clarimond-desktop";
    if (desktop != self && isRegularFile(desktop)) out.push_back(desktop);
    return out;
}

std::string loginOfUser(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name) return pw->pw_name;
    return {};
}

std::string processExecutable(pid_t pid) {
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // One byte is kept free of the buffer, and the result is built from the returned length, since
    // readlink does not add a terminator.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool isRootOwnedAndProtected(const std::string& path) {
    struct stat st {
    }, dir{};
    if (::stat(path.c_str(), &st) != 0 || ::stat(parentPath(path).c_str(), &dir) != 0) return false;
    // Owner uid 0 and no group or other write bit (mode & 022); stat follows symlinks, so the
    // target and its folder's target are what get checked.
    auto safe = [](const struct stat& s) { return s.st_uid == 0 && !(s.st_mode & 022); };
    return safe(st) && safe(dir);
}

std::string ServiceManager::launchdJob(const HelperFiles& files, const std::string& label,
                                       uid_t uid, const std::vector<std::string>& extra) {
    PlistValue job = PlistValue::dict();
    job.set("Label", label);
    PlistValue args = PlistValue::array();
    for (auto& a : helperArguments(files, label, uid, extra)) args.append(a);
    job.set("ProgramArguments", args);
    PlistValue services = PlistValue::dict();
    // MachServices maps the label to true, so launchd advertises a service of the same name as the
    // job.
    services.set(label, true);
    job.set("MachServices", services);
    return job.toXML();
}

std::string ServiceManager::systemdService(const HelperFiles& files, const std::string& label,
                                           uid_t uid, const std::vector<std::string>& extra) {
    std::string exec;
    for (auto& a : helperArguments(files, label, uid, extra))
        exec += (exec.empty() ? "" : " ") + systemdQuote(a);
    return "[Unit]\n"
           "Description=Clarimond privileged helper\n"
           "Requires=" +
           label +
           ".socket\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           exec +
           "\n"
           "NoNewPrivileges=yes\n";
}

std::string ServiceManager::systemdSocket(const HelperFiles& files, const std::string& label) {
    return "[Unit]\n"
           "Description=Clarimond privileged helper socket\n"
           "\n"
           "[Socket]\n"
           "ListenStream=" +
           files.socket +
           "\n"
           // Anyone may connect; the helper answers only the user it was installed for.
           "SocketMode=0666\n"
           "RemoveOnStop=yes\n"
           "\n"
           "[Install]\n"
           "WantedBy=sockets.target\n";
}

// Precedence: a non-empty CLARIMOND_HELPER, then the path from setHelperSource, then the first
// candidate that exists as a regular file.
std::string ServiceManager::helperSource() {
    if (const char* env = std::getenv("CLARIMOND_HELPER"); env && *env) return env;
    {
        std::lock_guard lock(sourceMutex());
        if (!chosenSource().empty()) return chosenSource();
    }
    std::string dir = parentPath(currentExecutablePath());
    const std::string candidates[] = {dir + "/clarimond-helper",
                                      dir + "/../clarimond-helper/clarimond-helper",
                                      dir + "/../libexec/clarimond/clarimond-helper"};
    for (const auto& c : candidates)
        if (isRegularFile(c)) return c;
    // When no candidate exists, the first one is still returned; installHelperFiles then refuses
    // it with kBlessToolNotValid.
    return candidates[0];
}

void ServiceManager::setHelperSource(const std::string& path) {
    std::lock_guard lock(sourceMutex());
    chosenSource() = path;
}

std::vector<std::string> ServiceManager::onDemandCommand(const Layout& layout,
                                                         const std::string& label) {
    HelperFiles f = files(layout, label);
    // Nothing is started unless the helper executable is installed.
    if (!isRegularFile(f.tool)) return {};
    if (layout.kind() == LayoutKind::macOS) {
        // An unreadable plist or missing ProgramArguments gives an empty command, and non-string
        // entries are skipped.
        auto job = PlistValue::readFile(f.serviceDescription);
        const PlistValue* args = job ? job->get("ProgramArguments") : nullptr;
        std::vector<std::string> out;
        if (args && args->asArray())
            for (const auto& a : *args->asArray())
                if (auto s = a.asString()) out.push_back(*s);
        return out;
    }
    // Under the real root, systemd owns the socket, so the caller must not start the helper
    // itself.
    if (isRealRoot(layout)) return {};
    auto text = readWholeFile(f.serviceDescription);
    if (!text) return {};
    // The key includes the preceding newline, so only a line that begins with ExecStart= matches,
    // as in the text systemdService writes.
    const std::string key = "\nExecStart=";
    auto at = text->find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    // When the line is the last one without a newline, find returns npos and substr takes the rest
    // of the text.
    return systemdWords(text->substr(at, text->find('\n', at) - at));
}

namespace {
// The plan carries everything the privileged side needs, so that side never consults the
// unprivileged caller's environment.
HelperInstallPlan installPlan(const Layout& layout, const std::string& label, uid_t servedUid) {
    HelperInstallPlan plan;
    plan.kind = layout.kind();
    plan.root = layout.root().empty() ? "/" : layout.root();
    plan.label = label;
    plan.sourceExecutable = ServiceManager::helperSource();
    plan.servedUid = servedUid;
    plan.clients = installationClients();
    plan.login = layout.login();
    return plan;
}
}  // namespace

PrivilegedOutcome ServiceManager::bless(const std::string& domain, const std::string& label,
                                        Authorizer& authorizer, const Layout& layout,
                                        uid_t servedUid) {
    (void)domain;  // one domain exists here: the system's service manager
    // An invalid label is rejected before the authorizer is asked, reported as authorized with
    // kBlessToolNotValid.
    if (!isValidLabel(label)) return {true, kBlessToolNotValid};
    return authorizer.run(installPlan(layout, label, servedUid), false);
}

PrivilegedOutcome ServiceManager::unbless(const std::string& label, Authorizer& authorizer,
                                          const Layout& layout) {
    if (!isValidLabel(label)) return {true, kBlessToolNotValid};
    // Unlike bless, this passes true to the authorizer and uses the current user's id as the
    // served uid.
    return authorizer.run(installPlan(layout, label, currentUserID()), true);
}

int installHelperFiles(const HelperInstallPlan& plan) {
    if (!ServiceManager::isValidLabel(plan.label) || !isRegularFile(plan.sourceExecutable))
        return kBlessToolNotValid;
    Layout layout = layoutOf(plan);
    HelperFiles f = ServiceManager::files(layout, plan.label);
    auto bytes = readWholeFile(plan.sourceExecutable);
    // An unreadable or empty source executable is treated like a missing one.
    if (!bytes || bytes->empty()) return kBlessToolNotValid;
    // Under the real root on Linux the old service is stopped first, so the file can be replaced;
    // its result is ignored.
    if (isRealRoot(layout) && layout.kind() == LayoutKind::linux)
        systemctl({"stop", plan.label + ".service"});  // a running old copy lets go of the file
    // The tool is written atomically with mode 0755 after its folder and the socket's folder
    // exist; any failure here is kBlessInternalFailure.
    if (!makeDirectories(parentPath(f.tool)) || !makeDirectories(parentPath(f.socket)) ||
        !writeFileAtomically(f.tool, *bytes, 0755).empty())
        return kBlessInternalFailure;
    if (layout.kind() == LayoutKind::macOS) {
        if (!makeDirectories(parentPath(f.serviceDescription)) ||
            !writeFileAtomically(f.serviceDescription,
                                 ServiceManager::launchdJob(f, plan.label, plan.servedUid,
                                                            ServiceManager::planArguments(plan)),
                                 0644)
                 .empty())
            return kBlessInvalidPlist;
        return 0;
    }
    // The socket unit sits in the service folder, so the one makeDirectories covers both unit
    // files; a write failure of either is reported as kBlessInvalidPlist.
    if (!makeDirectories(parentPath(f.serviceDescription)) ||
        !writeFileAtomically(f.serviceDescription,
                             ServiceManager::systemdService(f, plan.label, plan.servedUid,
                                                            ServiceManager::planArguments(plan)),
                             0644)
             .empty() ||
        !writeFileAtomically(f.socketUnit, ServiceManager::systemdSocket(f, plan.label), 0644)
             .empty())
        return kBlessInvalidPlist;
    // Only the real system gets the units loaded and the socket enabled and started; under a
    // private root the files are left for onDemandCommand.
    if (isRealRoot(layout)) {
        if (!systemctl({"daemon-reload"}) ||
            !systemctl({"enable", "--now", plan.label + ".socket"}))
            return kBlessServiceUnavailable;
    }
    return 0;
}

int removeHelperFiles(const HelperInstallPlan& plan) {
    if (!ServiceManager::isValidLabel(plan.label)) return kBlessToolNotValid;
    Layout layout = layoutOf(plan);
    HelperFiles f = ServiceManager::files(layout, plan.label);
    // Units are disabled and stopped before their files go, and the result is ignored, since they
    // may already be gone.
    if (isRealRoot(layout) && layout.kind() == LayoutKind::linux)
        systemctl({"disable", "--now", plan.label + ".socket", plan.label + ".service"});
    int code = 0;
    // Missing paths and the empty socketUnit of macOS are skipped. An unlink failure marks the
    // result but the remaining files are still removed.
    for (const auto& path : {f.tool, f.serviceDescription, f.socketUnit, f.socket}) {
        if (path.empty() || !fileExists(path)) continue;
        if (::unlink(path.c_str()) != 0) code = kBlessInternalFailure;
    }
    // Reloads so systemd forgets the deleted units.
    if (isRealRoot(layout) && layout.kind() == LayoutKind::linux) systemctl({"daemon-reload"});
    return code;
}

}  // namespace clarimond::platform
