#include "scan/FolderServices.h"

#include "platform/Dispatch.h"
#include "scan/Service.h"

namespace clarimond {

using platform::DirectoryEnumerator;
using platform::ResourceValues;

bool keepEverything(const ResourceValues&, DirectoryEnumerator*) { return true; }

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

DetailInfoPtr FolderServices::makeDetail(const ResourceValues& item, int64_t state, int64_t size,
                                         DetailKind kind) {
    std::string icon = item.effectiveIconName();
    return std::make_shared<DetailInfo>(
        state, 0, item.localizedName(), Image{icon.empty() ? "App_Cache" : icon}, std::nullopt,
        size, Color::white(), kind, item.creationDate.value_or(std::chrono::system_clock::now()),
        FileURL::fromPath(item.path, item.isDirectory), item.localizedTypeDescription(),
        item.isHidden, platform::isDeletableFile(item.path), ChildrenInfos{},
        std::vector<DetailInfoPtr>{}, std::nullopt);
}

Folder FolderServices::walk(const FileURL& url, int64_t state, int options,
                            const platform::StopToken& stop, const ItemFilter& filter,
                            const DetailSink& onDetail, const Progress& progress) {
    Folder totals;
    totals.url = url;
    std::string path = url.path();
    auto root = path.empty() ? std::nullopt : platform::resourceValues(path);
    if (!root) return totals;

    struct Kept {
        ResourceValues item;
        DetailKind kind;
        int64_t size = 0;
    };
    auto account = [&](const Kept& k) {
        if (k.kind == DetailKind::File) {
            totals.fileSize += k.size;
            ++totals.fileNumber;
        } else {
            totals.folderSize += k.size;
            ++totals.folderNumber;
        }
        if (k.size <= 0) return;
        auto detail = makeDetail(k.item, state, k.size, k.kind);
        if (progress) progress(k.item.path, k.size);
        onDetail(Found{std::move(detail), k.item.contentAccessDate});
    };
    auto keep = [&](const ResourceValues& item, DirectoryEnumerator* e) -> std::optional<Kept> {
        if (stop.stopRequested()) {
            if (e) e->skipDescendants();
            return std::nullopt;
        }
        if (!filter(item, e)) return std::nullopt;
        return Kept{item, kindOf(item), 0};
    };

    if (!root->isDirectory) {
        if (auto k = keep(*root, nullptr)) {
            k->size = k->kind == DetailKind::File ? k->item.fileSize
                                                  : folderSize(k->item.path, k->kind, stop);
            account(*k);
        }
        return totals;
    }
    DirectoryEnumerator e(path, options, stop);
    if (!(options & DirectoryEnumerator::SkipsSubdirectoryDescendants)) {
        while (const ResourceValues* item = e.next()) {
            if (auto k = keep(*item, &e)) {
                k->size = k->kind == DetailKind::File ? k->item.fileSize
                                                      : folderSize(k->item.path, k->kind, stop);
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
    platform::concurrentPerform(kept.size(), [&](size_t i) {
        Kept& k = kept[i];
        if (k.kind == DetailKind::File) {
            k.size = k.item.fileSize;
        } else if (!stop.stopRequested()) {
            k.size = folderSize(k.item.path, k.kind, stop);
        }
    });
    for (const auto& k : kept) account(k);
    return totals;
}

}  // namespace clarimond
