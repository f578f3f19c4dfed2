// The uninstaller's leftover rules: where the files an application leaves behind may lie, and
// how they are recognised from the application's keywords (its identifier, then its name).
//
// Every search looks only at the direct entries of a folder (no descent; hidden items skipped)
// and keeps paths that exist. All operations are class level, read only the file system, and
// may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/system/Layout.h"

namespace clarimond {

class UninstallFolderInfo : public FolderInfo {
  public:
    using FolderInfo::FolderInfo;

    // The leftover locations in search order (the 14 of the macOS layout; the XDG folders,
    // autostart and desktop entries and icons on linux), and the user's own part of them.
    static std::vector<std::string> locationList(
        const platform::Layout& layout = platform::Layout::current());
    static std::vector<std::string> userLocationList(
        const platform::Layout& layout = platform::Layout::current());
    // What a Chrome application leaves below the home folder (existing or not; macOS only).
    static std::vector<std::string> chromeList(
        const platform::Layout& layout = platform::Layout::current());

    // The 37 system applications never offered for removal, by the bundle's last path component.
    static const std::vector<std::string>& systemApplications();
    static bool isProtectedApplication(const std::string& bundleName);
    // "com.", "org.", "cx.c3", "co.".
    static const std::vector<std::string>& identifierPrefixes();

    // The folder's direct entries named keyword as a whole, with or without one extension
    // ("Go" and "Go.log", never "Google Drive Backup"); case-sensitive.
    static std::set<std::string> keywordSearch(const std::string& keyword,
                                               const std::string& folder);
    // The folder's direct entries that are bundles whose identifier is keyword or lies below
    // it (keyword + "."): an application "com.baz" keeps "com.baz.Pane", never "com.other".
    // A bundle whose identifier is exactly "com.apple" is never kept, and a keyword without a
    // dot names no pane.
    static std::set<std::string> preferencePaneSearch(const std::string& keyword,
                                                      const std::string& folder);

    // The leftovers of an application known by keywords, over locations. For each keyword k:
    // when k contains an identifier prefix, every entry whose name contains k + "."; in every
    // case, entries named exactly k, except that PreferencePanes folders use the
    // preference-pane search and the shared folder the keyword search. On linux, desktop-entry
    // and autostart folders also keep k + ".desktop", and the icon themes' "apps" folders
    // files named k plus an extension. An entry that is, or holds, a searched folder, an
    // application folder, a package installation or the Trash is never a leftover, nor is the
    // desktop's own data (DesktopData.h).
    // The identifier rule (k + ".") is used for the first identifierKeywords keywords only: a
    // linux AppImage or /opt folder has no identifier, and a file name such as "org.gnome"
    // would otherwise take every "org.gnome." entry.
    static std::set<std::string> leftoversOf(const std::vector<std::string>& keywords,
                                             const std::vector<std::string>& locations,
                                             const platform::Layout& layout,
                                             size_t identifierKeywords = SIZE_MAX);
    // The leftovers of the application bundle at appPath: keywords [identifier, name] over
    // every leftover location, and the Chrome list for a name containing "Chrome".
    static std::set<std::string> leftovers(
        const std::string& appPath, const platform::Layout& layout = platform::Layout::current());

    // CFBundleIdentifier of the bundle's Contents/Info.plist (or Info.plist at its top).
    static std::optional<std::string> bundleIdentifier(const std::string& bundlePath);

    // While one lives on a thread, the searches of that thread read each folder once and
    // reuse its listing: one scan asks the same few locations for every application.
    class ListingScope {
      public:
        ListingScope();
        ~ListingScope();
        // The searched folders that exist but could not be read, each once, so far.
        std::vector<platform::Error> errors() const;
        ListingScope(const ListingScope&) = delete;
        ListingScope& operator=(const ListingScope&) = delete;

      private:
        bool owner_;
    };
};

}  // namespace clarimond
