/*
 * Lists, per platform, the names under desktop and system folders that belong to the desktop or
 * the system rather than to one application, and decides whether a path is such data. Each row
 * names a layout, a place and a name; desktopPlaceFolder turns the place into a folder of the
 * given layout. isDesktopData compares a path with every row of its own layout. A place folder
 * counts, and so does a direct child whose name matches, ignoring case, or begins with a name
 * ending in a dot. On Linux every folder directly in the user's icon folder counts too.
 */
#include "uninstall/DesktopData.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Path.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond {

namespace {

using platform::Layout;
using platform::LayoutKind;
// Short aliases that keep each table row on one line.
constexpr LayoutKind L = LayoutKind::linux;
constexpr LayoutKind M = LayoutKind::macOS;
using P = DesktopPlace;

// Lengths are compared first. Each byte then goes through tolower as unsigned char, since a
// negative char is not a valid argument to tolower. Case folding is per byte, so multibyte
// characters compare byte for byte.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Example: "COM.APPLE.dock.plist" starts with "com.apple."; a text shorter than the prefix never
// matches.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Dropping trailing slashes makes "/a/b/" and "/a/b" compare equal, and lets rfind find the last
// real separator.
std::string trimmed(std::string path) {
    platform::trimTrailingSlashes(path);
    return path;
}

}  // namespace

