// clarimond dns flush|status, clarimond awake DURATION|--stop, clarimond maintenance
// list|switch|remove: the maintenance tasks.
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/Layout.h"
#include "platform/system/Processes.h"
#include "platform/system/UserDefaults.h"
#include "status/MaintenanceServices.h"
#include "status/MaintenanceTasks.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;

// Flushes the resolver cache through the privileged helper and waits for the reply stored under
// DNSService::kModuleIndex. A non-empty transport error and a missing reply are both failures.
// Otherwise the reply's ok flag chooses between a success line that names the resolver and two
// failure lines.
int runDnsFlush() {
    auto done =
        helperCall([](auto receiver) { DNSService::flush(receiver); }, DNSService::kModuleIndex);
    if (!done.error.empty()) {
        fail(done.error);
        return kExitFailure;
    }
    const auto* answer = done.results.reply(DNSService::kModuleIndex);
    if (!answer) {
        fail("the helper did not answer");
        return kExitFailure;
    }
    // applyResult gets the ok flag, the standard defaults store and the current time, and the text
    // it returns heads both the success and the failure output.
    std::string message = DNSService::applyResult(answer->ok, platform::UserDefaults::standard(),
                                                  std::chrono::system_clock::now());
    std::string resolver = DNSService::resolverOf(answer->folders);
    if (answer->ok) {
        std::cout << message << " (" << escapeForTerminal(resolver) << ")\n"
                  << DNSService::report(true) << "\n";
        return kExitOk;
    }
    // An empty resolver name is reported as no cache found at all; a named resolver is reported as
    // a cache that could not be flushed.
    fail(message + ": " +
         (resolver.empty() ? "no resolver cache found (neither systemd-resolved nor nscd)"
                           : resolver + " could not be flushed"));
    fail(DNSService::report(false));
    return kExitFailure;
}

// Reads only the local defaults and never contacts the helper, so this command installs no
// interrupt handler.
int runDnsStatus(bool asJson) {
    auto& defaults = platform::UserDefaults::standard();
    std::string text = DNSService::informationText(defaults);
    if (asJson) {
        // lastFlush is JSON null when the key is absent or its value is not a date; otherwise it
        // is the UTC string from isoDate.
        auto value = defaults.object(DNSService::kDateKey);
        auto date = value ? value->asDate() : std::nullopt;
        std::cout << jsonText(json{{"lastFlush", date ? json(isoDate(*date)) : json(nullptr)},
                                   {"text", text}})
                  << "\n";
    } else {
        std::cout << text << "\n";
    }
    return kExitOk;
}

// Ends a keep-awake owned by another process, found through the layout; an empty result means none
// was running.
int runAwakeStop() {
    auto stopped = KeepAwake::stopRunning(platform::Layout::current());
    if (!stopped) {
        fail("no keep-awake is running");
        return kExitFailure;
    }
    std::cout << "Stopped the keep-awake of process " << stopped->ownerProcess << ".\n";
    return kExitOk;
}

int runAwake(const std::string& duration) {
    // This test must come before the digit test: find_first_not_of on an empty string returns
    // npos, so an empty duration would otherwise pass as all digits.
    if (duration.empty()) {
        fail("Please choose no sleep timer!");
        return kExitUsage;
    }
    // All-digit input is passed on unchanged as seconds ("90" stays "90"). Anything else is
    // treated as a title and turned into a decimal seconds string, so "1 H" becomes
    // std::to_string(secondsForTitle("1 H")).
    bool digits = duration.find_first_not_of("0123456789") == std::string::npos;
    int64_t seconds = digits ? 0 : KeepAwake::secondsForTitle(duration);
    std::string field = digits ? duration : std::to_string(seconds);
    if (!digits) {
        bool known = false;
        // A title not found in durations() only produces a warning; the command still goes on with
        // whatever secondsForTitle returned.
        for (const auto& [title, _] : KeepAwake::durations()) known = known || title == duration;
        if (!known)
            fail("\"" + duration +
                 "\" is not one of the durations (15 Minu, 30 Minu, 1 H, 2 H, 5 H, "
                 "Permanently); keeping awake for 60 seconds");
    }
    const auto& layout = platform::Layout::current();
    // A second keep-awake is not started: if one is already running, its owner process is named
    // and nothing is started here.
    if (auto other = KeepAwake::running(layout)) {
        fail("a keep-awake is already running (process " + std::to_string(other->ownerProcess) +
             "; clarimond awake --stop ends it)");
        return kExitFailure;
    }
    KeepAwake awake;
    std::optional<int> ended;
    // The callback stores the tool's exit code; the wait loop below ends only once that code is
    // set.
    platform::Error error = awake.start(field, layout, [&](int code) { ended = code; });
    if (error) {
        fail(readable(error.message()));
        return kExitFailure;
    }
    std::cout << "Keeping the computer awake for " << field
              << " seconds; Ctrl-C or `clarimond awake --stop` ends it." << std::endl;
    bool stopping = false;
    // Each runUntil round waits at most 24 hours and returns early when the tool ends or on the
    // first Ctrl-C. The outer loop keeps waiting across rounds for runs that last longer.
    while (!ended) {
        // Once stopping, only the tool's end is awaited (Ctrl-C stays set).
        platform::MainQueue::shared().runUntil(
            [&] { return ended || (interrupted() && !stopping); }, std::chrono::hours(24));
        // stop() is sent once. After that, stopping keeps the predicate from firing again on the
        // interrupt flag, which stays set and would otherwise make runUntil return at once on
        // every round.
        if (interrupted() && !stopping) {
            awake.stop();
            stopping = true;
        }
    }
    // failure() turns the exit code into an error. When it gives none, an interrupt or a nonzero
    // code prints Stopped, and only a zero code without an interrupt prints Time is up.
    if (platform::Error why = awake.failure(*ended)) {
        fail(layout.caffeinateTool() + ": " + why.message());
        return kExitFailure;
    }
    std::cout << (stopping || *ended != 0 ? "Stopped." : "Time is up.") << "\n";
    return kExitOk;
}

