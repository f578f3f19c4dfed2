// Every fixed location the program uses, in one place. Code above the platform layer asks a
// Layout and never writes a literal absolute path.
#pragma once

#include <string>
#include <vector>

namespace clarimond::platform {

enum class LayoutKind { macOS, linux };

class Layout {
  public:
    // The macOS paths verbatim ("/Users/" + login, "/Library/PrivilegedHelperTools/", ...), each
    // prefixed with root. Tests use this under a temporary root.
    static Layout macOS(const std::string& root = "/", const std::string& login = "");
    // The Linux equivalents (XDG base directories, freedesktop Trash, systemd paths). The home
    // folder is root + "/home/" + login, or the account's real home when root is "/".
    static Layout linux(const std::string& root = "/", const std::string& login = "");
    // The layout of the running OS (linux here).
    static Layout systemDefault(const std::string& root = "/", const std::string& login = "");

    // Process-wide running layout, chosen once at start-up (CLI flags) and read everywhere after.
    static const Layout& current();
    static void setCurrent(const Layout& layout);

    LayoutKind kind() const { return kind_; }
    const char* kindName() const { return kind_ == LayoutKind::macOS ? "macos" : "linux"; }
    const std::string& root() const { return root_; }
    const std::string& login() const { return login_; }

    // Prefixes an absolute system path with the root ("/" root leaves it unchanged).
    std::string under(const std::string& absolutePath) const;

    std::string usersRoot() const;  // "/Users/" (macOS) or "/home/" (linux)
    const std::string& home() const { return home_; }
    std::string library() const;             // ~/Library or ~/.local/share
    std::string caches() const;              // ~/Library/Caches or ~/.cache
    std::string applicationSupport() const;  // ~/Library/Application Support or ~/.local/share
    std::string preferences() const;         // ~/Library/Preferences or ~/.config
    std::string logs() const;                // ~/Library/Logs or ~/.local/state
    std::string trash() const;               // ~/.Trash or ~/.local/share/Trash/files
    std::string pictures() const;
    std::string music() const;
    std::string downloads() const;
    std::string documents() const;
    std::string desktop() const;
    std::string applications() const;      // /Applications or /usr/share/applications
    std::string userApplications() const;  // ~/Applications or ~/.local/share/applications
    std::string systemLibrary() const;     // /Library or /var/lib
    std::string volumes() const;           // /Volumes or /media/<login>
    std::string temporary() const;         // /private/var/tmp or /tmp
    std::string procRoot() const;          // /proc
    std::string sysRoot() const;           // /sys
    std::string helperToolsFolder()
        const;  // /Library/PrivilegedHelperTools/ or /usr/local/libexec/
    std::string helperServiceFolder() const;  // /Library/LaunchDaemons/ or /etc/systemd/system/
    std::string helperSocketFolder() const;   // /var/run/ or /run/
    std::string catalogSuffix() const;        // "" for macOS, "-linux" for the Linux catalog
    // The Trash folder a removable volume keeps at its top: ".Trashes" (macOS) or the
    // freedesktop ".Trash-<uid>" of the layout's user (linux).
    std::string volumeTrashName() const;
    // A fresh private folder for scratch copies (mode 0700); empty when none can be made.
    std::string makeScratchFolder() const;

    // System tools. Each maps to the layout's equivalent.
    std::string caffeinateTool() const;  // /usr/bin/caffeinate or /usr/bin/systemd-inhibit
    std::string securityTool() const;    // /usr/bin/security or /usr/bin/nmcli
    std::string routeTool() const;       // /sbin/route or /usr/sbin/ip
    std::string wcTool() const;          // /usr/bin/wc
    // NetworkManager's client, /usr/bin/nmcli under the root in both layouts (a Mac has none,
    // so there the Wi-Fi layer finds no interfaces).
    std::string networkManagerTool() const;
    // Resolver caches the DNS flush empties, in the order tried: systemd-resolved's resolvectl,
    // then nscd (linux); dscacheutil (macOS).
    std::string resolvectlTool() const;   // /usr/bin/resolvectl
    std::string nscdTool() const;         // /usr/sbin/nscd
    std::string dscacheutilTool() const;  // /usr/bin/dscacheutil
    // NTFS writing: the user-space driver, mount and unmount, and udisks' client.
    std::string ntfs3gTool() const;     // /usr/bin/ntfs-3g (macOS: /usr/local/bin/ntfs-3g)
    std::string umountTool() const;     // /usr/bin/umount (macOS: /sbin/umount)
    std::string udisksctlTool() const;  // /usr/bin/udisksctl
    // Where the helper mounts an NTFS volume for writing: "/Volumes/NTFS" (macOS) or
    // /run/clarimond/ntfs/<device name> (linux); and the text its mount type then contains.
    std::string ntfsWritableMountPoint(const std::string& deviceName) const;
    std::string ntfsWritableMarker() const;  // "osxfuse" or "fuseblk"
    // The user's autostart folder and the system's (linux; the macOS layout has LaunchAgents).
    std::string userAutostart() const;    // ~/.config/autostart or ~/Library/LaunchAgents
    std::string systemAutostart() const;  // /etc/xdg/autostart or /Library/LaunchAgents
    // The uninstaller's places. Folders where applications are installed by hand: "/Applications"
    // (macOS); ~/Applications, ~/.local/bin and /opt (linux).
    std::vector<std::string> applicationFolders() const;
    // Where an application's leftovers may lie, in search order. macOS: /Library's Preferences,
    // PreferencePanes, LaunchAgents, LaunchDaemons, PrivilegedHelperTools, StartupItems; the
    // user's Preferences, PreferencePanes, LaunchAgents, Saved Application State, Containers,
    // WebKit; Application Support; /Users/Shared. linux: ~/.config, ~/.local/share,
    // ~/.local/state, ~/.cache, ~/.var/app, the autostart entries, the desktop entries, icons.
    std::vector<std::string> leftoverLocations() const;
    // The user's own part of that list: the six user-library folders (macOS); all (linux).
    std::vector<std::string> userLeftoverLocations() const;
    std::string sharedFolder() const;               // /Users/Shared; empty on linux
    std::string userIcons() const;                  // ~/.local/share/icons; empty on macOS
    std::string optFolder() const;                  // /opt
    std::string dpkgInfoFolder() const;             // /var/lib/dpkg/info: dpkg's file lists
    std::string flatpakTool() const;                // /usr/bin/flatpak
    std::string flatpakUserInstallation() const;    // ~/.local/share/flatpak
    std::string flatpakSystemInstallation() const;  // /var/lib/flatpak
    // The user's runtime folder for pid files: $XDG_RUNTIME_DIR under the real root, else
    // root + "/run/user/<uid>" (created when missing).
    std::string runtimeFolder() const;

  private:
    LayoutKind kind_ = LayoutKind::linux;
    std::string root_;  // no trailing slash; "" stands for "/"
    std::string login_;
    std::string home_;
};

// The login name of the process's user.
std::string currentLoginName();

}  // namespace clarimond::platform
