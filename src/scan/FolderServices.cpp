#include "scan/FolderServices.h"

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

int64_t FolderServices::folderSize(const std::string& path, DetailKind kind) {
    switch (kind) {
        case DetailKind::File: return platform::itemFileSize(path);
        case DetailKind::Folder:
        case DetailKind::Package: return platform::totalFileSize(path);
        default: return 0;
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

Folder FolderServices::walk(const FileURL& url, int64_t state, int options, int64_t finder,
                            const ItemFilter& filter, const DetailSink& onDetail,
                            const Progress& progress) {
    Folder totals;
    totals.url = url;
    std::string path = url.path();
    auto root = path.empty() ? std::nullopt : platform::resourceValues(path);
    if (!root) return totals;

    auto handle = [&](const ResourceValues& item, DirectoryEnumerator* e) {
        if (Service::isStopRequested(finder)) {
            if (e) e->skipDescendants();
            return;
        }
        if (!filter(item, e)) return;
        DetailKind kind = kindOf(item);
        int64_t size = kind == DetailKind::File ? item.fileSize : folderSize(item.path, kind);
        if (kind == DetailKind::File) {
            totals.fileSize += size;
            ++totals.fileNumber;
        } else {
            totals.folderSize += size;
            ++totals.folderNumber;
        }
        if (size <= 0) return;
        auto detail = makeDetail(item, state, size, kind);
        if (progress) progress(item.path, size);
        onDetail(Found{std::move(detail), item.contentAccessDate});
    };

    if (root->isDirectory) {
        DirectoryEnumerator e(path, options);
        while (const ResourceValues* item = e.next()) handle(*item, &e);
    } else {
        handle(*root, nullptr);
    }
    return totals;
}

}  // namespace clarimond
