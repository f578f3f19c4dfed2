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
    auto c = platform::runBlocking<JunkScanResult>(
        [&](platform::RunObserver<JunkScanResult> o) {
            return startJunkScan({modules, featureFinder}, std::move(o));
        },
        observer.progress, observer.shouldStop);
    JunkScanOutcome out;
    out.feature = c.results.feature;
    out.results = std::move(c.results.results);
    out.total = c.results.total;
    out.stopped = c.stopped;
    out.error = std::move(c.error);
    return out;
}

}  // namespace clarimond::app
