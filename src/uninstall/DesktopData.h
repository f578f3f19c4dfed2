// What belongs to the desktop and the system, not to an application, in the folders the
// uninstaller searches: the login keyring, the settings database, the shell's extensions, the
// icon themes, the user's fonts and the like. An application named like one of them ("keyrings",
// "dconf", "fonts") leaves nothing there: these entries are never leftovers.
//
// The table is data, one row per entry, so that it can be read and completed in one place.
#pragma once

#include <string>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond {

// The searched folders a row lies in.
enum class DesktopPlace {
    Home,            // the home folder
    Config,          // linux: ~/.config
    Data,            // linux: ~/.local/share
    State,           // linux: ~/.local/state
    Cache,           // linux: ~/.cache
    Autostart,       // linux: ~/.config/autostart
    DesktopEntries,  // linux: ~/.local/share/applications
    Icons,           // linux: ~/.local/share/icons
    Preferences,     // macOS: ~/Library/Preferences
    AppSupport,      // macOS: ~/Library/Application Support
    Containers,      // macOS: ~/Library/Containers
    SavedState,      // macOS: ~/Library/Saved Application State
    WebKit,          // macOS: ~/Library/WebKit
    UserAgents,      // macOS: ~/Library/LaunchAgents
    SystemPrefs,     // macOS: /Library/Preferences
    SystemAgents,    // macOS: /Library/LaunchAgents
    SystemDaemons,   // macOS: /Library/LaunchDaemons
    HelperTools,     // macOS: /Library/PrivilegedHelperTools
    Shared,          // macOS: /Users/Shared
};

struct DesktopDataRow {
    platform::LayoutKind layout;
    DesktopPlace place;
    // The entry's name, compared without regard to case. A name ending in "." is a name space:
    // every entry whose name starts with it.
    const char* name;
    const char* what;  // whose it is, for the reader of the table
};

// Every row, both layouts.
const std::vector<DesktopDataRow>& desktopDataTable();

// The folder of place in layout, or empty when that layout has no such place.
std::string desktopPlaceFolder(DesktopPlace place, const platform::Layout& layout);

// Whether path is an entry of the table (or an icon theme: any folder directly inside the
// user's icons folder), or a folder that holds one.
bool isDesktopData(const std::string& path, const platform::Layout& layout);

}  // namespace clarimond
