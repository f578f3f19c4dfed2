/*
 * Reaches a path a client named through exactly one place: the home folder when the path lies
 * below it, otherwise the deepest system folder holding it. Items a package owns or holds are
 * refused, as is a link on the way. reachItem returns the open parent folder and the item's name,
 * or a refusal. actOnEachReachedPath runs the caller's action on each distinct requested path and
 * reports every path, whether it was reached or not.
 */
#include "Confined.h"

#include <cstring>
#include <iostream>
#include <set>

#include "Operations.h"
#include "platform/core/Path.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/PackageFiles.h"

namespace clarimond::helper {

ReachedItem reachItem(const std::string& path, const Reach& reach, const platform::Layout& layout) {
    ReachedItem out;
    if (!platform::isConfinedAbsolutePath(path)) {
        out.refusal = "not an absolute path without \"..\"";
        return out;
    }
    std::string p = path;
    platform::trimTrailingSlashes(p);
    // The home folder wins even when a deeper system folder also holds the path.
    if (!reach.home.empty() && platform::isPathBelow(p, reach.home)) {
        out.place = reach.home;
    } else {
        // The longest match wins: for "/usr/share/x" under "/usr" and "/usr/share", the walk
        // starts at "/usr/share".
        for (const auto& f : reach.systemFolders)
            if (platform::isPathBelow(p, f) && f.size() > out.place.size()) out.place = f;
    }
    if (out.place.empty()) {
        out.refusal = "outside the places this operation may reach";
        return out;
    }
    if (platform::PackageFiles::of(layout)->ownsOrHolds(p)) {
        out.refusal = "a Debian package owns it or files beneath it";
        return out;
    }
    int err = 0;
    platform::UniqueFd place = platform::openTrustedFolder(out.place, err);
    if (!place.valid()) {
        out.refusal = out.place + ": " + std::strerror(err);
        return out;
    }
    // Place "/opt/a" and path "/opt/a/b/c" give "b/c"; for place "/", only the leading slash is
    // dropped.
    std::string relative = p.substr(out.place == "/" ? 1 : out.place.size() + 1);
    auto parent = platform::openParentBeneath(place.get(), relative);
    if (!parent.folder.valid()) {
        out.refusal = parent.error == ELOOP
                          ? std::string("a symbolic link on the way; nothing was changed")
                          : std::string(std::strerror(parent.error));
        return out;
    }
    out.folder = std::move(parent.folder);
    out.name = std::move(parent.name);
    return out;
}

OperationResult actOnEachReachedPath(const OperationRequest& request, const Reach& reach,
                                     const char* verb, const ReachedItemAction& act) {
    OperationResult result;
    result.ok = true;
    const auto layout = helperLayout(request.options);
    std::set<std::string> seen;
    for (const auto& [path, location] : request.folders) {
        if (!seen.insert(path).second) continue;  // a path is answered once
        ItemOutcome outcome;
        if (auto item = reachItem(path, reach, layout); !item.ok())
            std::cerr << "clarimond-helper: refused to " << verb << " " << path << ": "
                      << item.refusal << "\n";
        else
            outcome = act(item, path, location);
        // A refused path is still reported, with its default outcome, as not done.
        reportItem(request, result, path, location, outcome.done ? 1 : 0, outcome.bytes);
    }
    return result;
}

}  // namespace clarimond::helper
