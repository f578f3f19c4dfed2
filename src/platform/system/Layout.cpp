/*
 * Builds Layout values that map each fixed location of the program to a macOS or Linux path, and
 * holds the process-wide current Layout. The factories fill in the kind, a root without a trailing
 * slash, the login and the home folder. Every accessor then derives its path by plain
 * concatenation, either through under(), which prefixes the root, or from home_. current() builds
 * the system default lazily under a mutex and hands out a reference into a shared slot.
 * setCurrent() replaces that slot and keeps every earlier layout alive, so those references stay
 * valid.
 */
#include "platform/system/Layout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace clarimond::platform {

namespace {

// Drops every trailing slash, so "/" becomes "" and "/tmp/fixture/" becomes "/tmp/fixture";
// under() can then append absolute paths without doubling the slash.
std::string normalisedRoot(const std::string& root) {
    std::string r = root;
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

// Function-local statics are built on their first call, so current() and setCurrent() work even
// when they are reached during another translation unit's static initialisation.
std::mutex& layoutMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const Layout>& layoutSlot() {
    static std::shared_ptr<const Layout> slot;
    return slot;
}

}  // namespace

std::string currentLoginName() {
    // The effective user's password entry comes first, then $USER when it is set and non-empty,
    // and "user" as the last resort, so the result is never empty.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return "user";
}

Layout Layout::macOS(const std::string& root, const std::string& login) {
    Layout l;
    l.kind_ = LayoutKind::macOS;
    l.root_ = normalisedRoot(root);
    // An empty login means the running user.
    l.login_ = login.empty() ? currentLoginName() : login;
    l.home_ = l.root_ + "/Users/" + l.login_;
    return l;
}

Layout Layout::linux(const std::string& root, const std::string& login) {
    Layout l;
    l.kind_ = LayoutKind::linux;
    l.root_ = normalisedRoot(root);
    l.login_ = login.empty() ? currentLoginName() : login;
    l.home_.clear();
    // The account's home from the password database is used only under the real root, which is
    // empty after normalising. Under a test root the home is always built inside that root.
    if (l.root_.empty()) {
        if (const passwd* pw = getpwnam(l.login_.c_str()); pw && pw->pw_dir && *pw->pw_dir)
            l.home_ = pw->pw_dir;
    }
    // Example: root "/tmp/t" with login "root" gives "/tmp/t/root"; login "builder" gives
    // "/tmp/t/home/builder".
    if (l.home_.empty()) l.home_ = l.root_ + (l.login_ == "root" ? "/root" : "/home/" + l.login_);
    return l;
}

Layout Layout::systemDefault(const std::string& root, const std::string& login) {
#ifdef __APPLE__
    return macOS(root, login);
#else
    return linux(root, login);
#endif
}

const Layout& Layout::current() {
    // The default layout is made on the first call with root "/"; the returned reference points
    // into the shared object, which setCurrent keeps alive.
    std::lock_guard lock(layoutMutex());
    auto& slot = layoutSlot();
    if (!slot) slot = std::make_shared<const Layout>(systemDefault());
    return *slot;
}

void Layout::setCurrent(const Layout& layout) {
    std::lock_guard lock(layoutMutex());
    // Earlier layouts stay alive: callers may still hold a reference to them.
    static std::vector<std::shared_ptr<const Layout>> retired;
    // Each call moves the previous layout into a list that is held for the rest of the process, so
    // a reference from current() never dangles; the list grows by one per replacement.
    if (layoutSlot()) retired.push_back(layoutSlot());
    layoutSlot() = std::make_shared<const Layout>(layout);
}

// Plain concatenation, so the argument must start with '/'. Root "/tmp/t" and "/proc" give
// "/tmp/t/proc"; the empty real root leaves "/proc" unchanged.
std::string Layout::under(const std::string& absolutePath) const { return root_ + absolutePath; }

std::string Layout::usersRoot() const {
    // Keeps the trailing slash so callers can append a login directly; under the real root this is
    // "/home/" or "/Users/".
    return under(kind_ == LayoutKind::macOS ? "/Users/" : "/home/");
}

std::string Layout::library() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library" : home_ + "/.local/share";
}
std::string Layout::caches() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library/Caches" : home_ + "/.cache";
}
std::string Layout::applicationSupport() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library/Application Support"
                                      : home_ + "/.local/share";
}
std::string Layout::preferences() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library/Preferences" : home_ + "/.config";
}
std::string Layout::logs() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library/Logs" : home_ + "/.local/state";
}
std::string Layout::trash() const {
    return kind_ == LayoutKind::macOS ? home_ + "/.Trash" : home_ + "/.local/share/Trash/files";
}
std::string Layout::pictures() const { return home_ + "/Pictures"; }
std::string Layout::music() const { return home_ + "/Music"; }
std::string Layout::downloads() const { return home_ + "/Downloads"; }
std::string Layout::documents() const { return home_ + "/Documents"; }
std::string Layout::desktop() const { return home_ + "/Desktop"; }
std::string Layout::applications() const {
    return under(kind_ == LayoutKind::macOS ? "/Applications" : "/usr/share/applications");
}
std::string Layout::userApplications() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Applications"
                                      : home_ + "/.local/share/applications";
}
std::string Layout::systemLibrary() const {
    return under(kind_ == LayoutKind::macOS ? "/Library" : "/var/lib");
}
std::string Layout::volumes() const {
    return kind_ == LayoutKind::macOS ? under("/Volumes") : under("/media/" + login_);
}
std::string Layout::temporary() const {
    return under(kind_ == LayoutKind::macOS ? "/private/var/tmp" : "/tmp");
}
std::string Layout::procRoot() const { return under("/proc"); }
std::string Layout::sysRoot() const { return under("/sys"); }
std::string Layout::helperToolsFolder() const {
    return under(kind_ == LayoutKind::macOS ? "/Library/PrivilegedHelperTools/"
                                            : "/usr/local/libexec/");
}
std::string Layout::helperServiceFolder() const {
    return under(kind_ == LayoutKind::macOS ? "/Library/LaunchDaemons/" : "/etc/systemd/system/");
}
std::string Layout::helperSocketFolder() const {
    return under(kind_ == LayoutKind::macOS ? "/var/run/" : "/run/");
}
std::string Layout::volumeTrashName() const {
    if (kind_ == LayoutKind::macOS) return ".Trashes";
    uid_t uid = ::geteuid();
    // The uid comes from the login's entry in the live password database even under a test root,
    // else the effective uid is used; uid 1000 gives ".Trash-1000".
    if (const passwd* pw = getpwnam(login_.c_str())) uid = pw->pw_uid;
    return ".Trash-" + std::to_string(uid);
}

