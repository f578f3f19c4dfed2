// clarimond similar [PATH...], and clarimond similar clean.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "Cli.h"
#include "clean/CleanPlan.h"
#include "clean/MultipleCleanService.h"
#include "finders/SimilarService.h"
#include "helper/XPCUtil.h"
#include "model/Modules.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "scan/ScanningFramework.h"

namespace clarimond::cli {

namespace {

// Serves both similar and similar clean; the fields below the clean marker are read only by
// runSimilarClean.
struct SimilarOptions {
    std::vector<std::string> paths;
    std::string level;  // when given: the level of this run
    // Kept so levelOf can tell whether --level was given, because an empty level string alone does
    // not show that.
    CLI::Option* levelOption = nullptr;
    bool regular = false;
    bool json = false;
    // clean
    std::string keep = "largest";
    bool allMembers = false;
    bool yes = false;
    bool dryRun = false;
    bool details = false;
};

nlohmann::json pictureJson(const DetailInfo& d, const SimilarOutcome& out) {
    return recordJson(d, [&out](const DetailInfo& r, nlohmann::json& j) {
        // Width and height are added only for pictures whose dimensions are known; others keep the
        // plain record.
        if (auto it = out.dimensions.find(r.url.path()); it != out.dimensions.end()) {
            j["width"] = it->second.width;
            j["height"] = it->second.height;
        }
    });
}

nlohmann::json featureJson(const FeatureInfo& f, const SimilarOutcome& out, int64_t total,
                           bool stopped) {
    nlohmann::json j = cli::featureJson(
        f, total, stopped, [&out](const DetailInfo& d) { return pictureJson(d, out); });
    j["level"] = out.level;
    j["pictures"] = out.pictures;
    nlohmann::json unreadable = nlohmann::json::array();
    // Only problems of kind notDecoded go into unreadable; other problems are left out of the
    // JSON.
    for (const auto& p : out.problems)
        if (p.kind == platform::Problem::Kind::notDecoded)
            unreadable.push_back({{"path", p.path}, {"reason", p.reason}});
    j["unreadable"] = std::move(unreadable);
    return j;
}

// Carries one scan's feature, module, outcome and stop flag from scan to runSimilar or
// runSimilarClean.
struct Scanned {
    FeatureInfoPtr feature;
    ModuleInfoPtr module;
    SimilarOutcome outcome;
    bool stopped = false;
};

// The level of this run: --level (a non-negative integer), else the stored setting, else 5.
// Returns false (after saying why) when --level is not one.
bool levelOf(const SimilarOptions& opt, int64_t& level) {
    const std::string& text = opt.level;
    // Without --level the stored level is used, so a stored setting applies only when the flag is
    // absent.
    if (!opt.levelOption || opt.levelOption->count() == 0) {
        level = loadSimilarityLevel();
        return true;
    }
    int64_t v = -1;
    // The whole text must parse: "7" gives 7; "7x" stops early and is refused; "-3" parses but is
    // below 0; "" and "abc" give an error code.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) {
        fail("--level takes a non-negative integer, not '" + text + "'");
        return false;
    }
    level = v;
    return true;
}

// Scans with a progress line; Ctrl-C stops the scan, which still delivers the groups of the
// pictures hashed by then. Returns the exit code on failure, or -1.
int scan(const SimilarOptions& opt, Scanned& out) {
    // The request is filled in order (level, feature, variant, roots), and the first invalid input
    // returns before anything is scanned.
    SimilarRequest r;
    if (!levelOf(opt, r.level)) return kExitUsage;
    if (!catalogFeature(app::Tool::Similar, out.feature, out.module)) return kExitFailure;
    r.feature = out.feature;
    // --regular picks the Regular variant; its help text says a run without PATH then searches the
    // Desktop.
    r.variant = opt.regular ? SimilarVariant::Regular : SimilarVariant::Pro;
    for (const auto& p : opt.paths) {
        std::error_code ec;
        std::string abs = std::filesystem::absolute(p, ec).lexically_normal().string();
        if (abs.size() > 1 && abs.back() == '/') abs.pop_back();
        // Each root is made absolute and normalised like shred's path; a failed conversion or
        // missing path is a usage error.
        if (ec || !platform::fileExists(abs)) {
            fail(p + ": no such file or folder");
            return kExitUsage;
        }
        r.roots.push_back(abs);
    }
    // The latest snapshot, for the line: pictures per second since hashing began, and how many
    // remain.
    std::mutex mutex;
    // The service's progress callback writes latest and the line lambda reads it; the mutex
    // serialises the two, which may run on different threads.
    SimilarProgress latest;
    std::optional<std::chrono::steady_clock::time_point> hashingSince;
    r.progress = [&](const SimilarProgress& p) {
        std::lock_guard lock(mutex);
        latest = p;
        // The clock starts at the first Hashing snapshot and is never reset.
        if (p.phase == "Hashing" && !hashingSince) hashingSince = std::chrono::steady_clock::now();
    };
    ProgressLine line;
    installInterruptHandler();
    auto done = platform::runBlocking<SimilarOutcome>(
        [&](platform::RunObserver<SimilarOutcome> o) {
            return SimilarService::start(r, std::move(o));
        },
        [&](const platform::Progress&) {
            std::lock_guard lock(mutex);
            std::string text;
            // The rate counts from the first Hashing snapshot: 150 hashed in 30 seconds prints
            // "5.0 pictures/s"; a zero elapsed time prints "0.0".
            if (latest.phase == "Hashing" && hashingSince) {
                double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - *hashingSince)
                        .count();
                char rate[32];
                std::snprintf(rate, sizeof rate, "%.1f",
                              seconds > 0 ? static_cast<double>(latest.hashed) / seconds : 0.0);
                text = "Hashing: " + std::to_string(latest.hashed) + " of " +
                       std::to_string(latest.pictures) + " pictures, " + rate + " pictures/s, " +
                       std::to_string(latest.pictures - latest.hashed) + " remaining  " +
                       escapeForTerminal(latest.currentPath);
            } else if (latest.phase == "Grouping") {
                text = "Grouping " + plural(latest.pictures, "picture", "pictures");
            } else {
                text = "Walking: " + std::to_string(latest.itemsWalked) + " items, " +
                       plural(latest.pictures, "picture", "pictures") + "  " +
                       escapeForTerminal(latest.currentPath);
            }
            line.update(text);
        },
        [] { return interrupted(); });
    line.clear();
    // Results are kept even after a stop; -1 tells the caller to go on, since exit codes are 0 or
    // more.
    out.outcome = std::move(done.results);
    out.stopped = done.stopped;
    return -1;
}

