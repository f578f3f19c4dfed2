// Where the web browsers keep their stores on each layout, file names matched the way macOS
// matches them (regardless of case), and which browsers are running.
#pragma once

#include <string>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

// The entry of folder called name: the exact name when it exists, else the first entry (in
// sorted order) whose name equals it regardless of ASCII case. Empty when none matches.
std::string findIgnoringCase(const std::string& folder, const std::string& name);

// base + "/" + relative, each component of relative matched with findIgnoringCase. When a
// component is missing, the rest is appended as written (so the path names what was asked for).
std::string resolveIgnoringCase(const std::string& base, const std::string& relative);

// The fixed locations of the browsers' stores on one layout. Profile choices are made above
// this layer from what these folders hold.
struct BrowserStores {
    LayoutKind layout = LayoutKind::macOS;
    // The tree the stores lie in ("" for the whole machine): paths the stores hold name
    // places below it.
    std::string root;
    std::string home;
    // Chrome's data folder (profiles beneath). On Linux: ~/.config/google-chrome, or Chromium's
    // ~/.config/chromium when Chrome's is absent.
    std::string chromeDataFolder;
    // The folder that holds Firefox's profile folders, and the profiles.ini that names the
    // default one (empty where the ".default" name rule alone decides).
    std::string firefoxProfilesFolder;
    std::string firefoxProfilesIni;
    // Safari's folder (History.db, Downloads.plist, LocalStorage/) and its cookie store;
    // empty on a layout without Safari.
    std::string safariFolder;
    std::string safariCookies;

    bool hasSafari() const { return !safariFolder.empty(); }
    static BrowserStores forLayout(const Layout& layout);
};

// The names of the running processes (their command names and the last component of the
// program they were started from), from the layout's process folder. Empty when unreadable.
std::vector<std::string> runningProcessNames(const Layout& layout);

}  // namespace clarimond::platform