std::string Layout::makeScratchFolder() const {
    const char* tmp = std::getenv("TMPDIR");
    // Ignores the layout's root: the folder goes in $TMPDIR, or in /tmp when that is unset or
    // empty.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/clarimond-XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700; on failure the
    // caller gets an empty string.
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

std::string Layout::catalogSuffix() const { return kind_ == LayoutKind::macOS ? "" : "-linux"; }

std::string Layout::caffeinateTool() const {
    return under(kind_ == LayoutKind::macOS ? "/usr/bin/caffeinate" : "/usr/bin/systemd-inhibit");
}
std::string Layout::securityTool() const {
    return under(kind_ == LayoutKind::macOS ? "/usr/bin/security" : "/usr/bin/nmcli");
}
std::string Layout::routeTool() const {
    return under(kind_ == LayoutKind::macOS ? "/sbin/route" : "/usr/sbin/ip");
}
std::string Layout::wcTool() const { return under("/usr/bin/wc"); }
std::string Layout::networkManagerTool() const { return under("/usr/bin/nmcli"); }
std::string Layout::resolvectlTool() const { return under("/usr/bin/resolvectl"); }
std::string Layout::nscdTool() const { return under("/usr/sbin/nscd"); }
std::string Layout::dscacheutilTool() const { return under("/usr/bin/dscacheutil"); }
std::string Layout::ntfs3gTool() const {
    return under(kind_ == LayoutKind::macOS ? "/usr/local/bin/ntfs-3g" : "/usr/bin/ntfs-3g");
}
std::string Layout::umountTool() const {
    return under(kind_ == LayoutKind::macOS ? "/sbin/umount" : "/usr/bin/umount");
}
std::string Layout::udisksctlTool() const { return under("/usr/bin/udisksctl"); }
std::string Layout::ntfsWritableMountPoint(const std::string& deviceName) const {
    // The Linux path includes the device name, so each device gets its own mount point; the macOS
    // layout uses one fixed folder for any device.
    return kind_ == LayoutKind::macOS ? under("/Volumes/NTFS")
                                      : under("/run/clarimond/ntfs/" + deviceName);
}
std::string Layout::ntfsWritableMarker() const {
    return kind_ == LayoutKind::macOS ? "osxfuse" : "fuseblk";
}
std::string Layout::userAutostart() const {
    return kind_ == LayoutKind::macOS ? home_ + "/Library/LaunchAgents"
                                      : home_ + "/.config/autostart";
}
std::string Layout::systemAutostart() const {
    return under(kind_ == LayoutKind::macOS ? "/Library/LaunchAgents" : "/etc/xdg/autostart");
}
std::vector<std::string> Layout::applicationFolders() const {
    // These are the folders searched for hand-installed applications; the free
    // applicationFolders(layout) in HostStatistics is a separate list of software trees that are
    // sized for the disk breakdown.
    if (kind_ == LayoutKind::macOS) return {under("/Applications")};
    return {home_ + "/Applications", home_ + "/.local/bin", optFolder()};
}
std::vector<std::string> Layout::leftoverLocations() const {
    // The Linux list is only the user's folders. macOS puts the six /Library folders first, then
    // the user's six, then Application Support and /Users/Shared, in search order.
    if (kind_ == LayoutKind::linux) return userLeftoverLocations();
    std::vector<std::string> out;
    for (const char* f : {"Preferences", "PreferencePanes", "LaunchAgents", "LaunchDaemons",
                          "PrivilegedHelperTools", "StartupItems"})
        out.push_back(under("/Library/") + f);
    for (auto& p : userLeftoverLocations()) out.push_back(std::move(p));
    out.push_back(applicationSupport());
    out.push_back(sharedFolder());
    return out;
}
std::vector<std::string> Layout::userLeftoverLocations() const {
    // On Linux library() and applicationSupport() are both ~/.local/share, so only library()
    // appears; userApplications() and userIcons() lie inside it but are listed as well.
    if (kind_ == LayoutKind::linux)
        return {preferences(),   library(),          logs(),     caches(), home_ + "/.var/app",
                userAutostart(), userApplications(), userIcons()};
    std::vector<std::string> out;
    for (const char* f : {"Preferences", "PreferencePanes", "LaunchAgents",
                          "Saved Application State", "Containers", "WebKit"})
        out.push_back(library() + "/" + f);
    return out;
}
std::string Layout::sharedFolder() const {
    return kind_ == LayoutKind::macOS ? under("/Users/Shared") : std::string();
}
std::string Layout::userIcons() const {
    return kind_ == LayoutKind::macOS ? std::string() : home_ + "/.local/share/icons";
}
std::string Layout::optFolder() const { return under("/opt"); }
std::string Layout::dpkgInfoFolder() const { return under("/var/lib/dpkg/info"); }
std::string Layout::flatpakTool() const { return under("/usr/bin/flatpak"); }
std::string Layout::flatpakUserInstallation() const { return home_ + "/.local/share/flatpak"; }
std::string Layout::flatpakSystemInstallation() const { return under("/var/lib/flatpak"); }
std::string Layout::runtimeFolder() const {
    // $XDG_RUNTIME_DIR is used only under the real root and when it is non-empty; a test root
    // always gets a folder inside that root.
    if (root_.empty())
        if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return r;
    uid_t uid = ::geteuid();
    // Same uid rule as volumeTrashName: the login's password entry, else the effective uid.
    if (const passwd* pw = getpwnam(login_.c_str())) uid = pw->pw_uid;
    // The folders below are created parent first, each with its mode. mkdir results are ignored,
    // so an existing folder keeps its current mode and a failed create still returns the path.
    std::string folder = under("/run/user/" + std::to_string(uid));
    ::mkdir(under("/run").c_str(), 0755);
    ::mkdir(under("/run/user").c_str(), 0755);
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

}  // namespace clarimond::platform
