// clarimond privacy scan / clean: browser traces of Chrome, Firefox and Safari.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "Cli.h"
#include "app/LocalizationServices.h"
#include "platform/fs/OutsidePath.h"
#include "platform/run/Dispatch.h"
#include "privacy/PrivacyService.h"

namespace clarimond::cli {

namespace {

struct ScanOptions {
    bool details = false;
    bool json = false;
};

struct CleanOptions {
    std::vector<std::string> browsers;
    std::vector<std::string> kinds;
    std::string match;
    bool yes = false;
    bool dryRun = false;
    bool details = false;
    bool json = false;
};

// Each byte is cast to `unsigned char` before `tolower`, since passing a negative `char` is
// undefined; bytes outside ASCII pass through unchanged in the default locale.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Short names for the kinds, for the command line.
const std::array<const char*, kPrivacyKindCount> kKindSlugs = {
    "visits",  "downloads", "downloaded-files", "searches",
    "cookies", "logins",    "autofill",         "local-storage",
};

// The kind a --kind value names (its slug or its full name, any case); -1 when none.
int kindIndex(const std::string& text) {
    // A value matches by position: "COOKIES" lowers to "cookies", the fifth slug, and returns 4.
    // This works only while `kKindSlugs` stays in the same order as `kPrivacyKindNames`.
    std::string t = lower(text);
    for (int k = 0; k < kPrivacyKindCount; ++k)
        if (t == kKindSlugs[static_cast<size_t>(k)] ||
            t == lower(kPrivacyKindNames[static_cast<size_t>(k)]))
            return k;
    return -1;
}

// The shape of junk scan --json's details, with each record's identifier and, where its
// store names one, its web address.
nlohmann::json detailJson(const DetailInfo& d) {
    return recordJson(d, [](const DetailInfo& r, nlohmann::json& j) {
        // "id" is always present and is null when the record has none; "address" is left out when
        // there is none.
        j["id"] = r.id() ? nlohmann::json(*r.id()) : nlohmann::json(nullptr);
        if (const auto& address = r.address()) j["address"] = *address;
    });
}

// The browsers as one scan, in the shape every scan prints.
nlohmann::json scanJson(const std::vector<CategoryInfoPtr>& categories, int64_t total,
                        bool stopped) {
    // Total and stopped are passed in, so the same shape serves both `privacy scan --json` and the
    // "remaining" part of the clean report.
    return {{"title", "Privacy"},
            {"categories", categoriesJson(categories, detailJson)},
            {"total", total},
            {"stopped", stopped}};
}

// The reason shown beside a record that is never removed.
std::string outsideNote(const DetailInfo& record) {
    // A record that can be removed gets no note.
    if (record.canModify) return {};
    return "  (" + app::localized(platform::kOutsideScannedTree) + ")";
}

void warnRunning(const PrivacyService& service,
                 const std::vector<CategoryInfoPtr>* only = nullptr) {
    // With `only`, a running browser is warned about only if one of the given categories has its
    // name as title; without it, every running browser is.
    for (const auto& browser : service.runningBrowsers()) {
        if (only && std::none_of(only->begin(), only->end(),
                                 [&](const auto& c) { return c->title == browser; }))
            continue;
        fail("warning: " + browser +
             " is running; its databases may be locked. Quit it for a complete clean.");
    }
}

void drawProgress(ProgressLine& line, const platform::Progress& p, const char* doing) {
    char pct[16];
    // The fraction is clamped at zero and truncated: 0.425 becomes 42 and prints " 42%", padded to
    // three digits.
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(std::max(0.0, p.fraction) * 100));
    line.update(std::string(pct) + " " + doing + (p.path.empty() ? "" : " " + p.path));
}

// Runs the scan, drawing a progress line; Ctrl-C stops it.
platform::Completion<PrivacyScanResult> scanWithProgress(const PrivacyService& service) {
    ProgressLine line;
    // The scan starts through the observer; progress redraws the line, and `interrupted()` is
    // polled to stop it on Ctrl-C.
    auto c = platform::runBlocking<PrivacyScanResult>(
        [&](platform::RunObserver<PrivacyScanResult> o) { return service.startScan(std::move(o)); },
        [&](const platform::Progress& p) { drawProgress(line, p, "reading"); },
        [] { return interrupted(); });
    // The progress line is cleared before any result is printed, so the two do not share a line.
    line.clear();
    return c;
}

int runScan(const ScanOptions& opt) {
    // The handler must be in place before the scan, or `interrupted()` could not report Ctrl-C
    // during it.
    installInterruptHandler();
    PrivacyService service;
    warnRunning(service);
    auto scanned = scanWithProgress(service);
    const auto& result = scanned.results;
    // Problems go through `fail` even in JSON mode, and are repeated in the document's "messages".
    for (const auto& p : result.problems) fail(p.message());
    if (opt.json) {
        nlohmann::json j = scanJson(result.categories, result.total, scanned.stopped);
        j["messages"] = nlohmann::json::array();
        for (const auto& p : result.problems) j["messages"].push_back(p.message());
        std::cout << jsonText(j) << "\n";
        // A stopped scan still exits OK; the "stopped" field carries it.
        return kExitOk;
    }
    if (result.categories.empty()) std::cout << "No browser data found.\n";
    int64_t records = 0;
    for (const auto& c : result.categories) {
        int64_t n = 0;
        // A browser's record count is the sum over its kinds: 120 visits and 30 cookies give 150
        // records.
        for (const auto& d : c->details) n += static_cast<int64_t>(d->children.size());
        records += n;
        std::cout << escapeForTerminal(c->title) << ": " << formatBytes(c->size) << " in "
                  << plural(n, "record", "records") << "\n";
        for (const auto& d : c->details) {
            std::cout << "  " << escapeForTerminal(readable(d->title)) << ": "
                      << plural(static_cast<int64_t>(d->children.size()), "record", "records")
                      << ", " << formatBytes(d->size) << "\n";
            if (!opt.details) continue;
            for (const auto& r : d->children)
                std::cout << "    " << isoDate(r->date) << "  " << escapeForTerminal(r->title)
                          << outsideNote(*r) << "\n";
        }
    }
    // Counts and bytes cover only what was read; "Stopped: " marks an interrupted scan.
    std::cout << (scanned.stopped ? "Stopped: " : "") << plural(records, "record", "records")
              << ", " << formatBytes(result.total) << " of browser traces. Nothing was removed.\n";
    return kExitOk;
}

// Ticks what the options choose: whole kinds, or with --match only the matching records.
// Without --kind, the kinds that hold the user's own things (downloaded files, saved logins)
// stay unticked. A record that is never removed is never ticked.
void select(const std::vector<CategoryInfoPtr>& categories, const CleanOptions& opt,
            const std::vector<int>& kinds) {
    for (const auto& c : categories) {
        // No `--browser` means every browser; names are compared ignoring case.
        bool browserChosen =
            opt.browsers.empty() ||
            std::any_of(opt.browsers.begin(), opt.browsers.end(),
                        [&](const std::string& b) { return lower(b) == lower(c->title); });
        for (size_t k = 0; k < c->details.size(); ++k) {
            auto& d = c->details[k];
            const int kind = static_cast<int>(k);
            // A detail's position is taken as its kind index. Without `--kind`, every kind but the
            // named-only ones is chosen; with it, only the listed indexes are.
            bool chosen = browserChosen && (kinds.empty() ? !isNamedOnlyKind(kind)
                                                          : std::find(kinds.begin(), kinds.end(),
                                                                      kind) != kinds.end());
            int64_t ticked = 0;
            for (auto& r : d->children) {
                // `--match` is a case-insensitive substring test: "github" ticks "GitHub - Home".
                // Records that cannot be modified are never ticked.
                bool tick = chosen && r->canModify &&
                            (opt.match.empty() ||
                             lower(r->title).find(lower(opt.match)) != std::string::npos);
                r->state = tickedIf(tick);
                ticked += tick;
            }
            // A whole kind is cleaned as a whole; matched records one by one, so nothing
            // but what matched is touched.
            bool all = ticked == static_cast<int64_t>(d->children.size());
            // Ten records all ticked without `--match` give `ticked`; the same ten under `--match`
            // give `partlyTicked`, so they are cleaned one by one; none gives `unticked`.
            d->state = ticked == 0                ? TickState::unticked
                       : opt.match.empty() && all ? TickState::ticked
                                                  : TickState::partlyTicked;
        }
        // The browser's state follows from its kinds' states.
        c->state = derivedState(c->details);
    }
}

int runClean(const CleanOptions& opt) {
    installInterruptHandler();
    std::vector<int> kinds;
    // Kinds and browsers are checked before the scan, so a typo fails at once without reading any
    // browser data.
    for (const auto& k : opt.kinds) {
        int index = kindIndex(k);
        if (index < 0) {
            std::string known;
            for (const auto* s : kKindSlugs) known += std::string(" ") + s;
            fail("unknown kind \"" + k + "\"; kinds:" + known);
            return kExitUsage;
        }
        kinds.push_back(index);
    }
    for (const auto& b : opt.browsers) {
        std::string l = lower(b);
        if (l != "chrome" && l != "firefox" && l != "safari") {
            fail("unknown browser \"" + b + "\"; browsers: chrome firefox safari");
            return kExitUsage;
        }
    }
    PrivacyService service;
    auto scanned = scanWithProgress(service);
    // A partial scan would give a partial plan, so an interrupted scan cleans nothing.
    if (scanned.stopped) {
        fail("the scan was interrupted; nothing was removed");
        return kExitFailure;
    }
    auto& scan = scanned.results;
    for (const auto& p : scan.problems) fail(p.message());
    // Naming a browser that has no data only warns; the run goes on with the others.
    for (const auto& b : opt.browsers)
        if (std::none_of(scan.categories.begin(), scan.categories.end(),
                         [&](const auto& c) { return lower(c->title) == lower(b); }))
            fail("no " + b + " data found");
    select(scan.categories, opt, kinds);
    // The plan is built only from the tick states `select` just set.
    auto plan = PrivacyPlan::fromTicked(scan.categories);
    const int64_t planned = plan.count(), plannedBytes = plan.bytes();
    if (!opt.json) {
        std::cout << plural(planned, "record", "records") << ", " << formatBytes(plannedBytes)
                  << " to remove\n";
        for (const auto& k : plan.kinds) {
            std::cout << "  " << escapeForTerminal(k.browser) << " " << readable(k.kindTitle)
                      << ": " << plural(k.count, "record", "records") << ", "
                      << formatBytes(k.bytes) << "\n";
            // With `--details`, each entry shows its size and its path, or its title when it has
            // no path; with only `--match`, the matched titles are listed.
            if (opt.details) {
                for (const auto& e : k.entries)
                    std::cout << "    " << formatBytes(e.size) << "\t"
                              << escapeForTerminal(e.path.empty() ? e.title : e.path) << "\n";
            } else if (!opt.match.empty()) {
                for (const auto& t : k.titles) std::cout << "    " << escapeForTerminal(t) << "\n";
            }
            for (const auto& t : k.outside)
                std::cout << "    " << escapeForTerminal(t) << "  ("
                          << app::localized(platform::kOutsideScannedTree) << ")\n";
        }
        // Shown only without `--kind`: named-only kinds that hold records and were left alone,
        // each title once even when several browsers have it.
        if (kinds.empty()) {
            std::vector<std::string> left;
            for (const auto& c : scan.categories)
                for (const auto& d : c->details)
                    if (isNamedOnlyKind(static_cast<int>(d->findex)) && !d->children.empty() &&
                        std::find(left.begin(), left.end(), d->title) == left.end())
                        left.push_back(d->title);
            if (!left.empty()) {
                std::cout << "Left unless named:";
                for (size_t i = 0; i < left.size(); ++i)
                    std::cout << (i ? ", " : " ") << readable(left[i]);
                std::cout << " (your downloaded documents and saved passwords; --kind "
                             "downloaded-files, --kind logins)\n";
            }
        }
    }
    // Only browsers the plan touches are warned about; a running browser with nothing planned is
    // not mentioned.
    std::vector<CategoryInfoPtr> touched;
    for (const auto& c : scan.categories)
        for (const auto& b : plan.browsers())
            if (c->title == b) touched.push_back(c);
    warnRunning(service, &touched);
    // The plan record by record (never through the helper: the stores are the user's), and
    // kind by kind.
    auto planJson = [&] {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& k : plan.kinds)
            for (const auto& e : k.entries) {
                nlohmann::json entry = {{"browser", k.browser},
                                        {"kind", k.kindTitle},
                                        {"title", e.title},
                                        {"size", e.size},
                                        {"viaHelper", false}};
                // "path" is added only for entries that have one.
                if (!e.path.empty()) entry["path"] = e.path;
                out.push_back(std::move(entry));
            }
        return out;
    };
    auto planKindsJson = [&] {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& k : plan.kinds)
            out.push_back({{"browser", k.browser},
                           {"kind", k.kindTitle},
                           {"whole", k.whole},
                           {"count", k.count},
                           {"bytes", k.bytes},
                           {"outside", k.outside}});
        return out;
    };
    auto report = [&](int64_t removed, int64_t bytes, const std::vector<std::string>& messages,
                      bool dryRun) {
        // "remaining" totals each category's size as it stands when the report is built.
        int64_t remaining = 0;
        for (const auto& c : scan.categories) remaining += c->size;
        return nlohmann::json{{"plan", planJson()},
                              {"planKinds", planKindsJson()},
                              {"removed", removed},
                              {"freed", bytes},
                              {"bytes", bytes},
                              {"messages", messages},
                              {"leftBehind", nlohmann::json::array()},
                              {"remaining", scanJson(scan.categories, remaining, false)},
                              {"dryRun", dryRun}};
    };
    // A dry run or an empty plan removes nothing; the JSON then reports zero removed and freed.
    if (opt.dryRun || planned == 0) {
        if (opt.json)
            std::cout << jsonText(report(0, 0, {}, opt.dryRun)) << "\n";
        else
            std::cout << (planned == 0 ? "Nothing to clean." : "Dry run: nothing was removed.")
                      << "\n";
        // Records a locked database kept from the scan were not cleaned either.
        return opt.dryRun || scan.problems.empty() ? kExitOk : kExitFailure;
    }
    // The prompt is skipped only by `--yes`; `--json` alone still asks.
    if (!opt.yes && !confirm("Permanently remove " + plural(planned, "record", "records") + " (" +
                             formatBytes(plannedBytes) + ")?")) {
        fail("not confirmed (use --yes to clean without asking); nothing was removed");
        return kExitFailure;
    }
    // Ctrl-C ends the clean after the kind in hand: a kind is never left half done.
    ProgressLine line;
    auto cleaned = platform::runBlocking<PrivacyTally>(
        [&](platform::RunObserver<PrivacyTally> o) {
            // The clean works from the tick states left on `scan.categories` by `select`.
            return service.startClean(scan.categories, std::move(o));
        },
        [&](const platform::Progress& p) { drawProgress(line, p, "removing"); },
        [] { return interrupted(); });
    line.clear();
    const PrivacyTally& tally = cleaned.results;
    if (opt.json) {
        std::cout << jsonText(report(tally.count, tally.bytes, tally.messages, false)) << "\n";
    } else {
        for (const auto& m : tally.messages) fail(m);
        std::cout << "Removed " << plural(tally.count, "record", "records") << ", "
                  << formatBytes(tally.bytes) << ".\n";
    }
    // Whatever was removed before the interrupt is still reported above.
    if (cleaned.stopped) fail("interrupted; the rest was left in place");
    // Success needs a clean scan, no clean messages and every planned record removed: planned 200
    // and removed 198 exits with failure.
    bool complete = scan.problems.empty() && tally.messages.empty() && tally.count == planned;
    return complete ? kExitOk : kExitFailure;
}

}  // namespace

