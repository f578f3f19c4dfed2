/*
 * Each main-queue wake posts a queued drain to the application object, so queued work runs in Qt's
 * event loop.
 */
#include "MainQueueDriver.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/run/Dispatch.h"

namespace clarimond::desktop {

void driveMainQueueFromQt() {
    platform::MainQueue::shared().setWakeHook([] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { platform::MainQueue::shared().drain(); }, Qt::QueuedConnection);
    });
    // Runs whatever was queued before the hook was set.
    platform::MainQueue::shared().drain();
}

}  // namespace clarimond::desktop
