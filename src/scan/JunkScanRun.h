// A junk scan as a run: start it, watch its progress, cancel it, receive its results. The
// scanner comes from the scanner registry; the scan-status table is kept as scan views expect
// (0 while running, 1 when done, 2 means stop, also when written by someone else).
#pragma once

#include <vector>

#include "model/Modules.h"
#include "platform/run/Run.h"
#include "scan/Service.h"

namespace clarimond {

struct JunkScanRequest {
    std::vector<ModuleInfoPtr> modules;  // the catalog
    int64_t featureFinder = 0;           // the feature of the cleaning module to scan
};

struct JunkScanResult {
    FeatureInfoPtr feature;  // its categories hold the results once done arrives
    ScanResults results;
    int64_t total = 0;
};

// Starts the scan and returns at once. Progress: phase "Scanning", items and bytes found so
// far, the last item found, and the feature's fraction. On completion the results are already
// stored in the feature's categories (the shared records of the catalog). An unknown feature
// or one without a junk scanner completes with an error.
platform::RunHandlePtr startJunkScan(JunkScanRequest request,
                                     platform::RunObserver<JunkScanResult> observer);

}  // namespace clarimond
