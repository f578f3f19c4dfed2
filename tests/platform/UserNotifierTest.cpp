// Desktop notifications over a real D-Bus message bus (a private dbus-daemon) with a small
// notification server of the test's own on it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/run/Dispatch.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/UserNotifier.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::platform;
using namespace clarimond::test;

namespace {

const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "</interface></node>";

// A private bus and a notification server that records what it is asked to show.
class NotificationBus {
  public:
    // Every early return leaves ready_ false, so the test skips rather than fails. That happens
    // when no dbus-daemon is found, when it fails to launch, when it exits nonzero, or when its
    // output has no newline. Only a non-empty address leads on to startServer.
    NotificationBus() {
        std::string daemon = findProgram("dbus-daemon");
        if (daemon.empty()) return;
        // The socket lives in this object's TempDir, so each NotificationBus gets its own bus and
        // no session bus is involved.
        std::string socket = tmp_ / "bus";
        // --fork: the daemon prints its address and process id, then runs on by itself.
        auto r = runCommand(daemon, {"--session", "--address=unix:path=" + socket, "--fork",
                                     "--print-address=1", "--print-pid=1"});
        if (!r.launched || r.exitCode != 0) return;
        // Both print options write to the same output: the first line is the address, and the next
        // line starts with the daemon's pid. atoi stops at that line's newline.
        auto nl = r.output.find('\n');
        if (nl == std::string::npos) return;
        address_ = r.output.substr(0, nl);
        daemonPid_ = std::atoi(r.output.c_str() + nl + 1);
        if (!address_.empty()) startServer();
    }

    // The loop runs on thread_, so quitting is queued into context_ and then joined. The loop and
    // context are released only after the thread has stopped using them. The connection is dropped
    // next, and the detached daemon is stopped last by its pid.
    ~NotificationBus() {
        if (context_) {
            g_main_context_invoke(
                context_,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            thread_.join();
            g_main_loop_unref(loop_);
            g_main_context_unref(context_);
        }
        // server_ can be set while context_ is null, because startServer returns before creating
        // the context if RequestName fails.
        if (server_) g_object_unref(server_);
        if (daemonPid_ > 0) ::kill(daemonPid_, SIGTERM);
    }

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    struct Call {
        std::string app, summary, body;
        std::vector<std::string> actions;
        std::string soundName;
    };
    // Returns a copy taken under mutex_, since onCall appends to calls_ on the loop thread while
    // the test reads from its own thread.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Plays the notification server's side of a click by broadcasting ActionInvoked with a null
    // destination. The flush makes sure the signal has left before the test starts waiting for the
    // handler.
    void invokeAction(uint32_t id, const std::string& action) {
        g_dbus_connection_emit_signal(server_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, action.c_str()), nullptr);
        g_dbus_connection_flush_sync(server_, nullptr, nullptr);
    }
    // Every Notify reply carries this id, so a notifier can only match ActionInvoked signals that
    // use it.
    static constexpr uint32_t kId = 41;

  private:
    // The order matters. It connects as a bus client, claims the well-known name, and registers
    // the object while context_ is the thread-default, so method calls are dispatched on context_.
    // Only then does it start the thread that runs the loop. Any failure is reported with
    // ADD_FAILURE and leaves ready_ false.
    void startServer() {
        GError* error = nullptr;
        server_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!server_) {
            ADD_FAILURE() << "cannot reach the test's bus: " << error->message;
            g_error_free(error);
            return;
        }
        GVariant* r = g_dbus_connection_call_sync(
            server_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!r) {
            ADD_FAILURE() << "cannot own the notification service's name: " << error->message;
            g_error_free(error);
            return;
        }
        g_variant_unref(r);
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Only method_call is set; the interface declares no properties, so the property handlers
        // stay null.
        static const GDBusInterfaceVTable vtable = {&NotificationBus::onCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(server_, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(context_);
        // The thread makes context_ its thread-default for the life of the loop, so onCall always
        // runs here and never on the test's thread.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        // Set only after the thread is running, so a ready bus can already answer Notify.
        ready_ = true;
    }

    // Runs on the loop thread for each call on the object, and treats every call as Notify because
    // that is the only method declared. The &s strings are borrowed from params, so they are
    // copied into Call before returning. The two iterators and each hint value are owned here and
    // released. Of the hints, only sound-name is kept.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                       gpointer self) {
        auto* me = static_cast<NotificationBus*>(self);
        Call c;
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        GVariantIter *actions, *hints;
        gint32 timeout;
        g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                      &actions, &hints, &timeout);
        c.app = app;
        c.summary = summary;
        c.body = body;
        const gchar* a;
        while (g_variant_iter_next(actions, "&s", &a)) c.actions.push_back(a);
        const gchar* key;
        GVariant* value;
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            if (std::string(key) == "sound-name")
                c.soundName = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        {
            std::lock_guard lock(me->mutex_);
            me->calls_.push_back(c);
        }
        // The reply gives the caller kId as the notification's id.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", kId));
        (void)method;
    }

