#include "app/JunkScan.h"

#include <chrono>

#include "platform/Dispatch.h"
#include "scan/JunkScanners.h"

namespace clarimond::app {

using platform::MainQueue;

std::vector<FeatureInfoPtr> junkFeatures(const ModuleInfo& module) {
    std::vector<FeatureInfoPtr> out;
    for (const auto& f : module.featureInfo)
        if (junkScannerFor(module, *f)) out.push_back(f);
    return out;
}

JunkScanOutcome runJunkScan(const std::vector<ModuleInfoPtr>& modules, int64_t featureFinder,
                            const JunkScanObserver& observer) {
    JunkScanOutcome out;
    ModuleInfoPtr module = cleaningModule(modules);
    if (!module) {
        out.error = "the catalog has no cleaning module";
        return out;
    }
    FeatureInfoPtr feature = Modules::featureWithFinder(*module, featureFinder);
    if (!feature) {
        out.error = "the cleaning module has no feature " + std::to_string(featureFinder);
        return out;
    }
    auto scanner = junkScannerFor(*module, *feature);
    if (!scanner) {
        out.error = "feature " + std::to_string(featureFinder) + " (" + feature->title +
                    ") is not a junk scan";
        return out;
    }
    out.feature = feature;
    static platform::ConcurrentQueue scanDispatch("scanDispatch");
    bool finished = false;
    double fraction = 0;
    ScanCallbacks cb;
    cb.progress = [&](const std::string& path, int64_t bytes) {
        if (observer.progress) observer.progress(path, bytes);
    };
    cb.percent = [&](double share) {
        fraction += share;
        if (observer.percent) observer.percent(fraction);
    };
    cb.done = [&](const ScanResults& results) {
        out.results = results;
        finished = true;
    };
    Service::setScanStatus(feature->finder, kScanRunning);
    scanner->scan(feature, cb, scanDispatch);
    while (!finished) {
        MainQueue::shared().runUntil([&] { return finished; }, std::chrono::milliseconds(100));
        if (!finished && !out.stopped && observer.shouldStop && observer.shouldStop()) {
            Service::setScanStatus(feature->finder, kScanStopRequested);
            out.stopped = true;
        }
    }
    applyScanResults(*feature, out.results);
    out.total = totalBytes(out.results);
    return out;
}

}  // namespace clarimond::app