std::string dimensionsText(const SimilarOutcome& out, const std::string& path) {
    auto it = out.dimensions.find(path);
    // Without known dimensions the suffix is empty, so the line ends after the size.
    if (it == out.dimensions.end()) return "";
    return "  " + std::to_string(it->second.width) + " x " + std::to_string(it->second.height);
}

void printGroups(const FeatureInfo& f, const SimilarOutcome& out, bool stopped) {
    for (const auto& c : f.categoryInfo) {
        std::cout << escapeForTerminal(c->title) << ": "
                  << plural(static_cast<int64_t>(c->details.size()), "picture", "pictures") << ", "
                  << formatBytes(c->size) << "\n";
        for (const auto& d : c->details)
            std::cout << "    " << escapeForTerminal(d->url.path()) << "  " << formatBytes(d->size)
                      << dimensionsText(out, d->url.path()) << "\n";
    }
    // The summary gets a "Stopped: " prefix when the scan was interrupted, counting groups against
    // the pictures hashed.
    std::cout << (stopped ? "Stopped: " : "")
              << plural(static_cast<int64_t>(f.categoryInfo.size()), "group", "groups")
              << " of similar pictures (level " << out.level << ") among "
              << plural(out.hashed, "picture", "pictures") << ", " << formatBytes(out.total)
              << ".\n";
}

void reportUnreadable(const SimilarOutcome& out) {
    // Every problem is printed; notDecoded ones get the "not decoded, left out" form and the rest
    // use their own message.
    for (const auto& p : out.problems)
        fail(p.kind == platform::Problem::Kind::notDecoded
                 ? p.path + ": not decoded, left out: " + p.reason
                 : p.message());
}

int runSimilar(const SimilarOptions& opt) {
    Scanned s;
    // A code of 0 or more means scan already failed and reported why.
    if (int rc = scan(opt, s); rc >= 0) return rc;
    if (opt.json) {
        std::cout << jsonText(featureJson(*s.feature, s.outcome, s.outcome.total, s.stopped))
                  << "\n";
    } else {
        reportUnreadable(s.outcome);
        printGroups(*s.feature, s.outcome, s.stopped);
    }
    return kExitOk;
}

