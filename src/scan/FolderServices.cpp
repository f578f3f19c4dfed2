/*
 * Builds the records a scan lists for a location and sums their sizes. walk resolves the location
 * and fixes an anchor, the folder whose identity the records are tied to. It then enumerates the
 * location, passes each item through an exclusion guard and the caller's filter, measures it and
 * accounts it: the totals grow, each record goes to onDetail, and progress is told its path and
 * size. makeDetail and foundRecord share itemRecord for the fields both fill from the item, while
 * kindOf and folderSize decide how an item is sized.
 */
#include "scan/FolderServices.h"

#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"
#include "platform/run/Dispatch.h"
#include "scan/Service.h"

namespace clarimond {

using platform::DirectoryEnumerator;
using platform::ResourceValues;

bool keepEverything(const ResourceValues&, DirectoryEnumerator*) { return true; }

// Keeps every item whose path contains neither of the two cache names; the enumerator is not used.
bool systemProtectionFilter(const ResourceValues& item, DirectoryEnumerator*) {
    return item.path.find("com.apple.kext.cache") == std::string::npos &&
           item.path.find("com.apple.xpchelper.cache") == std::string::npos;
}

DetailKind FolderServices::kindOf(const ResourceValues& item) {
    if (item.isPackage) return DetailKind::Package;
    if (item.isDirectory) return DetailKind::Folder;
    return DetailKind::File;
}

int64_t FolderServices::folderSize(const std::string& path, DetailKind kind,
                                   const platform::StopToken& stop, bool* complete) {
    // complete starts true, and only totalFileSize receives it and may clear it.
    if (complete) *complete = true;
    switch (kind) {
        case DetailKind::File:
            return platform::itemFileSize(path);
        case DetailKind::Folder:
        case DetailKind::Package:
            return platform::totalFileSize(path, stop, complete);
        default:
            return 0;
    }
}

int64_t FolderServices::folderSize(const FileURL& url, DetailKind kind) {
    return folderSize(url.path(), kind);
}

namespace {
// The record of an item as both builders make it: its name, path, type, visibility, rights
// and identity from item; fields brings what they choose differently (state, icon, size,
// kind, date).
DetailInfoPtr itemRecord(const ResourceValues& item, DetailInfo::Fields fields) {
    fields.title = item.localizedName();
    fields.url = FileURL::fromPath(item.path, item.isDirectory);
    fields.description = item.localizedTypeDescription();
    fields.isHidden = item.isHidden;
    fields.canModify = platform::isDeletableFile(item.path);
    auto detail = std::make_shared<DetailInfo>(std::move(fields));
    detail->identity = platform::itemIdentityOf(item);
    return detail;
}
}  // namespace

DetailInfoPtr FolderServices::makeDetail(const ResourceValues& item, TickState state, int64_t size,
                                         DetailKind kind) {
    std::string icon = item.effectiveIconName();
    DetailInfo::Fields fields;
    fields.state = state;
    // An item without an effective icon shows the App_Cache image, and a missing creation date
    // becomes the current time.
    fields.icon = Image{icon.empty() ? "App_Cache" : icon};
    fields.size = size;
    fields.kind = kind;
    fields.date = item.creationDate.value_or(std::chrono::system_clock::now());
    return itemRecord(item, std::move(fields));
}

DetailInfoPtr FolderServices::foundRecord(const ResourceValues& v, int64_t size) {
    DetailInfo::Fields fields;
    // No state is set here, so the record keeps the Fields default; its date is the last content
    // modification.
    fields.icon = Image{v.effectiveIconName()};
    fields.size = size;
    fields.kind = kindOf(v);
    fields.date = v.contentModificationDate.value_or(std::chrono::system_clock::now());
    return itemRecord(v, std::move(fields));
}

Folder FolderServices::walk(const FileURL& url, TickState state, int options,
                            const platform::StopToken& stop, const ItemFilter& filter,
                            const DetailSink& onDetail, const Progress& progress,
                            const std::string& trustedBase) {
    Folder totals;
    totals.url = url;
    std::string path = url.path();
    platform::trimTrailingSlashes(path);
    // The exclusion list is read once per walk, and a location that is itself excluded yields
    // empty totals.
    const platform::ExclusionList excluded = platform::currentExclusions();
    if (platform::isExcludedPath(path, excluded)) return totals;
    auto root = path.empty() ? std::nullopt : platform::resourceValues(path);
    if (!root) return totals;
    // A place excluded from every tool is passed by, with every folder that holds one (so
    // that no clean removes it whole).
    ItemFilter admit = filter;
    // The guard captures filter and excluded by reference, so admit is valid only inside this
    // call. An item that touches an excluded path is refused and its descendants are skipped.
    if (excluded)
        admit = [&filter, &excluded](const platform::ResourceValues& item,
                                     platform::DirectoryEnumerator* e) {
            if (platform::touchesExcludedPath(item.path, excluded)) {
                if (e) e->skipDescendants();
                return false;
            }
            return filter(item, e);
        };

    auto anchor = std::make_shared<platform::LocationAnchor>();
    if (!trustedBase.empty()) {
        // The location's path relative to trustedBase. For base /Users/a/Library and path
        // /Users/a/Library/Caches it is Caches. The base itself gives the empty string, and a path
        // outside the base gives /.
        std::string relative = path == trustedBase ? ""
                                                   : (platform::isPathBelow(path, trustedBase)
                                                          ? path.substr(trustedBase.size() + 1)
                                                          : std::string("/"));
        auto id = platform::directoryIdentity(trustedBase);
        // The walk gives up unless the base has an identity and isFolderReachableNoFollow accepts
        // the relative path.
        if (!id || !platform::isFolderReachableNoFollow(trustedBase, relative)) return totals;
        anchor->path = trustedBase;
        anchor->identity = *id;
    } else if (root->isSymbolicLink) {
        // The location's own link is followed once; a link to anything but a folder is
        // nothing to clean.
        auto followed = platform::directoryIdentity(path);
        if (!followed) return totals;
        // From here on the root counts as a folder, and the link's own file size is not counted.
        root->isSymbolicLink = false;
        root->isDirectory = true;
        root->fileSize = 0;
        anchor->path = path;
        anchor->identity = *followed;
    } else if (root->isDirectory) {
        auto id = platform::directoryIdentity(path);
        if (!id) return totals;
        anchor->path = path;
        anchor->identity = *id;
    } else {
        // A single file is anchored to the folder that holds it.
        std::string parent = platform::parentPath(path);
        auto id = platform::directoryIdentity(parent);
        if (!id) return totals;
        anchor->path = parent;
        anchor->identity = *id;
    }

    // When measured is false the size could not be established; size is then 0 and must not count.
    struct Kept {
        ResourceValues item;
        DetailKind kind;
        int64_t size = 0;
        bool measured = true;
    };
    auto account = [&](const Kept& k) {
        if (!k.measured) {
            // Its size is unknown: listed as such, never as 0 bytes in the totals.
            auto detail = makeDetail(k.item, TickState::unticked, 0, k.kind);
            detail->measured = false;
            detail->location = anchor;
            onDetail(Found{std::move(detail), k.item.contentAccessDate});
            return;
        }
        // A measured item counts in the totals even at 0 bytes, but only one with a positive size
        // becomes a record and reaches progress.
        if (k.kind == DetailKind::File) {
            totals.fileSize += k.size;
            ++totals.fileNumber;
        } else {
            totals.folderSize += k.size;
            ++totals.folderNumber;
        }
        if (k.size <= 0) return;
        auto detail = makeDetail(k.item, state, k.size, k.kind);
        detail->location = anchor;
        if (progress) progress(k.item.path, k.size);
        onDetail(Found{std::move(detail), k.item.contentAccessDate});
    };
    auto keep = [&](const ResourceValues& item, DirectoryEnumerator* e) -> std::optional<Kept> {
        // Once a stop is requested, every further item is passed over and descent below it is cut.
        if (stop.stopRequested()) {
            if (e) e->skipDescendants();
            return std::nullopt;
        }
        if (!admit(item, e)) return std::nullopt;
        return Kept{item, kindOf(item), 0, true};
    };
    auto measure = [&](Kept& k) {
        if (k.kind == DetailKind::File) {
            k.size = k.item.fileSize;
            return;
        }
        // A folder not yet sized when the stop comes, or whose sizing did not complete, is listed
        // as unmeasured instead.
        if (stop.stopRequested()) {
            k.measured = false;
            return;
        }
        bool complete = true;
        k.size = folderSize(k.item.path, k.kind, stop, &complete);
        if (!complete) {
            k.measured = false;
            k.size = 0;
        }
    };

    if (!root->isDirectory) {
        if (auto k = keep(*root, nullptr)) {
            measure(*k);
            account(*k);
        }
        return totals;
    }
    DirectoryEnumerator e(path, options, stop);
    // Without the skip-descendants option the enumeration goes deep, and each item is measured and
    // accounted one at a time as it comes.
    if (!(options & DirectoryEnumerator::SkipsSubdirectoryDescendants)) {
        while (const ResourceValues* item = e.next()) {
            if (auto k = keep(*item, &e)) {
                measure(*k);
                account(*k);
            }
        }
        return totals;
    }
    // Only direct children: list them first, then size the folders side by side, which is
    // where a scan spends its time.
    std::vector<Kept> kept;
    while (const ResourceValues* item = e.next())
        if (auto k = keep(*item, &e)) kept.push_back(std::move(*k));
    // Each task writes only its own entry, and the accounting that follows runs on this thread
    // alone, so this walk's tasks never reach totals or onDetail concurrently.
    platform::concurrentPerform(kept.size(), [&](size_t i) { measure(kept[i]); });
    for (const auto& k : kept) account(k);
    return totals;
}

}  // namespace clarimond