void registerPrivacy(CLI::App& app, const Runner& run) {
    auto* privacy = app.add_subcommand("privacy", "Browser traces: history, cookies, logins, ...");
    // Exactly one of `scan` or `clean` must follow `privacy`.
    privacy->require_subcommand(1);

    // Each subcommand's options live in a `shared_ptr` captured by its callback, so they outlive
    // registration.
    auto sopt = std::make_shared<ScanOptions>();
    auto* scan = privacy->add_subcommand("scan", "List each browser's traces; remove nothing");
    scan->add_flag("--details", sopt->details, "List every record's date and title");
    scan->add_flag("--json", sopt->json, "Print one JSON document");
    scan->callback([sopt, run] { run([sopt] { return runScan(*sopt); }); });

    auto copt = std::make_shared<CleanOptions>();
    auto* clean = privacy->add_subcommand("clean", "Remove browser traces, permanently");
    clean->add_option("--browser", copt->browsers, "Only this browser: chrome, firefox or safari");
    // Each value is matched by `kindIndex`, so full kind names in any case work too.
    clean->add_option("--kind", copt->kinds,
                      "Only these kinds: visits downloads downloaded-files searches cookies "
                      "logins autofill local-storage (without it, every kind but "
                      "downloaded-files and logins)");
    clean->add_option("--match", copt->match,
                      "Only records whose title contains this text (any case)");
    clean->add_flag("--yes,-y", copt->yes, "Do not ask for confirmation");
    clean->add_flag("--dry-run", copt->dryRun, "Show what would be removed; remove nothing");
    clean->add_flag("--details", copt->details, "List every record and file of the plan");
    clean->add_flag("--json", copt->json, "Print one JSON document");
    clean->callback([copt, run] { run([copt] { return runClean(*copt); }); });
}

CLARIMOND_COMMAND(45, "privacy", registerPrivacy);

}  // namespace clarimond::cli
