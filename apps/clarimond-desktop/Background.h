// Running a service call off the interface thread, with the result handed back on the
// interface thread. A page that is gone by then gets nothing.
#pragma once

#include <QApplication>
#include <QPointer>
#include <thread>
#include <utility>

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

}  // namespace clarimond::desktop