int runSimilarClean(const SimilarOptions& opt) {
    Scanned s;
    if (int rc = scan(opt, s); rc >= 0) return rc;
    // A partial scan never feeds a clean, since its groups may lack members not yet hashed.
    if (s.stopped) {
        fail("the scan was interrupted; nothing was deleted");
        return kExitFailure;
    }
    // Any other text maps to Largest; the IsMember check on --keep admits only the three words.
    SimilarKeepRule rule = opt.keep == "newest"  ? SimilarKeepRule::Newest
                           : opt.keep == "first" ? SimilarKeepRule::First
                                                 : SimilarKeepRule::Largest;
    FeatureInfo& f = *s.feature;
    // Ticks the pictures to remove in the feature's groups and returns their count and bytes; the
    // plan below is built from these ticked groups.
    auto [ticked, bytes] = chooseSimilarToRemove(f, rule, s.outcome.dimensions, opt.allMembers);
    CleanPlan plan = MultipleCleanService::plan(f.categoryInfo, s.module->finder,
                                                MultipleCleanService::Entry::SimilarImages);
    if (!opt.json) {
        std::cout << "Similar pictures: " << plural(ticked, "picture", "pictures") << ", "
                  << formatBytes(bytes) << " to remove, "
                  << (opt.allMembers ? std::string("every picture of each group")
                                     : "keeping the " + opt.keep + " of each group")
                  << "\n";
        if (opt.details)
            for (const auto& c : f.categoryInfo) {
                std::cout << "  " << escapeForTerminal(c->title) << "\n";
                for (const auto& d : c->details)
                    std::cout << (d->state == TickState::ticked ? "    remove  " : "    keep    ")
                              << escapeForTerminal(d->url.path())
                              << dimensionsText(s.outcome, d->url.path()) << "\n";
            }
    }
    // finishFinderClean handles the dry run, confirmation and JSON choice; the lambda reports what
    // is left as the sum of the category sizes after the clean.
    return finishFinderClean(
        plan, f, {ticked, bytes, "picture", "pictures", opt.dryRun, opt.yes, opt.json},
        [&](const CleanReport& r) {
            int64_t remaining = 0;
            for (const auto& c : f.categoryInfo) remaining += c->size;
            std::cout << jsonText(cleanJson(plan, r.removed, r.freed, r.leftBehind, opt.dryRun,
                                            featureJson(f, s.outcome, remaining, false)))
                      << "\n";
        });
}

}  // namespace

void registerSimilar(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<SimilarOptions>();
    auto* similar = app.add_subcommand(
        "similar", "Find pictures that look alike (JPEG and PNG; a PATH named clean: ./clean)");
    // The scan options are added to the parent and to clean, each bound to its own SimilarOptions,
    // so values given to one are not seen by the other.
    auto addScanOptions = [](CLI::App* sub, SimilarOptions& o) {
        sub->add_option("PATH", o.paths,
                        "Folders or pictures to search (default: the Pictures folder)");
        o.levelOption =
            sub->add_option("--level", o.level,
                            "Largest difference (of 64) between alike pictures (default: the "
                            "stored SimilarImageLevel, else 5)")
                ->type_name("INT");
        sub->add_flag("--regular", o.regular, "Without PATH, search the Desktop folder");
        sub->add_flag("--json", o.json, "Print one JSON document");
    };
    addScanOptions(similar, *opt);
    // The parent callback does nothing when clean was named, leaving the run to clean's callback.
    similar->callback([opt, run, similar] {
        if (similar->get_subcommands().empty()) run([opt] { return runSimilar(*opt); });
    });

    auto copt = std::make_shared<SimilarOptions>();
    auto* clean = similar->add_subcommand(
        "clean", "Remove every picture but one of each group (or all of them), permanently");
    addScanOptions(clean, *copt);
    clean
        ->add_option("--keep", copt->keep,
                     "Which picture stays: largest (most pixels, then bytes; default), newest, "
                     "first (path order)")
        ->check(CLI::IsMember({"largest", "newest", "first"}));
    clean->add_flag("--all-members", copt->allMembers, "Remove every picture of each group");
    clean->add_flag("--yes,-y", copt->yes, "Do not ask for confirmation");
    clean->add_flag("--dry-run", copt->dryRun, "Show what would be removed; remove nothing");
    clean->add_flag("--details", copt->details,
                    "With the plan, list every picture kept or removed");
    clean->callback([copt, run] { run([copt] { return runSimilarClean(*copt); }); });
}

CLARIMOND_COMMAND(26, "similar", registerSimilar);

}  // namespace clarimond::cli
