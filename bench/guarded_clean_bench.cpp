// The cost of the guarded removal: a junk clean of 200,000 entries (files directly in a
// cache location), each compared with what the scan saw right before it goes, against the same
// clean without that comparison. Goal: under 10 % more wall time.
//   build/bench/guarded_clean_bench [--benchmark_repetitions=3]
// Each iteration makes the tree anew (not timed), scans it (not timed) and cleans it (timed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "JunkBenchCatalog.h"
#include "clean/CleanPlan.h"
#include "model/Modules.h"
#include "platform/formats/Plist.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "scan/JunkScanRun.h"

using namespace clarimond;
namespace fs = std::filesystem;

namespace {

// The number of files the tree holds; the plan must list exactly this many entries and the clean
// must remove exactly this many, or the run is marked as an error.
constexpr int kEntries = 200000;

// Wipes and recreates the caches folder, then creates files f0 to f199999 with four bytes each,
// opened through openat relative to one directory descriptor. A file that fails to open is skipped
// without notice; the count checks in BM_JunkClean report the shortfall.
void makeTree(const std::string& caches) {
    fs::remove_all(caches);
    fs::create_directories(caches);
    int dir = ::open(caches.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kEntries; ++i) {
        int f = ::openat(dir, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        if (f >= 0) {
            (void)!::write(f, "data", 4);
            ::close(f);
        }
    }
    ::close(dir);
}

// Argument 0 runs the unguarded clean and 1 the guarded one. The layout is rooted in a temporary
// folder for user "bench" and made current, so the catalog and the scan resolve the caches folder
// inside that root.
void BM_JunkClean(benchmark::State& state) {
    bool guarded = state.range(0) != 0;
    std::string root = fs::temp_directory_path() / "clarimond-guarded-bench";
    std::string caches = root + "/Users/bench/Library/Caches";
    auto layout = platform::Layout::macOS(root, "bench");
    platform::Layout::setCurrent(layout);
    for (auto _ : state) {
        // The tree, the scan and the plan are built with the clock stopped, so only the clean is
        // measured.
        state.PauseTiming();
        makeTree(caches);
        auto modules = bench::catalog(layout);
        std::optional<platform::Completion<JunkScanResult>> scanned;
        platform::RunObserver<JunkScanResult> scanObs;
        scanObs.done = [&](platform::Completion<JunkScanResult> c) { scanned = std::move(c); };
        auto scan = startJunkScan({modules, 0}, scanObs);
        // Pumps the main queue until the scan's done callback has stored its result, or until 600
        // seconds pass.
        platform::MainQueue::shared().runUntil([&] { return scanned.has_value(); },
                                               std::chrono::seconds(600));
        FeatureInfoPtr feature = scanned->results.feature;
        tickCategories(*feature, {});
        // For the unguarded case, each detail drops the identity the scan recorded, so the clean
        // has nothing to compare against.
        if (!guarded)
            for (const auto& c : feature->categoryInfo)
                for (const auto& d : c->details) d->identity.reset();
        CleanPlan plan = CleanPlan::fromTicked(feature->categoryInfo, 1);
        // This only marks the run as an error; the loop still goes on to the clean.
        if (plan.count() != kEntries) state.SkipWithError("the scan did not list every entry");
        state.ResumeTiming();
        std::optional<platform::Completion<CleanReport>> done;
        platform::RunObserver<CleanReport> obs;
        obs.done = [&](platform::Completion<CleanReport> c) { done = std::move(c); };
        auto clean = startClean(plan, feature->categoryInfo, obs);
        platform::MainQueue::shared().runUntil([&] { return done.has_value(); },
                                               std::chrono::seconds(600));
        // The removal check runs with the clock stopped, so it does not count toward the clean's
        // time.
        state.PauseTiming();
        if (!done || done->results.removed != kEntries)
            state.SkipWithError("the clean did not remove every entry");
        state.ResumeTiming();
    }
    // Runs once, after every iteration, and removes the whole temporary root.
    fs::remove_all(root);
}
// Two runs, guarded=0 and guarded=1, with three timed cleans each, reported in milliseconds.
BENCHMARK(BM_JunkClean)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("guarded")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
