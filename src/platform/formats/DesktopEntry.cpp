/*
 * Reads and edits freedesktop entry text line by line. splitLines and trim give views into the
 * caller's text, keyValue picks out key=value lines, and inMainGroup passes the pairs of each
 * [Desktop Entry] group to a callback. setDesktopEntryHidden walks the lines itself, so it can
 * copy kept lines through while dropping or adding keys.
 */
#include "platform/formats/DesktopEntry.h"

#include <vector>

namespace clarimond::platform {

namespace {

// A final newline yields no empty last line: "a\nb\n" gives "a" and "b", and empty text gives
// none.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Trailing '\r' goes too, so CRLF files compare like LF ones.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// key and value of "key = value"; false for comments, groups and other lines.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

template <class F>
void inMainGroup(std::string_view text, F&& f) {
    // Pairs before the first header belong to no group and are skipped; each [Desktop Entry] group
    // counts if there are several.
    bool inGroup = false;
    for (auto line : splitLines(text)) {
        auto t = trim(line);
        if (!t.empty() && t[0] == '[') {
            inGroup = t == "[Desktop Entry]";
            continue;
        }
        std::string_view key, value;
        if (inGroup && keyValue(line, key, value)) f(key, value);
    }
}

}  // namespace

bool desktopEntryHidden(std::string_view text) {
    bool hidden = false;
    inMainGroup(text, [&](std::string_view key, std::string_view value) {
        if (key == "Hidden" && value == "true") hidden = true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") hidden = true;
    });
    return hidden;
}

std::string desktopEntryName(std::string_view text) {
    std::string name;
    inMainGroup(text, [&](std::string_view key, std::string_view value) {
        if (key == "Name" && name.empty()) name = std::string(value);
    });
    return name;
}

std::string setDesktopEntryHidden(std::string_view text, bool hide) {
    std::string out;
    bool inGroup = false, sawGroup = false, wrote = false;
    auto lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto line = lines[i];
        auto t = trim(line);
        if (!t.empty() && t[0] == '[') {
            // Hidden=true goes at the end of the first [Desktop Entry] group, just before the next
            // header; wrote stops a later group of that name from getting another.
            if (inGroup && hide && !wrote) {
                out += "Hidden=true\n";
                wrote = true;
            }
            inGroup = t == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            out += std::string(line) + "\n";
            continue;
        }
        std::string_view key, value;
        // Every Hidden line in the group is dropped; when showing, X-GNOME-Autostart-enabled goes
        // too, so that key no longer hides the entry.
        if (inGroup && keyValue(line, key, value) &&
            (key == "Hidden" || (key == "X-GNOME-Autostart-enabled" && !hide)))
            continue;  // dropped; written anew below when hiding
        // Every kept line gets '\n', so the output ends with a newline even when the input did
        // not.
        out += std::string(line) + "\n";
    }
    if (hide && !wrote) {
        // Lines before any header fall inside the new group: "Name=x" hidden becomes "[Desktop
        // Entry]\nName=x\nHidden=true\n".
        if (!sawGroup) out = "[Desktop Entry]\n" + out;
        if (!sawGroup || inGroup) {
            out += "Hidden=true\n";
        } else {
            // The group ended before another one: put the key right after its header.
            size_t at = out.find("[Desktop Entry]\n") + 16;
            out.insert(at, "Hidden=true\n");
        }
    }
    return out;
}

}  // namespace clarimond::platform
