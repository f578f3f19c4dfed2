/*
 * Holds the list of places a person asked to have cleaned, judges which places may never be
 * cleaned, and scans the allowed ones. setPlaces and places share the list under one mutex, so
 * settings can replace it while a scan copies it. scan takes a copy, drops nested and refused
 * places, and hands the rest to FolderServices::walk for the feature's first category, reporting
 * progress place by place.
 */
#include "scan/CustomFolderService.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/NoFollowRemove.h"
#include "scan/ScanRun.h"

namespace clarimond {

namespace {

// Guards gPlaces; every read and write of the list takes it.
std::mutex gMutex;
std::vector<std::string> gPlaces;

// A folder's entries whatever their name, without descending.
constexpr int kChildrenWithHidden = platform::DirectoryEnumerator::SkipsSubdirectoryDescendants |
                                    platform::DirectoryEnumerator::SkipsPackageDescendants;

}  // namespace

void CustomFolderService::setPlaces(const std::vector<std::string>& places) {
    std::vector<std::string> list;
    // Each entry is copied so it can be trimmed. Relative or empty entries are dropped, and an
    // exact repeat after trimming is kept once.
    for (auto p : places) {
        platform::trimTrailingSlashes(p);
        if (!p.empty() && p[0] == '/' && std::find(list.begin(), list.end(), p) == list.end())
            list.push_back(std::move(p));
    }
    std::lock_guard lock(gMutex);
    gPlaces = std::move(list);
}

std::vector<std::string> CustomFolderService::places() {
    std::lock_guard lock(gMutex);
    return gPlaces;
}

std::string CustomFolderService::refusal(const std::string& place, const platform::Layout& layout) {
    if (place.empty() || place[0] != '/' || !platform::isConfinedAbsolutePath(place))
        return kCustomNotAbsolute;
    const std::string path = platform::withoutTrailingSlashes(place);
    if (path == "/") return kCustomWholeDisk;
    if (platform::isExcludedPath(path)) return kCustomExcluded;
    // By name, and by identity so that a link to them or another mount of them counts too.
    const std::string home = platform::withoutTrailingSlashes(layout.home());
    if (path == home || platform::isPathBelow(home, path)) return kCustomHomeFolder;
    auto id = platform::directoryIdentity(path);
    // A place whose identity cannot be read gets no refusal here.
    if (!id) return {};
    if (id == platform::directoryIdentity("/")) return kCustomWholeDisk;
    // Compares the place by identity with home and each folder above it. For home /Users/a it
    // checks /Users/a, then /Users, then /, so a link to /Users is refused. The loop ends once /
    // has been checked.
    for (std::string up = home; !up.empty();) {
        if (id == platform::directoryIdentity(up)) return kCustomHomeFolder;
        if (up == "/") break;
        up = platform::parentPath(up);
    }
    return {};
}

void CustomFolderService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                               platform::ConcurrentQueue& queue) {
    const auto count = static_cast<int64_t>(feature->categoryInfo.size());
    auto run = ScanRun::start(feature, std::move(callbacks), count);
    // The run is started even for a feature with no categories; in that case no category work is
    // queued.
    if (count == 0) return;
    // A place below another listed one is found with it; a refused one (the list edited by
    // hand) is never walked.
    const platform::Layout layout = platform::Layout::current();
    std::vector<std::string> walked;
    auto all = places();
    for (const auto& p : all) {
        // A place below another listed place is left out: with /a and /a/b listed, only /a is
        // walked.
        bool inside = std::any_of(all.begin(), all.end(), [&](const std::string& other) {
            return platform::isPathBelow(p, other);
        });
        if (!inside && refusal(p, layout).empty()) walked.push_back(p);
    }
    for (int64_t index = 0; index < count; ++index) {
        run->runCategory(
            queue, index,
            [walked = index == 0 ? walked : std::vector<std::string>{}](ScanRun::Collector& c) {
                Folder totals;
                size_t done = 0;
                for (const auto& place : walked) {
                    totals = addTotals(
                        totals, FolderServices::walk(FileURL::fromPath(place), c.state(),
                                                     kChildrenWithHidden, c.stop(), keepEverything,
                                                     c.sink(), c.progress()));
                    // Progress advances per place: with four places it reads 0.5 after the second.
                    // The final 1.0 also covers an empty list.
                    c.percent(static_cast<double>(++done) / static_cast<double>(walked.size()));
                }
                c.percent(1.0);
                return totals;
            });
    }
}

}  // namespace clarimond