// Returns the first entry whose file name or full path equals which, or whose file name is which
// plus ".desktop", so "foo" finds foo.desktop. The pointer points into items and stays valid only
// while that vector lives unchanged.
const MaintenanceItem* findItem(const std::vector<MaintenanceItem>& items,
                                const std::string& which) {
    for (const auto& i : items)
        if (i.fileName == which || i.path == which || i.fileName == which + ".desktop") return &i;
    return nullptr;
}

// Prints autostart entries either as JSON objects or as one aligned line each: on/off, name, path,
// and a marker for system entries.
int runMaintenanceList(bool asJson) {
    auto items = MaintenanceServices::items(platform::Layout::current());
    if (asJson) {
        json a = json::array();
        for (const auto& i : items)
            a.push_back({{"path", i.path},
                         {"file", i.fileName},
                         {"name", i.name},
                         {"system", i.system},
                         {"overridesSystem", i.overridesSystem},
                         {"enabled", i.enabled}});
        std::cout << jsonText(a) << "\n";
        return kExitOk;
    }
    if (items.empty()) {
        std::cout << "No autostart entries.\n";
        return kExitOk;
    }
    for (const auto& i : items) {
        std::string name = i.name;
        // Pads short names with spaces to 32 columns so the paths line up; longer names are
        // printed whole, not cut.
        name.resize(std::max<size_t>(name.size(), 32), ' ');
        std::cout << (i.enabled ? "on   " : "off  ") << escapeForTerminal(name) << "  "
                  << escapeForTerminal(i.path) << (i.system ? "  (system)" : "") << "\n";
    }
    return kExitOk;
}

// Shared tail of switch and remove. It runs send through the helper and reads the reply under
// MaintenanceServices::kModuleIndex. A transport error, a missing reply or a reply with ok false
// becomes kExitFailure, with what in the message.
int finishHelper(const std::function<void(std::shared_ptr<DeleteFilesProgressProtocol>)>& send,
                 const std::string& what) {
    auto done = helperCall(send, MaintenanceServices::kModuleIndex);
    if (!done.error.empty()) {
        fail(done.error);
        return kExitFailure;
    }
    const auto* answer = done.results.reply(MaintenanceServices::kModuleIndex);
    if (!answer || !answer->ok) {
        fail("the helper refused to " + what);
        return kExitFailure;
    }
    return kExitOk;
}

// Toggles one entry through the helper. items must stay alive across the helper call, because send
// captures item, a pointer into items, by reference.
int runMaintenanceSwitch(const std::string& which) {
    auto items = MaintenanceServices::items(platform::Layout::current());
    const MaintenanceItem* item = findItem(items, which);
    if (!item) {
        fail("no autostart entry \"" + which + "\" (see clarimond maintenance list)");
        return kExitUsage;
    }
    auto send = [&](auto receiver) {
        // The third argument is the entry's position in the list from items(), computed by pointer
        // difference.
        MaintenanceServices::switchItem(item->path, 0, item - items.data(), receiver);
    };
    if (int rc = finishHelper(send, "switch " + item->fileName); rc != kExitOk) return rc;
    // item->enabled still holds the state read before the switch, so an entry that was on is
    // reported as now off.
    std::cout << escapeForTerminal(item->name) << " is now " << (item->enabled ? "off" : "on")
              << ".\n";
    return kExitOk;
}

