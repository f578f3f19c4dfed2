/*
 * Keeps the process-wide scan-status table and the per-finder stop tokens, both behind one mutex,
 * and converts between ScanResults and a feature's categories. beginRun marks a finder running and
 * attaches its token; a later stop request through setScanStatus fires that token.
 */
#include "scan/Service.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace clarimond {

namespace {
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<int64_t, int64_t>& table() {
    // Heap-allocated and never freed, so it stays valid during static destruction; stops() below
    // follows the same pattern under the same mutex.
    static auto* t = new std::unordered_map<int64_t, int64_t>();
    return *t;
}
}  // namespace

static std::unordered_map<int64_t, platform::StopToken>& stops() {
    static auto* t = new std::unordered_map<int64_t, platform::StopToken>();
    return *t;
}

void Service::setScanStatus(int64_t finder, int64_t status) {
    std::lock_guard lock(tableMutex());
    table()[finder] = status;
    if (status == kScanStopRequested) {
        auto it = stops().find(finder);
        // A finder with no attached token only records the status.
        if (it != stops().end()) it->second.requestStop();
    }
}

void Service::attachStop(int64_t finder, platform::StopToken stop) {
    std::lock_guard lock(tableMutex());
    stops()[finder] = std::move(stop);
}

platform::StopToken Service::beginRun(int64_t finder, const platform::StopToken& given) {
    // A token that cannot stop is replaced by a fresh stoppable one. A finder < 0 still gets a
    // token, but neither table changes.
    platform::StopToken stop = given.stoppable() ? given : platform::StopToken::make();
    if (finder >= 0) {
        setScanStatus(finder, kScanRunning);
        attachStop(finder, stop);
    }
    return stop;
}

std::optional<int64_t> Service::scanStatus(int64_t finder) {
    std::lock_guard lock(tableMutex());
    auto it = table().find(finder);
    // nullopt for a finder never written, which isStopRequested treats as not stopped.
    if (it == table().end()) return std::nullopt;
    return it->second;
}

void applyScanResults(FeatureInfo& feature, const ScanResults& results) {
    for (const auto& [index, entry] : results) {
        // Out-of-range indices are skipped. Size is folder bytes plus file bytes, e.g. 300 + 700 =
        // 1000.
        if (index < 0 || index >= static_cast<int64_t>(feature.categoryInfo.size())) continue;
        CategoryInfo& cat = *feature.categoryInfo[index];
        cat.details = entry.first;
        cat.size = entry.second.folderSize + entry.second.fileSize;
    }
}

int64_t totalBytes(const ScanResults& results) {
    int64_t total = 0;
    for (const auto& [index, entry] : results)
        total += entry.second.folderSize + entry.second.fileSize;
    return total;
}

ScanResults fileResultsOf(const FeatureInfo& feature) {
    ScanResults results;
    for (size_t i = 0; i < feature.categoryInfo.size(); ++i) {
        const auto& c = feature.categoryInfo[i];
        Folder totals;
        totals.fileSize = c->size;
        // Only fileSize and fileNumber are set here.
        totals.fileNumber = static_cast<int64_t>(c->details.size());
        results[static_cast<int64_t>(i)] = {c->details, totals};
    }
    return results;
}

}  // namespace clarimond
