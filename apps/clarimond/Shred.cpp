// clarimond shred PATH: overwrites a file, or every file of a folder, through the privileged
// helper, then removes what is left of it.
#include <filesystem>
#include <iostream>
#include <map>

#include "Cli.h"
#include "app/FileTools.h"
#include "filetools/ShredService.h"
#include "helper/XPCUtil.h"
#include "platform/core/FileURL.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"

namespace clarimond::cli {

namespace {

struct Options {
    std::string path;
    bool yes = false;
    bool dryRun = false;
    bool json = false;
};

std::string files(size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

int runShred(const Options& o) {
    // Making the path absolute and lexically normal turns "./a/../b/" into "<cwd>/b/"; the
    // trailing slash is then dropped, except for "/" itself.
    std::string path = std::filesystem::absolute(o.path).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // A null result is reported as missing, using the path as typed.
    auto values = platform::resourceValues(path);
    if (!values) {
        fail(escapeForTerminal(o.path) + ": no such file or folder");
        return kExitFailure;
    }
    // A symbolic link is refused before the controller is built, so nothing is chosen or measured.
    if (values->isSymbolicLink) {
        fail(escapeForTerminal(path) + ": " + readable(ShredController::kLinkRefused));
        return kExitFailure;
    }
    installInterruptHandler();

    // The view callbacks share this state through a shared_ptr; finished sets done, which the wait
    // below polls.
    struct State {
        bool done = false;
        bool result = false;
        std::string failure;
        platform::PlistValue::Dict answer;
        size_t handled = 0;
    };
    auto state = std::make_shared<State>();
    ProgressLine line;
    size_t total = 0;
    ShredController::View view;
    view.show = [state](const std::string& message, bool failure) {
        // Only failure messages are kept, and a later one replaces an earlier one.
        if (failure) state->failure = message;
    };
    view.confirm = [&o](const std::string& question) {
        return o.yes || confirm(readable(question));
    };
    // Counts every processed path and redraws, for example, "3 of 10 shredded  /path"; total is
    // captured by reference because it is set only after foldersFor below.
    view.processed = [state, &line, &total](const std::string& p, int64_t) {
        ++state->handled;
        line.update(std::to_string(state->handled) + " of " + std::to_string(total) +
                    " shredded  " + escapeForTerminal(p));
    };
    view.finished = [state](bool result, const platform::PlistValue::Dict& folders) {
        state->done = true;
        state->result = result;
        state->answer = folders;
    };
    auto controller = std::make_shared<ShredController>(view);
    auto url = platform::FileURL::fromPath(path, values->isDirectory);
    // choose must come before deleteSize and shred, which act on the chosen URL.
    controller->choose(url);
    const int64_t chosenSize = controller->deleteSize();
    auto folders = ShredController::foldersFor(url);
    total = folders.size();
    // Sizes as they were: the helper leaves nothing to measure.
    const app::ShredMeasure measured = app::measureShred(path);
    // operator[] is used for lookups below, so a listed path missing from the measurement shows as
    // size 0.
    std::map<std::string, int64_t> sizes(measured.files.begin(), measured.files.end());

    // withStatus adds each entry's shredded flag from helperEntryDone; the dry run lists without
    // it.
    auto listJson = [&](const platform::PlistValue::Dict& list, bool withStatus) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& [p, v] : list) {
            nlohmann::json f = {{"path", p}, {"size", sizes[p]}};
            if (withStatus) f["shredded"] = helperEntryDone(v);
            a.push_back(std::move(f));
        }
        return a;
    };
    // A JSON dry run returns here; a text dry run returns after printing the listing below.
    if (o.dryRun) {
        if (o.json) {
            std::cout << jsonText({{"path", path},
                                   {"size", chosenSize},
                                   {"files", listJson(folders, false)},
                                   {"dryRun", true}})
                      << "\n";
            return kExitOk;
        }
    }
    if (!o.json) {
        std::cout << "Shred " << escapeForTerminal(path) << ": " << files(folders.size()) << ", "
                  << formatBytes(chosenSize) << "\n";
        for (const auto& [p, _] : folders)
            std::cout << "  " << formatBytes(sizes[p]) << "\t" << escapeForTerminal(p) << "\n";
        if (o.dryRun) {
            std::cout << "Dry run: nothing was shredded.\n";
            return kExitOk;
        }
        std::cout << readable(ShredController::kDescription) << "\n";
    }
    // false means either a failure reported through show or a declined confirmation; a recorded
    // failure message decides which is reported.
    if (!controller->shred()) {
        if (!state->failure.empty()) {
            fail(escapeForTerminal(readable(state->failure)));
            return kExitFailure;
        }
        fail("not confirmed (use --yes to shred without asking); nothing was shredded");
        return kExitFailure;
    }
    if (!o.json) std::cout << readable(ShredController::kInProgress) << std::endl;
    // Waits on the main queue until finished sets done, for at most 24 hours.
    platform::MainQueue::shared().runUntil([&] { return state->done; }, std::chrono::hours(24));
    line.clear();
    // The helper connection is closed and on-demand helpers are stopped before the result is
    // printed.
    XPCUtil::shared().quitXPC();
    platform::stopHelpersStartedOnDemand();

    size_t shredded = 0;
    // Counts the entries whose value helperEntryDone accepts.
    for (const auto& [p, v] : state->answer)
        if (helperEntryDone(v)) ++shredded;
    if (o.json) {
        nlohmann::json j = {{"path", path},
                            {"size", chosenSize},
                            {"files", listJson(state->answer, true)},
                            {"result", state->result},
                            {"dryRun", false}};
        if (!state->failure.empty()) j["message"] = state->failure;
        std::cout << jsonText(j) << "\n";
        // The JSON carries per-entry status, and the exit code follows the overall result alone.
        return state->result ? kExitOk : kExitFailure;
    }
    if (state->result) {
        std::cout << readable(ShredController::kSuccess) << ": " << files(shredded)
                  << " overwritten and " << escapeForTerminal(path) << " removed.\n";
        return kExitOk;
    }
    fail(escapeForTerminal(readable(state->failure)));
    // On failure, each entry not marked done is named; the summary line is added only if the
    // helper returned any entries.
    for (const auto& [p, v] : state->answer)
        if (!helperEntryDone(v)) fail("not shredded: " + p);
    if (!state->answer.empty())
        fail(files(shredded) + " of " + std::to_string(state->answer.size()) +
             " overwritten and removed; " + path +
             " is left in place (the helper's log gives the reasons)");
    return kExitFailure;
}

}  // namespace

void registerShred(CLI::App& app, const Runner& run) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand(
        "shred", "Overwrite a file, or every file of a folder, then remove it, for good");
    sub->add_option("PATH", o->path, "The file or folder")->required();
    sub->add_flag("--yes,-y", o->yes, "Do not ask for confirmation");
    sub->add_flag("--dry-run", o->dryRun, "Show what would be shredded; touch nothing");
    sub->add_flag("--json", o->json, "Print one JSON document");
    sub->callback([o, run] { run([o] { return runShred(*o); }); });
}

CLARIMOND_COMMAND(72, "shred", registerShred);

}  // namespace clarimond::cli
