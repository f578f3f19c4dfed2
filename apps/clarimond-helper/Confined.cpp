#include "Confined.h"

#include <cstring>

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
    if (!reach.home.empty() && platform::isPathBelow(p, reach.home)) {
        out.place = reach.home;
    } else {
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

}  // namespace clarimond::helper
