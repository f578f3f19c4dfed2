/*
 * Turns the helper's callback-style replies into a job with a run handle. startHelperCall builds a
 * CallReceiver that holds the call, the observer and the handle, links the handle's cancel to it,
 * and passes it to call.send. Every callback copies its arguments and posts to the main queue, so
 * answer_, bytes_ and finished_ are touched only there. finish lets the first ending deliver the
 * completion and ignores the rest; the ending can be a failure, the answer index, an early end or
 * a cancel. runHelperCall blocks on the same start through runBlocking.
 */
#include "helper/HelperCall.h"

#include <mutex>

#include "helper/XPCUtil.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"

namespace clarimond {

const HelperAnswer::Reply* HelperAnswer::reply(int64_t moduleIndex) const {
    auto it = replies.find(moduleIndex);
    return it == replies.end() ? nullptr : &it->second;
}

// This compares the keys of the module's folders one by one. It returns false when that module has
// not replied or the path is not among its keys.
bool HelperAnswer::done(int64_t moduleIndex, const std::string& path) const {
    const Reply* r = reply(moduleIndex);
    if (!r) return false;
    for (const auto& [key, value] : r->folders)
        if (key == path) return helperEntryDone(value);
    return false;
}

bool helperEntryDone(const platform::PlistValue& entry) {
    const auto* a = entry.asArray();
    // A value that is not a list, an empty list, or a last value that is not an integer
    // (value_or(0)) all count as not done.
    return a && !a->empty() && a->back().asInteger().value_or(0) == 1;
}

namespace {

// Receives on the connection's thread and moves every reply to the main queue, where the job's
// state lives; the first end delivers the completion, later replies are dropped.
class CallReceiver : public DeleteFilesProgressProtocol,
                     public std::enable_shared_from_this<CallReceiver> {
  public:
    CallReceiver(HelperCall call, platform::RunObserver<HelperAnswer> observer,
                 platform::RunHandlePtr handle)
        : call_(std::move(call)), observer_(std::move(observer)), handle_(std::move(handle)) {}

    void installFailWithError(const std::string& error, int64_t) override {
        post([error](CallReceiver& self) {
            platform::Completion<HelperAnswer> c;
            c.results = self.answer_;
            // An empty helper error is replaced with fixed text, so a failed completion always
            // carries an error message.
            c.error = error.empty() ? "the helper could not be reached" : error;
            self.finish(std::move(c));
        });
    }
    void processedWithUrl(const std::string& url, int64_t size, int64_t) override {
        post([url, size](CallReceiver& self) {
            self.answer_.processed.emplace_back(url, size);
            // bytes_ is a running total of the reported sizes. Progress sends the phase, the count
            // of items handled, that total and the url, followed by -1.
            self.bytes_ += size;
            if (self.observer_.progress)
                self.observer_.progress({"Helper",
                                         static_cast<int64_t>(self.answer_.processed.size()),
                                         self.bytes_, url, -1});
        });
    }
    void finishedWithResult(bool ok, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        post([ok, folders, moduleIndex](CallReceiver& self) {
            // The reply is stored before the end check, so the completion's answer includes it. A
            // second reply for the same index overwrites the first.
            self.answer_.replies[moduleIndex] = {ok, folders};
            // For example, with answerIndex 3, a reply for module 1 ends the job only when
            // endsEarly(1, ok) returns true.
            if (moduleIndex == self.call_.answerIndex ||
                (self.call_.endsEarly && self.call_.endsEarly(moduleIndex, ok))) {
                platform::Completion<HelperAnswer> c;
                c.results = self.answer_;
                self.finish(std::move(c));
            }
        });
    }

    void cancelled() {
        // The cancel goes through the same main-queue posting, so replies posted before it are
        // applied first and appear in the stopped completion.
        post([](CallReceiver& self) {
            platform::Completion<HelperAnswer> c;
            c.results = self.answer_;
            c.stopped = true;
            self.finish(std::move(c));
        });
    }

  private:
    template <class F>
    void post(F f) {
        // Capturing shared_from_this keeps the receiver alive until the posted work runs. This
        // needs the receiver to be owned by a shared_ptr, as startHelperCall arranges.
        platform::MainQueue::shared().async(
            [self = shared_from_this(), f = std::move(f)] { f(*self); });
    }
    void finish(platform::Completion<HelperAnswer> c) {
        // The first ending wins. Any reply or cancel that arrives later still updates answer_ but
        // delivers nothing.
        if (finished_) return;
        finished_ = true;
        // Shutdown and markDone both run before the observer's done, so done sees a finished
        // handle.
        if (call_.shutDownAtEnd) {
            XPCUtil::shared().quitXPC();
            platform::stopHelpersStartedOnDemand();
        }
        handle_->markDone();
        if (observer_.done) observer_.done(std::move(c));
    }

    HelperCall call_;
    platform::RunObserver<HelperAnswer> observer_;
    platform::RunHandlePtr handle_;
    HelperAnswer answer_;
    int64_t bytes_ = 0;
    bool finished_ = false;
};

}  // namespace

platform::RunHandlePtr startHelperCall(HelperCall call,
                                       platform::RunObserver<HelperAnswer> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    // send is copied here because call is moved into the receiver on the next line.
    auto send = call.send;
    auto receiver = std::make_shared<CallReceiver>(std::move(call), std::move(observer), handle);
    // The receiver holds the handle, so the handle holds the receiver only weakly to avoid a
    // cycle. A cancel that comes after the receiver is gone does nothing.
    handle->setOnCancel([weak = std::weak_ptr<CallReceiver>(receiver)] {
        if (auto r = weak.lock()) r->cancelled();
    });
    // Without send, nothing reaches the helper, and no completion comes until cancel() is called.
    if (send) send(receiver);
    return handle;
}

platform::Completion<HelperAnswer> runHelperCall(
    HelperCall call, std::function<bool()> shouldStop,
    std::function<void(const platform::Progress&)> progress) {
    return platform::runBlocking<HelperAnswer>(
        [&](platform::RunObserver<HelperAnswer> o) {
            return startHelperCall(std::move(call), std::move(o));
        },
        std::move(progress), std::move(shouldStop));
}

}  // namespace clarimond
