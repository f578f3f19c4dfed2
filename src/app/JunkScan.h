// Runs junk scans the way a scan view does: status 0, the feature's scanner on the
// "scanDispatch" queue, and the main queue driven until done (or a stop has been honoured).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/Modules.h"
#include "scan/Service.h"

namespace clarimond::app {

struct JunkScanOutcome {
    FeatureInfoPtr feature;
    ScanResults results;
    int64_t total = 0;
    bool stopped = false;  // a stop was requested; the results are what was gathered
    std::string error;     // empty on success
};

struct JunkScanObserver {
    std::function<void(const std::string& path, int64_t bytes)> progress;
    std::function<void(double fraction)> percent;  // the feature's overall fraction
    // Polled on the main queue; true asks the scan to stop.
    std::function<bool()> shouldStop;
};

// The junk features of the cleaning module that have a scanner, in catalog order.
std::vector<FeatureInfoPtr> junkFeatures(const ModuleInfo& module);

// Scans one feature (by finder) of the cleaning module and stores the results in its
// categories. Must be called on the thread that drives the main queue.
JunkScanOutcome runJunkScan(const std::vector<ModuleInfoPtr>& modules, int64_t featureFinder,
                            const JunkScanObserver& observer);

}  // namespace clarimond::app
