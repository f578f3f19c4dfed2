// The one way the program shows a user notification: identifier, title, subtitle and sound,
// with the buttons "Clean" and "Cancel". Titles and button texts are keys of the string
// tables; the backend receives what the current language reads. Clicking the notification or
// "Clean" calls onActivate (the shell opens the uninstaller there); "Cancel" and dismissing
// change nothing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Error.h"
#include "platform/system/UserNotifier.h"

namespace clarimond {

class NotificationService {
  public:
    static NotificationService& shared();

    // The backend: the desktop's notification service unless set (tests set a recording one).
    void setBackend(std::shared_ptr<platform::UserNotifier> backend);
    std::shared_ptr<platform::UserNotifier> backend();

    // Shows one notification; the error says why it could not (the backend's words).
    platform::Error deliver(const std::string& identifier, const std::string& title,
                            const std::string& subtitle, const std::string& soundName = {});

    // Runs on the main queue with the notification's identifier when the user asks to clean.
    void setOnActivate(std::function<void(const std::string& identifier)> onActivate);

    static constexpr const char* kCleanAction = "clean";
    static constexpr const char* kCancelAction = "cancel";

  private:
    void attach(const std::shared_ptr<platform::UserNotifier>& backend);
    std::mutex mutex_;
    std::shared_ptr<platform::UserNotifier> backend_;
    std::shared_ptr<std::function<void(const std::string&)>> onActivate_ =
        std::make_shared<std::function<void(const std::string&)>>();
};

}  // namespace clarimond
