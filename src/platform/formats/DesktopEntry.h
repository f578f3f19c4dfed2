// Autostart entries (freedesktop .desktop files): whether an entry is hidden, and the same text
// with "Hidden=true" set or removed in its [Desktop Entry] group.
#pragma once

#include <string>
#include <string_view>

namespace clarimond::platform {

// Hidden=true in the [Desktop Entry] group (X-GNOME-Autostart-enabled=false counts too).
bool desktopEntryHidden(std::string_view text);
// The text with Hidden=true (hide) or without any Hidden key (show) in [Desktop Entry]; other
// lines and groups are kept as they are. A text without that group gets one.
std::string setDesktopEntryHidden(std::string_view text, bool hide);
// The entry's Name= in [Desktop Entry]; empty when none.
std::string desktopEntryName(std::string_view text);

}  // namespace clarimond::platform
