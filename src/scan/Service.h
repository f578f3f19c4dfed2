// The scanner base: the process-wide scan-status table and the callback contract every junk
// scanner follows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/StopToken.h"
#include "platform/run/Dispatch.h"

namespace clarimond {

// Scan-status values.
constexpr int64_t kScanRunning = 0;
constexpr int64_t kScanFinished = 1;
constexpr int64_t kScanStopRequested = 2;

// Category index (position in the feature) -> details found, in append order, and totals.
using ScanResults = std::map<int64_t, std::pair<std::vector<DetailInfoPtr>, Folder>>;

// A filled feature as scan results: each category's details, with its size and count as the
// totals of files (a finder's categories hold files).
ScanResults fileResultsOf(const FeatureInfo& feature);

// All four are called on the main queue. stop is the run's stop token: the scanner hands it
// to every walker and folder-size recursion (a default token never stops).
struct ScanCallbacks {
    std::function<void(const std::string& path, int64_t bytes)> progress;
    std::function<void(double fraction)> percent;
    std::function<void(int64_t categoryIndex, int64_t bytes)> categoryDone;
    std::function<void(const ScanResults& results)> done;
    platform::StopToken stop;
    // Optional, and unlike the four above called on the worker thread that found the item, as
    // it is found: a run handle feeds its throttled progress from here instead of receiving
    // one main-queue call per item. Must be cheap and thread-safe.
    std::function<void(const std::string& path, int64_t bytes)> found;
};

// A scanner. Contract: scan() returns at once and does its work on queue; it calls the four
// callbacks on the main queue, done exactly once (also after a stop), and never touches the
// feature's records itself: the results travel in done and the caller applies them
// (applyScanResults) on the main queue. It hands callbacks.stop to every walker it runs.
class Service {
  public:
    virtual ~Service() = default;

    // The scan-status table, keyed by a feature's finder. Access is exclusive. Writing 2 (stop
    // requested) also stops the run attached to that finder, so callers that only know the
    // table still reach every walker of the run.
    static void setScanStatus(int64_t finder, int64_t status);
    // The stop token of the run now scanning finder (replaces any earlier one).
    static void attachStop(int64_t finder, platform::StopToken stop);
    // The start of a finder's run: its stop token (given when stoppable, else a new one), with
    // the finder's status set to running and the token attached to it. finder < 0: no table.
    static platform::StopToken beginRun(int64_t finder, const platform::StopToken& given);
    static std::optional<int64_t> scanStatus(int64_t finder);
    static bool isStopRequested(int64_t finder) { return scanStatus(finder) == kScanStopRequested; }

    // Scans the feature's categories as work items on queue; the caller has set the feature's
    // status to 0. done is delivered once, also after a stop request.
    virtual void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                      platform::ConcurrentQueue& queue) = 0;
};

// A field-less base of the other services (extensions, shredder, uninstaller).
class Services {
  public:
    virtual ~Services() = default;
};

// Stores delivered results into the feature's categories (details and size), as a result
// screen does when done arrives.
void applyScanResults(FeatureInfo& feature, const ScanResults& results);
// Total bytes of the results.
int64_t totalBytes(const ScanResults& results);

}  // namespace clarimond
