// clarimond watch: the Trash watcher in the foreground (for a user service). Each application
// moved into the Trash posts one desktop notification and a line here; "Clean" on the
// notification lists what the uninstaller knows of its leftovers.
#include <signal.h>

#include <atomic>
#include <iostream>

#include "Cli.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "app/UserUnits.h"
#include "platform/core/Path.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/UserNotifier.h"
#include "status/FolderEventMonitor.h"
#include "status/NotificationService.h"

namespace clarimond::cli {

namespace {

std::atomic<int> gSignal{0};
void onSignal(int sig) { gSignal = sig; }

struct Options {
    bool json = false;
    bool noNotify = false;
    bool enable = false;   // install the user service that runs the watcher, and start it
    bool disable = false;  // stop and remove it
};

void emit(const Options& o, const nlohmann::json& event, const std::string& human) {
    if (o.json)
        std::cout << jsonText(event, -1) << "\n";
    else
        std::cout << human << "\n";
    std::cout.flush();
}

int run(const Options& o) {
    app::AppDelegate* shell = applicationShell();
    if (!shell) return kExitFailure;
    FolderEventMonitor& monitor = shell->trashMon;
    std::string trash = monitor.trashPath.value_or("");

    if (o.noNotify)
        NotificationService::shared().setBackend(std::make_shared<platform::RecordingNotifier>());
    bool warned = false;
    monitor.onReported = [&](const platform::FileURL& url, const platform::Error& error) {
        std::string path = url.path();
        platform::trimTrailingSlashes(path);
        if (error && !warned && !o.json) {
            warned = true;
            fail(app::localizedFormat(
                "Desktop notifications are unavailable (%@); events are shown here only.",
                {error.message()}));
        }
        nlohmann::json j = {
            {"event", "trashed"}, {"path", path}, {"notified", !error && !o.noNotify}};
        if (error) j["error"] = error.message();
        emit(o, j,
             app::localized(FolderEventMonitor::kNotificationTitle) + ": " +
                 escapeForTerminal(path) + "\n  " +
                 app::localized(FolderEventMonitor::kNotificationSubtitle));
    };
    monitor.pendingItemsUpdate = [&](const platform::FileURL& url) {
        std::string path = url.path();
        platform::trimTrailingSlashes(path);
        FolderEventMonitor::pendingUninstalls().erase(path);
        emit(o, {{"event", "left"}, {"path", path}},
             app::localizedFormat("Left the Trash: %@", {escapeForTerminal(path)}));
    };
    NotificationService::shared().setOnActivate([&](const std::string&) {
        auto provider = TrashedAppLeftovers::provider();
        for (const auto& path : FolderEventMonitor::pendingUninstalls()) {
            auto leftovers = provider->leftoversOf(platform::FileURL::fromPath(path));
            if (o.json) {
                // Objects, so that each path gets its exact bytes beside it like any other.
                nlohmann::json list = nlohmann::json::array();
                for (const auto& l : leftovers) list.push_back({{"path", l}});
                emit(o, {{"event", "clean"}, {"path", path}, {"leftovers", list}}, "");
                continue;
            }
            if (leftovers.empty()) {
                emit(o, {},
                     app::localizedFormat("No leftovers known for %@.", {escapeForTerminal(path)}));
                continue;
            }
            std::string lines = app::localizedFormat("Leftovers of %@:", {escapeForTerminal(path)});
            for (const auto& l : leftovers) lines += "\n  " + escapeForTerminal(l);
            emit(o, {}, lines);
        }
    });

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    if (!monitor.start()) {
        fail("cannot watch " + trash);
        return kExitFailure;
    }
    if (o.json)
        emit(o, {{"event", "watching"}, {"path", trash}}, "");
    else
        emit(o, {},
             app::localizedFormat("Watching %@ for applications moved to the Trash (Ctrl-C stops).",
                                  {escapeForTerminal(trash)}));

    auto& main = platform::MainQueue::shared();
    while (gSignal == 0) main.runUntil([] { return gSignal != 0; }, std::chrono::milliseconds(200));
    monitor.stop();
    NotificationService::shared().setOnActivate({});
    monitor.onReported = nullptr;
    monitor.pendingItemsUpdate = nullptr;
    // Ctrl-C ends with the shell's usual 130; a service manager's SIGTERM is a normal stop.
    return gSignal == SIGINT ? 130 : kExitOk;
}

}  // namespace

void registerWatch(CLI::App& app, const Runner& runner) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand(
        "watch", "Watch the Trash: notify when an application is moved there (runs until stopped)");
    sub->add_flag("--json", o->json, "One JSON object per line for each event");
    sub->add_flag("--no-notify", o->noNotify, "Print events only; post no desktop notification");
    auto* enable = sub->add_flag("--enable", o->enable,
                                 "Run the watcher at every login (a systemd user service)");
    sub->add_flag("--disable", o->disable, "Stop the watcher's user service and remove it")
        ->excludes(enable);
    sub->callback([o, runner] {
        runner([o] {
            if (o->enable)
                return reportUnitChange(app::enableWatch(platform::currentExecutablePath()),
                                        o->json, "The Trash watcher runs at every login.");
            if (o->disable)
                return reportUnitChange(app::disableWatch(), o->json,
                                        "The Trash watcher no longer runs at login.");
            return run(*o);
        });
    });
}

CLARIMOND_COMMAND(80, "watch", registerWatch);

}  // namespace clarimond::cli
