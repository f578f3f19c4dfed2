/*
 * Delivers user notifications and routes clicks on them back to a handler on the main queue. The
 * desktop variant calls the freedesktop Notifications service over D-Bus. It connects lazily on
 * first delivery and subscribes to ActionInvoked and NotificationClosed on a private main context
 * run by its own thread. A map from the service's notification ids to the caller's identifiers
 * turns those signals into activated calls. The recording variant keeps delivered notifications in
 * memory and can be made to fail.
 */
#include "platform/system/UserNotifier.h"

#include <gio/gio.h>

#include <map>
#include <thread>

#include "platform/run/Dispatch.h"

namespace clarimond::platform {

void UserNotifier::setActivationHandler(ActivationHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// The handler is copied under the lock and called outside it on the main queue, so a handler may
// replace itself without deadlocking.
void UserNotifier::activated(const std::string& identifier, const std::string& action) {
    ActivationHandler h;
    {
        std::lock_guard lock(mutex_);
        h = handler_;
    }
    if (h) MainQueue::shared().async([h, identifier, action] { h(identifier, action); });
}

// Once failWith has set a message, each delivery returns it and nothing more is recorded.
std::string RecordingNotifier::deliver(const UserNotification& notification) {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return failure_;
    delivered_.push_back(notification);
    return {};
}

std::vector<UserNotification> RecordingNotifier::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void RecordingNotifier::activate(const std::string& identifier, const std::string& action) {
    activated(identifier, action);
}

void RecordingNotifier::failWith(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Takes ownership of the GError and frees it; a null error still yields a message.
std::string takeError(GError* error) {
    std::string m = error && error->message ? error->message : "unknown D-Bus error";
    if (error) g_error_free(error);
    return m;
}

// Signals of the notification service arrive on a main context of our own, run by a thread
// of its own, and are handed to the main queue from there.
class DesktopNotifier : public UserNotifier {
  public:
    // Nothing connects here; the bus is opened by the first deliver.
    DesktopNotifier(std::string applicationName, std::string busAddress)
        : appName_(std::move(applicationName)), busAddress_(std::move(busAddress)) {}

    // context_ exists only after a successful connect. Teardown unsubscribes first so no new
    // callbacks arrive, stops the loop, joins its thread, and only then frees the loop, the
    // context and the connection.
    ~DesktopNotifier() override {
        if (context_) {
            if (connection_) {
                if (actionSub_) g_dbus_connection_signal_unsubscribe(connection_, actionSub_);
                if (closedSub_) g_dbus_connection_signal_unsubscribe(connection_, closedSub_);
            }
            // Quitting from the loop's own context works whether or not the loop has started.
            g_main_context_invoke(
                context_,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            if (thread_.joinable()) thread_.join();
            g_main_loop_unref(loop_);
            g_main_context_unref(context_);
        }
        if (connection_) g_object_unref(connection_);
    }

    // The mutex serializes connection setup and Notify calls; the id map has its own lock because
    // signals read it from the loop thread.
    std::string deliver(const UserNotification& n) override {
        std::lock_guard lock(mutex_);
        if (std::string e = connect(); !e.empty()) return e;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The default action is the click on the notification itself.
        g_variant_builder_add(&actions, "s", "default");
        // Actions are flat identifier and title pairs, with "default" and an empty title first.
        g_variant_builder_add(&actions, "s", "");
        for (const auto& a : n.actions) {
            g_variant_builder_add(&actions, "s", a.identifier.c_str());
            g_variant_builder_add(&actions, "s", a.title.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (!n.soundName.empty())
            g_variant_builder_add(&hints, "{sv}", "sound-name",
                                  g_variant_new_string(n.soundName.c_str()));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
        GError* error = nullptr;
        // Arguments: app name, replaces-id 0 for a new notification, no icon, title as summary,
        // subtitle as body, actions, hints, and timeout -1 for the server's default. The call
        // waits up to 5000 ms.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kService, kPath, kInterface, "Notify",
            g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, "", n.title.c_str(),
                          n.subtitle.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) return "the desktop's notification service did not answer: " + takeError(error);
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        std::lock_guard idLock(idMutex_);
        // Remembers the service's id so a later ActionInvoked can be mapped back to the caller's
        // identifier.
        identifiers_[id] = n.identifier;
        return {};
    }

  private:
    // An empty bus address means the session bus; otherwise the given address is used as an
    // authenticated message bus connection.
    std::string connect() {
        if (connection_) return {};
        GError* error = nullptr;
        if (busAddress_.empty()) {
            connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        } else {
            connection_ = g_dbus_connection_new_for_address_sync(
                busAddress_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        if (!connection_) return "no session bus: " + takeError(error);
        // The context and loop are made only after the connection succeeded, so the destructor can
        // key teardown on context_.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Subscriptions deliver on the context that is the thread default when made.
        g_main_context_push_thread_default(context_);
        actionSub_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, kInterface, "ActionInvoked", kPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::onSignal, this, nullptr);
        closedSub_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, kInterface, "NotificationClosed", kPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::onSignal, this, nullptr);
        g_main_context_pop_thread_default(context_);
        // The loop thread dispatches the subscribed signals; it runs until the destructor quits
        // the loop.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        return {};
    }

    // Runs on the loop thread; signals with unexpected parameter types are ignored.
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* signal, GVariant* parameters, gpointer self) {
        auto* me = static_cast<DesktopNotifier*>(self);
        std::string name = signal ? signal : "";
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            std::string identifier;
            {
                std::lock_guard lock(me->idMutex_);
                auto it = me->identifiers_.find(id);
                if (it == me->identifiers_.end()) return;  // another program's notification
                identifier = it->second;
            }
            // activated hands the call to the main queue, so the handler never runs on this
            // thread.
            me->activated(identifier, action ? action : "");
        } else if (name == "NotificationClosed" &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            std::lock_guard lock(me->idMutex_);
            // A closed notification's id is forgotten, so the map only holds notifications still
            // shown.
            me->identifiers_.erase(id);
        }
    }

    std::string appName_;
    std::string busAddress_;
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    guint actionSub_ = 0;
    guint closedSub_ = 0;
    std::thread thread_;
    std::mutex idMutex_;
    std::map<guint32, std::string> identifiers_;
};

}  // namespace

// Returns the desktop notifier unconnected; a bus failure surfaces as the message of its first
// deliver.
std::shared_ptr<UserNotifier> makeDesktopNotifier(const std::string& applicationName,
                                                  const std::string& busAddress) {
    return std::make_shared<DesktopNotifier>(applicationName, busAddress);
}

}  // namespace clarimond::platform