const std::vector<DesktopDataRow>& desktopDataTable() {
    // Built on the first call and returned by reference for the rest of the program. A name ending
    // in "." is a prefix; the last field is a description that isDesktopData does not read.
    static const std::vector<DesktopDataRow> rows = {
        // The user's own folders.
        {L, P::Home, "Desktop", "XDG user folder"},
        {L, P::Home, "Documents", "XDG user folder"},
        {L, P::Home, "Downloads", "XDG user folder"},
        {L, P::Home, "Music", "XDG user folder"},
        {L, P::Home, "Pictures", "XDG user folder"},
        {L, P::Home, "Public", "XDG user folder"},
        {L, P::Home, "Templates", "XDG user folder"},
        {L, P::Home, "Videos", "XDG user folder"},
        {L, P::Home, "Applications", "the user's applications"},

        // ~/.config
        {L, P::Config, "dconf", "GSettings database"},
        {L, P::Config, "autostart", "session autostart entries"},
        {L, P::Config, "user-dirs.dirs", "XDG user folder names"},
        {L, P::Config, "user-dirs.locale", "XDG user folder language"},
        {L, P::Config, "mimeapps.list", "default applications"},
        {L, P::Config, "gtk-2.0", "GTK settings"},
        {L, P::Config, "gtk-3.0", "GTK settings and bookmarks"},
        {L, P::Config, "gtk-4.0", "GTK settings"},
        {L, P::Config, "fontconfig", "font configuration"},
        {L, P::Config, "menus", "application menu layout"},
        {L, P::Config, "systemd", "user services"},
        {L, P::Config, "environment.d", "session environment"},
        {L, P::Config, "pulse", "PulseAudio"},
        {L, P::Config, "pipewire", "PipeWire"},
        {L, P::Config, "wireplumber", "PipeWire session manager"},
        {L, P::Config, "dbus-1", "session bus"},
        {L, P::Config, "ibus", "input methods"},
        {L, P::Config, "fcitx", "input methods"},
        {L, P::Config, "fcitx5", "input methods"},
        {L, P::Config, "goa-1.0", "online accounts"},
        {L, P::Config, "gnome-session", "GNOME session"},
        {L, P::Config, "gnome-initial-setup-done", "GNOME first-run marker"},
        {L, P::Config, "monitors.xml", "display layout"},
        {L, P::Config, "xdg-desktop-portal", "desktop portal"},
        {L, P::Config, "nautilus", "file manager"},
        {L, P::Config, "evolution", "mail, calendar and contacts"},
        {L, P::Config, "gnupg", "GnuPG keys (XDG home)"},
        {L, P::Config, "kdeglobals", "KDE settings"},
        {L, P::Config, "kwinrc", "KDE window manager"},
        {L, P::Config, "kwalletrc", "KDE wallet"},
        {L, P::Config, "kglobalshortcutsrc", "KDE shortcuts"},
        {L, P::Config, "plasmashellrc", "KDE Plasma"},
        {L, P::Config, "plasma-org.kde.plasma.desktop-appletsrc", "KDE Plasma panels"},
        {L, P::Config, "akonadi", "KDE personal data"},
        {L, P::Config, "QtProject.conf", "Qt file dialogs"},

        // ~/.local/share
        {L, P::Data, "keyrings", "login keyring"},
        {L, P::Data, "kwalletd", "KDE wallet"},
        {L, P::Data, "gnupg", "GnuPG keys (XDG home)"},
        {L, P::Data, "password-store", "pass passwords"},
        {L, P::Data, "pki", "NSS certificates"},
        {L, P::Data, "gnome-shell", "GNOME Shell extensions and state"},
        {L, P::Data, "gnome-settings-daemon", "GNOME settings"},
        {L, P::Data, "gnome-background-properties", "GNOME backgrounds"},
        {L, P::Data, "backgrounds", "wallpapers"},
        {L, P::Data, "applications", "desktop entries"},
        {L, P::Data, "desktop-directories", "menu folders"},
        {L, P::Data, "icons", "icon themes"},
        {L, P::Data, "themes", "desktop themes"},
        {L, P::Data, "fonts", "the user's fonts"},
        {L, P::Data, "sounds", "sound themes"},
        {L, P::Data, "mime", "file types"},
        {L, P::Data, "icc", "colour profiles"},
        {L, P::Data, "color", "colour profiles"},
        {L, P::Data, "Trash", "the Trash"},
        {L, P::Data, "recently-used.xbel", "recent files"},
        {L, P::Data, "user-places.xbel", "file manager places"},
        {L, P::Data, "gvfs-metadata", "file metadata"},
        {L, P::Data, "tracker", "desktop search index"},
        {L, P::Data, "baloo", "KDE search index"},
        {L, P::Data, "kactivitymanagerd", "KDE activities"},
        {L, P::Data, "akonadi", "KDE personal data"},
        {L, P::Data, "nautilus", "file manager"},
        {L, P::Data, "evolution", "mail, calendar and contacts"},
        {L, P::Data, "flatpak", "Flatpak installation"},
        {L, P::Data, "containers", "container images"},
        {L, P::Data, "systemd", "user timers"},
        {L, P::Data, "dbus-1", "session bus services"},
        {L, P::Data, "xorg", "display server logs"},
        {L, P::Data, "xdg-desktop-portal", "desktop portal"},
        {L, P::Data, "man", "manual pages"},
        {L, P::Data, "bash-completion", "shell completions"},

        // ~/.local/state
        {L, P::State, "wireplumber", "PipeWire session manager"},
        {L, P::State, "pipewire", "PipeWire"},
        {L, P::State, "systemd", "user services"},
        {L, P::State, "xorg", "display server logs"},
        {L, P::State, "lesshst", "pager history"},

        // ~/.cache
        {L, P::Cache, "fontconfig", "font cache"},
        {L, P::Cache, "thumbnails", "shared thumbnails"},
        {L, P::Cache, "dconf", "GSettings"},
        {L, P::Cache, "ibus", "input methods"},
        {L, P::Cache, "tracker3", "desktop search index"},
        {L, P::Cache, "mesa_shader_cache", "graphics driver"},
        {L, P::Cache, "gstreamer-1.0", "media framework"},

        // ~/.config/autostart: the desktop's own services, overridden per user.
        {L, P::Autostart, "gnome-keyring-secrets.desktop", "login keyring"},
        {L, P::Autostart, "gnome-keyring-ssh.desktop", "SSH agent"},
        {L, P::Autostart, "gnome-keyring-pkcs11.desktop", "certificates"},
        {L, P::Autostart, "xdg-user-dirs.desktop", "XDG user folders"},
        {L, P::Autostart, "user-dirs-update-gtk.desktop", "XDG user folders"},
        {L, P::Autostart, "pulseaudio.desktop", "PulseAudio"},
        {L, P::Autostart, "at-spi-dbus-bus.desktop", "accessibility"},

        // ~/.local/share/applications
        {L, P::DesktopEntries, "mimeapps.list", "default applications"},
        {L, P::DesktopEntries, "mimeinfo.cache", "file type index"},
        {L, P::DesktopEntries, "defaults.list", "default applications"},

        // ~/.local/share/icons: every folder there is a theme (see isDesktopData).
        {L, P::Icons, "hicolor", "fallback icon theme"},
        {L, P::Icons, "default", "cursor theme"},

        // macOS: the system's own name space, and what the system keeps under plain names.
        {M, P::Preferences, "com.apple.", "the system's preferences"},
        {M, P::Preferences, "ByHost", "per-machine preferences"},
        {M, P::Preferences, "loginwindow.plist", "login"},
        {M, P::AppSupport, "com.apple.", "the system's data"},
        {M, P::AppSupport, "AddressBook", "contacts"},
        {M, P::AppSupport, "CallHistoryDB", "call history"},
        {M, P::AppSupport, "CallHistoryTransactions", "call history"},
        {M, P::AppSupport, "CloudDocs", "iCloud Drive"},
        {M, P::AppSupport, "CrashReporter", "crash reports"},
        {M, P::AppSupport, "Dock", "the Dock"},
        {M, P::AppSupport, "FileProvider", "cloud storage"},
        {M, P::AppSupport, "iCloud", "iCloud"},
        {M, P::AppSupport, "Knowledge", "usage history"},
        {M, P::AppSupport, "MobileSync", "device backups"},
        {M, P::AppSupport, "SyncServices", "synchronisation"},
        {M, P::Containers, "com.apple.", "the system's sandboxes"},
        {M, P::SavedState, "com.apple.", "the system's window state"},
        {M, P::WebKit, "com.apple.", "the system's web data"},
        {M, P::UserAgents, "com.apple.", "the system's agents"},
        {M, P::SystemPrefs, "com.apple.", "the system's preferences"},
        {M, P::SystemPrefs, "SystemConfiguration", "network configuration"},
        {M, P::SystemAgents, "com.apple.", "the system's agents"},
        {M, P::SystemDaemons, "com.apple.", "the system's daemons"},
        {M, P::HelperTools, "com.apple.", "the system's tools"},
        {M, P::Shared, "SC Info", "store authorisation"},
        {M, P::Shared, "adi", "store authorisation"},
        {M, P::Shared, "Relocated Items", "files moved by a system upgrade"},
    };
    return rows;
}

