// Blocking junk scans for front ends without an event loop of their own (the command line):
// starts the run of scan/JunkScanRun.h and drives the main queue until it completes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/Modules.h"
#include "platform/run/Run.h"
#include "scan/JunkScanRun.h"
#include "scan/Service.h"

namespace clarimond::app {

// The scan's completion: its results, whether a stop cut it short, and its error.
using JunkScanOutcome = platform::Completion<JunkScanResult>;

struct JunkScanObserver {
    std::function<void(const platform::Progress&)> progress;  // throttled, main queue
    // Asked on the main queue between turns; true cancels the scan.
    std::function<bool()> shouldStop;
};

// The junk features of the cleaning module that have a scanner, in catalog order.
std::vector<FeatureInfoPtr> junkFeatures(const ModuleInfo& module);

// Scans one feature (by finder) of the cleaning module and stores the results in its
// categories. Must be called on the thread that drives the main queue.
JunkScanOutcome runJunkScan(const std::vector<ModuleInfoPtr>& modules, int64_t featureFinder,
                            const JunkScanObserver& observer);

}  // namespace clarimond::app
