// The one shape of every long job (scans, cleans, finders, archives, shredding): a front end
// calls start(request, observer), gets a RunHandle at once, may cancel() it, sees throttled
// Progress values and receives exactly one Completion, all on the main queue.
//
// Threads: start() may be called from any thread, usually the main one. The observer's
// callbacks always run on the main queue (see MainQueue::setWakeHook for driving it from
// another event loop). cancel() is thread-safe and may come at any time, also after the end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/StopToken.h"
#include "platform/run/Dispatch.h"

namespace clarimond::platform {

// A snapshot of a job's progress. A value: copy it freely.
struct Progress {
    std::string phase;     // what the job is doing now ("Scanning", "Sizing", "Removing", ...)
    int64_t items = 0;     // items handled so far (found, hashed, removed, ...)
    int64_t bytes = 0;     // bytes handled so far
    std::string path;      // the item at hand, or empty
    double fraction = -1;  // 0..1, or -1 when the total is not known
};

// How a job ended. stopped: cancel() was honoured and results hold what was gathered.
// error: empty on success; a job that failed may still carry partial results.
template <class Result>
struct Completion {
    Result results{};
    std::string error;
    bool stopped = false;
};

template <class Result>
struct RunObserver {
    std::function<void(const Progress&)> progress;  // main queue, at most ~20 a second
    std::function<void(Completion<Result>)> done;   // main queue, exactly once
};

// The handle of one started job.
class RunHandle {
  public:
    RunHandle() : stop_(StopToken::make()) {}
    virtual ~RunHandle() = default;

    // Asks the job to stop: every walker and folder-size recursion it started sees the stop
    // token at its next entry; completion with stopped = true follows.
    void cancel() {
        stop_.requestStop();
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = onCancel_;
        }
        if (hook) hook();
    }
    bool cancelled() const { return stop_.stopRequested(); }
    // True once the completion has been delivered.
    bool isDone() const { return done_.load(); }

    // For the job itself: the token its workers watch, an extra action on cancel (a job that
    // also keeps a status table sets it there), and the mark of its end.
    const StopToken& stopToken() const { return stop_; }
    void setOnCancel(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onCancel_ = std::move(hook);
    }
    void markDone() { done_.store(true); }

  private:
    StopToken stop_;
    std::mutex mutex_;
    std::function<void()> onCancel_;
    std::atomic<bool> done_{false};
};
using RunHandlePtr = std::shared_ptr<RunHandle>;

// Throttles progress at its source: update() may be called from any thread as often as work
// happens; the latest value reaches the sink on the main queue at most once per interval, and
// flush() delivers the last value at once (call it before the completion).
class ProgressThrottle : public std::enable_shared_from_this<ProgressThrottle> {
  public:
    using Sink = std::function<void(const Progress&)>;
    static std::shared_ptr<ProgressThrottle> make(
        Sink sink, std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
        return std::shared_ptr<ProgressThrottle>(new ProgressThrottle(std::move(sink), interval));
    }

    void update(const Progress& p) {
        if (!sink_) return;
        {
            std::lock_guard lock(mutex_);
            latest_ = p;
            dirty_ = true;
            auto now = std::chrono::steady_clock::now();
            if (posted_ || now - lastPost_ < interval_) return;
            posted_ = true;
            lastPost_ = now;
        }
        post();
    }
    // Changes the latest value in place (for counters kept by several workers).
    template <class F>
    void edit(F&& f) {
        Progress copy;
        {
            std::lock_guard lock(mutex_);
            f(latest_);
            copy = latest_;
        }
        update(copy);
    }
    Progress latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    void flush() {
        if (!sink_) return;
        {
            std::lock_guard lock(mutex_);
            if (!dirty_) return;
            posted_ = true;
        }
        post();
    }

  private:
    ProgressThrottle(Sink sink, std::chrono::milliseconds interval)
        : sink_(std::move(sink)), interval_(interval) {}
    void post() {
        auto self = shared_from_this();
        MainQueue::shared().async([self] {
            Progress p;
            {
                std::lock_guard lock(self->mutex_);
                self->posted_ = false;
                self->dirty_ = false;
                p = self->latest_;
            }
            self->sink_(p);
        });
    }

    Sink sink_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    Progress latest_;
    bool dirty_ = false;
    bool posted_ = false;
    std::chrono::steady_clock::time_point lastPost_{};
};

// Runs a started job to its end on the calling thread, which must be the one that drives the
// main queue (the command line's main thread). shouldStop is asked between queue turns; true
// cancels the job. For front ends without an event loop of their own.
template <class Result, class Start>
Completion<Result> runBlocking(Start&& start, std::function<void(const Progress&)> progress = {},
                               std::function<bool()> shouldStop = {}) {
    std::optional<Completion<Result>> out;
    RunObserver<Result> observer;
    observer.progress = std::move(progress);
    observer.done = [&out](Completion<Result> c) { out = std::move(c); };
    RunHandlePtr handle = start(std::move(observer));
    while (!out) {
        MainQueue::shared().runUntil([&] { return out.has_value(); },
                                     std::chrono::milliseconds(100));
        if (!out && shouldStop && !handle->cancelled() && shouldStop()) handle->cancel();
    }
    return std::move(*out);
}

}  // namespace clarimond::platform
