/*
 * Keeps one notification backend per process, creating the desktop notifier on first use, and
 * routes clicks back to a single activation callback. The callback sits in a shared slot that each
 * attached backend's handler captures, so setOnActivate called after attach still reaches backends
 * already attached. The mutex guards the backend pointer and assignments to that slot.
 */
#include "status/NotificationService.h"

#include "platform/system/Bundle.h"
#include "platform/system/Localization.h"

namespace clarimond {

NotificationService& NotificationService::shared() {
    static NotificationService service;
    return service;
}

void NotificationService::attach(const std::shared_ptr<platform::UserNotifier>& backend) {
    // The slot is copied rather than this, so the handler keeps it alive and sees later
    // setOnActivate calls.
    auto onActivate = onActivate_;
    backend->setActivationHandler(
        [onActivate](const std::string& identifier, const std::string& action) {
            if (action == kCancelAction) return;
            // Clicking the notification body reports "default"; any action other than clean or
            // default is ignored, like cancel.
            if (action == kCleanAction || action == "default")
                if (*onActivate) (*onActivate)(identifier);
        });
}

void NotificationService::setBackend(std::shared_ptr<platform::UserNotifier> backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
    if (backend_) attach(backend_);
}

std::shared_ptr<platform::UserNotifier> NotificationService::backend() {
    std::lock_guard lock(mutex_);
    if (!backend_) {
        std::string app = platform::Bundle::main().productName();
        // An empty product name falls back to a fixed application name.
        backend_ = platform::makeDesktopNotifier(app.empty() ? "clarimond" : app);
        attach(backend_);
    }
    return backend_;
}

platform::Error NotificationService::deliver(const std::string& identifier,
                                             const std::string& title, const std::string& subtitle,
                                             const std::string& soundName) {
    platform::UserNotification n;
    n.identifier = identifier;
    n.title = platform::localized(title);
    n.subtitle = platform::localized(subtitle);
    n.soundName = soundName;
    n.actions = {{kCleanAction, platform::localized("Clean")},
                 {kCancelAction, platform::localized("Cancel")}};
    // The backend returns an empty text on success and its reason otherwise.
    std::string why = backend()->deliver(n);
    return why.empty() ? platform::Error{} : platform::Error::because(std::move(why));
}

void NotificationService::setOnActivate(std::function<void(const std::string&)> onActivate) {
    std::lock_guard lock(mutex_);
    *onActivate_ = std::move(onActivate);
}

}  // namespace clarimond