    // Holds the bus socket. Members are destroyed in reverse order, so tmp_ goes last, after the
    // destructor body has already stopped the daemon.
    TempDir tmp_;
    int daemonPid_ = 0;
    std::string address_;
    GDBusConnection* server_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST(DesktopNotifier, ShowsTheNotificationAndReportsTheActionPicked) {
    NotificationBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    auto notifier = makeDesktopNotifier("Clarimond", bus.address());
    std::vector<std::pair<std::string, std::string>> picked;
    notifier->setActivationHandler(
        [&](const std::string& id, const std::string& action) { picked.emplace_back(id, action); });

    UserNotification n{"New App move to Trash",
                       "An application was moved to the Trash",
                       "Open Clarimond to clean the files it left behind",
                       "trash-full",
                       {{"clean", "Clean"}, {"cancel", "Cancel"}}};
    // An empty string means the notification was delivered.
    ASSERT_EQ(notifier->deliver(n), "");
    auto calls = bus.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, "Clarimond");
    EXPECT_EQ(calls[0].summary, n.title);
    EXPECT_EQ(calls[0].body, n.subtitle);
    EXPECT_EQ(calls[0].soundName, "trash-full");
    // Actions arrive flattened as key then label. The notifier puts a default key with an empty
    // label ahead of the two pairs it was given.
    EXPECT_EQ(calls[0].actions,
              (std::vector<std::string>{"default", "", "clean", "Clean", "cancel", "Cancel"}));

    // Id 42 (kId + 1) is not one this notifier was given, so this click must not reach the
    // handler. The handler gets the notification's own id (its first field), not the D-Bus id 41.
    bus.invokeAction(NotificationBus::kId + 1, "clean");  // another program's notification
    bus.invokeAction(NotificationBus::kId, "clean");
    // The handler is delivered through the main queue, so the test pumps that queue for up to five
    // seconds.
    ASSERT_TRUE(
        MainQueue::shared().runUntil([&] { return !picked.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(
        picked,
        (std::vector<std::pair<std::string, std::string>>{{"New App move to Trash", "clean"}}));
}

// Delivery to an address with no bus behind it must return an error text rather than block.
TEST(DesktopNotifier, NoBusIsAnAnswerNotAHang) {
    auto nowhere = makeDesktopNotifier("Clarimond", "unix:path=/nonexistent/bus");
    EXPECT_NE(nowhere->deliver({"id", "t", "s", "", {}}), "");
}

TEST(RecordingNotifier, KeepsWhatItShowsAndPlaysClicksOnTheMainQueue) {
    RecordingNotifier r;
    std::string seen;
    r.setActivationHandler(
        [&](const std::string& id, const std::string& a) { seen = id + "/" + a; });
    // Delivery records the notification and reports success until failWith is called. After that
    // it returns the given text and records nothing, which is why only one delivery is kept.
    EXPECT_EQ(r.deliver({"id", "t", "s", "", {}}), "");
    r.failWith("no desktop");
    EXPECT_EQ(r.deliver({"id2", "t", "s", "", {}}), "no desktop");
    EXPECT_EQ(r.delivered().size(), 1u);
    // activate only queues the handler onto the main queue; seen stays empty until that queue is
    // run.
    r.activate("id", "cancel");
    EXPECT_TRUE(seen.empty());  // not before the main queue runs
    MainQueue::shared().runUntil([&] { return !seen.empty(); }, std::chrono::seconds(2));
    EXPECT_EQ(seen, "id/cancel");
}

}  // namespace
