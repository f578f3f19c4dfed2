// Running a service call off the interface thread, and receiving the privileged helper's
// replies, with the result handed back on the interface thread. A page that is gone by then
// gets nothing.
#pragma once

#include <QApplication>
#include <QPointer>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/formats/Plist.h"

namespace clarimond::desktop {

// Runs work on its own thread, then then(result) on the interface thread while owner lives.
template <class T, class Work, class Then>
void runInBackground(QObject* owner, Work work, Then then) {
    QPointer<QObject> guard(owner);
    std::thread([work = std::move(work), then = std::move(then), guard]() mutable {
        T value = work();
        QMetaObject::invokeMethod(
            qApp,
            [value = std::move(value), then = std::move(then), guard]() mutable {
                if (guard) then(std::move(value));
            },
            Qt::QueuedConnection);
    }).detach();
}

// The helper's replies arrive on the connection's thread; this moves them to the interface
// thread.
class HelperReceiver : public DeleteFilesProgressProtocol {
  public:
    explicit HelperReceiver(QObject* owner) : owner_(owner) {}

    std::function<void(const std::string& error)> failed;
    std::function<void(const std::string& url, int64_t size)> processed;
    std::function<void(bool ok, const platform::PlistValue::Dict& folders, int64_t moduleIndex)>
        finished;

    void installFailWithError(const std::string& error, int64_t) override {
        post([f = failed, error] {
            if (f) f(error.empty() ? "the helper could not be reached" : error);
        });
    }
    void processedWithUrl(const std::string& url, int64_t size, int64_t) override {
        post([f = processed, url, size] {
            if (f) f(url, size);
        });
    }
    void finishedWithResult(bool ok, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        post([f = finished, ok, folders, moduleIndex] {
            if (f) f(ok, folders, moduleIndex);
        });
    }

  private:
    template <class F>
    void post(F f) {
        // The callbacks travel by value: the helper may drop this receiver before they run.
        QPointer<QObject> guard = owner_;
        QMetaObject::invokeMethod(
            qApp,
            [guard, f = std::move(f)] {
                if (guard) f();
            },
            Qt::QueuedConnection);
    }
    QPointer<QObject> owner_;
};

}  // namespace clarimond::desktop
