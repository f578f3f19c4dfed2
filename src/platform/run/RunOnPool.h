// The common tail of a service's start(): the work runs on the shared pool, and its result
// reaches the observer on the main queue after the last progress value.
#pragma once

#include <functional>
#include <memory>

#include "platform/run/Run.h"

namespace clarimond::platform {

// work is the service's synchronous run, which returns the completion itself: it alone knows
// whether its own stop (the handle's token, or another it watches too) ended it.
template <class Result>
void runOnPool(RunHandlePtr handle, std::shared_ptr<ProgressThrottle> throttle,
               std::function<Completion<Result>()> work,
               std::function<void(Completion<Result>)> done) {
    globalQueue().async([handle = std::move(handle), throttle = std::move(throttle),
                         work = std::move(work), done = std::move(done)] {
        Completion<Result> c = work();
        throttle->flush();
        MainQueue::shared().async([handle, done, c = std::move(c)]() mutable {
            handle->markDone();
            if (done) done(std::move(c));
        });
    });
}

}  // namespace clarimond::platform