// Every name is resolved and checked before anything is printed or deleted. One unknown name or
// one system entry ends the command with a usage error, and nothing is removed.
int runMaintenanceRemove(const std::vector<std::string>& which, bool yes, bool dryRun) {
    auto items = MaintenanceServices::items(platform::Layout::current());
    std::vector<MaintenanceItem> chosen;
    for (const auto& w : which) {
        const MaintenanceItem* item = findItem(items, w);
        if (!item) {
            fail("no autostart entry \"" + w + "\"");
            return kExitUsage;
        }
        // System entries are refused here; the message points the user to switch instead.
        if (item->system) {
            fail(item->fileName +
                 " is a system entry; `clarimond maintenance switch` turns it off");
            return kExitUsage;
        }
        chosen.push_back(*item);
    }
    for (const auto& item : chosen)
        std::cout << (dryRun ? "would remove " : "remove ") << escapeForTerminal(item.path) << "\n";
    // A dry run ends after the listing, without asking.
    if (dryRun) return kExitOk;
    // Declining the prompt, or having no terminal when --yes is absent, ends with a failure and
    // deletes nothing.
    if (!yes && !confirm("Are you sure to delete the selected files?")) return kExitFailure;
    return finishHelper([&](auto receiver) { MaintenanceServices::removeItems(chosen, receiver); },
                        "remove the entries");
}

}  // namespace

// Each option is bound to storage held in a shared_ptr, because CLI11 writes parsed values through
// a reference and the callbacks run after this function has returned; the lambdas copy the
// shared_ptr to keep that storage alive. Commands that wait on the helper or on a loop install the
// interrupt handler before they run.
void registerMaintenance(CLI::App& app, const Runner& run) {
    auto* dns = app.add_subcommand("dns", "Flush the DNS cache; when it was last flushed");
    dns->require_subcommand(1);
    dns->add_subcommand("flush", "Empty the resolver cache (through the privileged helper)")
        ->callback([run] {
            run([] {
                installInterruptHandler();
                return runDnsFlush();
            });
        });
    auto dnsJson = std::make_shared<bool>(false);
    auto* status = dns->add_subcommand("status", "When the cache was last flushed");
    status->add_flag("--json", *dnsJson, "Print JSON");
    status->callback([run, dnsJson] { run([dnsJson] { return runDnsStatus(*dnsJson); }); });

    auto* awake = app.add_subcommand("awake", "Keep the computer awake (foreground; Ctrl-C ends)");
    auto duration = std::make_shared<std::string>();
    auto stop = std::make_shared<bool>(false);
    awake->add_option("DURATION", *duration,
                      "Seconds, or a title: \"15 Minu\", \"30 Minu\", \"1 H\", \"2 H\", \"5 H\", "
                      "\"Permanently\"");
    awake->add_flag("--stop", *stop, "End a keep-awake started by another clarimond");
    awake->callback([run, duration, stop] {
        run([duration, stop] {
            installInterruptHandler();
            // --stop wins: when it is set, any DURATION given is ignored.
            return *stop ? runAwakeStop() : runAwake(*duration);
        });
    });

    auto* maintenance =
        app.add_subcommand("maintenance", "Autostart entries: list, switch, remove");
    maintenance->require_subcommand(1);
    auto listJson = std::make_shared<bool>(false);
    auto* list = maintenance->add_subcommand("list", "Autostart entries and whether they are on");
    list->add_flag("--json", *listJson, "Print JSON");
    list->callback([run, listJson] { run([listJson] { return runMaintenanceList(*listJson); }); });
    auto entry = std::make_shared<std::string>();
    auto* sw = maintenance->add_subcommand("switch", "Turn an entry off, or back on");
    sw->add_option("ENTRY", *entry, "File name or path of the entry")->required();
    sw->callback([run, entry] {
        run([entry] {
            installInterruptHandler();
            return runMaintenanceSwitch(*entry);
        });
    });
    auto entries = std::make_shared<std::vector<std::string>>();
    auto yes = std::make_shared<bool>(false);
    auto dryRun = std::make_shared<bool>(false);
    auto* rm = maintenance->add_subcommand("remove", "Delete your own autostart entries");
    rm->add_option("ENTRY", *entries, "File names or paths")->required();
    rm->add_flag("--yes", *yes, "Do not ask");
    rm->add_flag("--dry-run", *dryRun, "Only show what would be removed");
    rm->callback([=] {
        run([=] {
            installInterruptHandler();
            return runMaintenanceRemove(*entries, *yes, *dryRun);
        });
    });
}

CLARIMOND_COMMAND(80, "maintenance", registerMaintenance);

}  // namespace clarimond::cli