// Linux and macOS share several Layout accessors, so the place decides which meaning is wanted:
// preferences() is ~/.config for Config and the preferences folder for Preferences. A place of the
// other platform yields an empty string, which isDesktopData skips.
std::string desktopPlaceFolder(DesktopPlace place, const Layout& layout) {
    // Only macOS is tested for; any other layout kind gets the Linux folders here.
    const bool mac = layout.kind() == LayoutKind::macOS;
    auto onLinux = [&](std::string f) { return mac ? std::string() : f; };
    auto onMac = [&](std::string f) { return mac ? f : std::string(); };
    switch (place) {
        case P::Home:
            // Home is returned on either platform.
            return layout.home();
        case P::Config:
            return onLinux(layout.preferences());
        case P::Data:
            return onLinux(layout.library());
        case P::State:
            return onLinux(layout.logs());
        case P::Cache:
            return onLinux(layout.caches());
        case P::Autostart:
            return onLinux(layout.userAutostart());
        case P::DesktopEntries:
            return onLinux(layout.userApplications());
        case P::Icons:
            return onLinux(layout.userIcons());
        case P::Preferences:
            return onMac(layout.preferences());
        case P::AppSupport:
            return onMac(layout.applicationSupport());
        case P::Containers:
            // The macOS places under the user's library and the system library append a fixed
            // folder name to the layout's folder.
            return onMac(layout.library() + "/Containers");
        case P::SavedState:
            return onMac(layout.library() + "/Saved Application State");
        case P::WebKit:
            return onMac(layout.library() + "/WebKit");
        case P::UserAgents:
            return onMac(layout.userAutostart());
        case P::SystemPrefs:
            return onMac(layout.systemLibrary() + "/Preferences");
        case P::SystemAgents:
            return onMac(layout.systemLibrary() + "/LaunchAgents");
        case P::SystemDaemons:
            return onMac(layout.systemLibrary() + "/LaunchDaemons");
        case P::HelperTools:
            return onMac(layout.systemLibrary() + "/PrivilegedHelperTools");
        case P::Shared:
            return onMac(layout.sharedFolder());
    }
    // Reached only by a value outside the listed places.
    return {};
}

bool isDesktopData(const std::string& rawPath, const Layout& layout) {
    // A path without any slash has no folder to be placed in and is never desktop data; a path
    // directly under the root gets "/" as its parent.
    const std::string path = trimmed(rawPath);
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // Example: "/home/u/.config/dconf/" gives parent "/home/u/.config" and name "dconf". On Linux
    // that matches the Config row when the layout's preferences folder is that parent.
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // On Linux any folder directly in the user's icon folder is taken as an icon theme, whatever
    // its name. This check reads the file system; the rest compares strings only.
    if (layout.kind() == LayoutKind::linux && !layout.userIcons().empty() &&
        parent == trimmed(layout.userIcons()) && platform::isDirectoryPath(path))
        return true;
    for (const auto& row : desktopDataTable()) {
        // Rows of the other platform are skipped; their places would give empty folders anyway.
        if (row.layout != layout.kind()) continue;
        // The place folder is trimmed as well, so a layout folder given with a trailing slash
        // still matches.
        std::string folder = trimmed(desktopPlaceFolder(row.place, layout));
        if (folder.empty()) continue;
        // A folder holding any row is the desktop's structure, never one application's.
        if (path == folder || platform::isPathBelow(folder, path)) return true;
        // Only direct children of a place folder reach the name test; the folder test above runs
        // first, so a place folder counts even when no row names it.
        if (parent != folder) continue;
        std::string wanted = row.name;
        // A trailing dot marks a name space: "com.apple." matches "com.apple.dock.plist" under
        // Preferences, while "Dock" under Application Support matches only an entry named Dock, in
        // any case.
        bool space = !wanted.empty() && wanted.back() == '.';
        if (space ? startsWithIgnoringCase(name, wanted) : sameNameIgnoringCase(name, wanted))
            return true;
    }
    return false;
}

}  // namespace clarimond
