/*
 * Turns a junk scan into a cancellable run. startJunkScan looks up the cleaning module, then the
 * requested feature, then the feature's scanner, and reports each failed lookup through failLater.
 * It then wires ScanCallbacks so that items found feed a throttled progress, category shares add
 * up to the feature's fraction, and the final results are stored in the feature and delivered on
 * the main queue. The handle's stop token is tied to the feature's finder, and the scan-status
 * table is set to running at the start and to stop-requested on cancel.
 */
#include "scan/JunkScanRun.h"

#include "scan/JunkScanners.h"

namespace clarimond {

using platform::MainQueue;
using platform::Progress;

namespace {

// One concurrent queue, made on first use, on which the category jobs of every junk scan run.
platform::ConcurrentQueue& scanDispatch() {
    static platform::ConcurrentQueue q("scanDispatch");
    return q;
}

// The error is delivered on the main queue, after startJunkScan has returned the handle, and the
// handle is marked done before the observer hears of it.
void failLater(const platform::RunHandlePtr& handle,
               std::function<void(platform::Completion<JunkScanResult>)> done, std::string error) {
    MainQueue::shared().async([handle, done = std::move(done), error = std::move(error)] {
        handle->markDone();
        platform::Completion<JunkScanResult> c;
        c.error = error;
        if (done) done(std::move(c));
    });
}

}  // namespace

platform::RunHandlePtr startJunkScan(JunkScanRequest request,
                                     platform::RunObserver<JunkScanResult> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    ModuleInfoPtr module = cleaningModule(request.modules);
    if (!module) {
        failLater(handle, std::move(observer.done), "the catalog has no cleaning module");
        return handle;
    }
    FeatureInfoPtr feature = Modules::featureWithFinder(*module, request.featureFinder);
    if (!feature) {
        failLater(handle, std::move(observer.done),
                  "the cleaning module has no feature " + std::to_string(request.featureFinder));
        return handle;
    }
    auto scanner = std::shared_ptr<Service>(junkScannerFor(*module, *feature));
    if (!scanner) {
        failLater(handle, std::move(observer.done),
                  "feature " + std::to_string(request.featureFinder) + " (" + feature->title +
                      ") is not a junk scan");
        return handle;
    }

    const int64_t finder = feature->finder;
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    throttle->update(Progress{"Scanning", 0, 0, {}, 0});
    // Running sum of the category shares. Collector::percent posts each share to the main queue,
    // so only that queue reads or writes it.
    auto fraction = std::make_shared<double>(0);  // main queue only

    ScanCallbacks cb;
    cb.stop = handle->stopToken();
    cb.found = [throttle](const std::string& path, int64_t bytes) {
        throttle->edit([&](Progress& p) {
            ++p.items;
            p.bytes += bytes;
            p.path = path;
        });
    };
    // Shares add up and the sum is capped at 1, so shares of 0.6 and then 0.5 report 1.0.
    cb.percent = [throttle, fraction](double share) {
        *fraction = std::min(1.0, *fraction + share);
        double f = *fraction;
        throttle->edit([f](Progress& p) { p.fraction = f; });
    };
    cb.done = [handle, throttle, feature, scanner,
               done = std::move(observer.done)](const ScanResults& results) {
        // The flushed progress is queued before the completion below, so the observer sees the
        // last progress first.
        throttle->flush();
        platform::Completion<JunkScanResult> c;
        c.stopped = handle->cancelled();
        c.results.feature = feature;
        c.results.results = results;
        applyScanResults(*feature, results);
        c.results.total = totalBytes(results);
        // Deliver after the flushed progress, which was queued just before.
        MainQueue::shared().async([handle, done, c = std::move(c)]() mutable {
            handle->markDone();
            if (done) done(std::move(c));
        });
    };
    std::weak_ptr<platform::RunHandle> weak = handle;
    // A weak pointer stops the handle from owning itself through its own callback. Once the run is
    // done, a cancel no longer writes stop-requested over the finished status.
    handle->setOnCancel([finder, weak] {
        auto h = weak.lock();
        if (h && !h->isDone()) Service::setScanStatus(finder, kScanStopRequested);
    });
    Service::attachStop(finder, handle->stopToken());
    Service::setScanStatus(finder, kScanRunning);
    scanner->scan(feature, std::move(cb), scanDispatch());
    return handle;
}

}  // namespace clarimond
