/*
 * Filters the cleaning module's features to those with a scanner. It also runs one junk scan to
 * completion by wrapping startJunkScan in runBlocking, passing the observer's progress and stop
 * hooks.
 */
#include "app/JunkScan.h"

#include "scan/JunkScanRun.h"
#include "scan/JunkScanners.h"

namespace clarimond::app {

std::vector<FeatureInfoPtr> junkFeatures(const ModuleInfo& module) {
    std::vector<FeatureInfoPtr> out;
    for (const auto& f : module.featureInfo)
        if (junkScannerFor(module, *f)) out.push_back(f);
    return out;
}

JunkScanOutcome runJunkScan(const std::vector<ModuleInfoPtr>& modules, int64_t featureFinder,
                            const JunkScanObserver& observer) {
    return platform::runBlocking<JunkScanResult>(
        [&](platform::RunObserver<JunkScanResult> o) {
            return startJunkScan({modules, featureFinder}, std::move(o));
        },
        observer.progress, observer.shouldStop);
}

}  // namespace clarimond::app
