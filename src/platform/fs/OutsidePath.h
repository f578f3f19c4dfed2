// Paths read from outside data (a browser's database, a catalog, a desktop entry, a Trash
// record, an archive) name places on the machine that data was written on. Under --root R
// that machine is the tree below R, so such a path is taken relative to R, and it must stay
// inside R (or inside the home folder being served): a planted or damaged record must never
// reach a file of the machine the program runs on.
#pragma once

#include <string>
#include <string_view>

namespace clarimond::platform {

struct ConfinedPath {
    enum class Status {
        Inside,   // path names a place inside the scanned tree
        Outside,  // the text leaves the scanned tree: list it, never act on it
        Missing,  // nothing there to name: its folder does not exist, or it is the top itself
    };
    Status status = Status::Outside;
    // Inside: the path to act on, its folders resolved (no link left among them); the last
    // component is as written and never followed.
    std::string path;
    bool inside() const { return status == Status::Inside; }
};

// Confines text, an absolute path or "~/..." (the home folder), to the scanned tree: root
// ("" or "/" for the whole machine) and home (the layout's home folder, itself a path on this
// machine). An absolute path is taken relative to root. Text with a ".." component, a
// relative path, or a path whose folders lead (through links) out of both root and home is
// Outside.
ConfinedPath confineOutsidePath(std::string_view text, const std::string& root,
                                const std::string& home);

// The string-table key a path outside the scanned tree is listed with.
inline constexpr const char* kOutsideScannedTree = "outside the scanned tree";

}  // namespace clarimond::platform
