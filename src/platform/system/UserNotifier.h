// User notifications: one message with a title, a subtitle, an optional sound and action
// buttons, shown by the desktop. The desktop backend speaks the freedesktop notification
// service over D-Bus; the recording backend keeps what it was given, for tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clarimond::platform {

struct UserNotificationAction {
    std::string identifier;  // reported back when the user picks it
    std::string title;       // the button's text
};

struct UserNotification {
    std::string identifier;  // the caller's name for this notification
    std::string title;
    std::string subtitle;
    std::string soundName;  // a freedesktop sound name; empty: the desktop's default
    std::vector<UserNotificationAction> actions;
};

class UserNotifier {
  public:
    // Called on the main queue with the notification's identifier and the action picked:
    // an action's identifier, or "default" when the notification itself was clicked.
    using ActivationHandler =
        std::function<void(const std::string& identifier, const std::string& action)>;

    virtual ~UserNotifier() = default;
    // Shows the notification. Returns an empty string on success, else why it could not.
    virtual std::string deliver(const UserNotification& notification) = 0;
    void setActivationHandler(ActivationHandler handler);

  protected:
    void activated(const std::string& identifier, const std::string& action);

  private:
    std::mutex mutex_;
    ActivationHandler handler_;
};

// Keeps every delivered notification; activate() plays a user's click.
class RecordingNotifier : public UserNotifier {
  public:
    std::string deliver(const UserNotification& notification) override;
    std::vector<UserNotification> delivered() const;
    // Runs the activation handler on the main queue as the desktop would.
    void activate(const std::string& identifier, const std::string& action);
    // Makes the next deliveries fail with message (empty: succeed again).
    void failWith(std::string message);

  private:
    mutable std::mutex mutex_;
    std::vector<UserNotification> delivered_;
    std::string failure_;
};

// The freedesktop notification service (org.freedesktop.Notifications) on the session bus, or
// on the bus at busAddress when given. Connects on the first delivery; a missing bus or
// service makes deliver() return the reason.
std::shared_ptr<UserNotifier> makeDesktopNotifier(const std::string& applicationName,
                                                  const std::string& busAddress = {});

}  // namespace clarimond::platform
