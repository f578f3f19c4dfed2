// Time from cancel() to the completion of a junk scan over a 200,000-file tree, cancelled while
// its folders are being sized. Goal: well under 200 ms.
//   build/bench/cancel_latency_bench [--benchmark_repetitions=5]
// TREE=/path reuses a tree made earlier (it must hold Library/Caches under Users/bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "JunkBenchCatalog.h"
#include "model/Modules.h"
#include "platform/formats/Plist.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "scan/JunkScanRun.h"

using namespace clarimond;
namespace fs = std::filesystem;

namespace {

std::string makeTree() {
    if (const char* t = std::getenv("TREE")) return t;
    std::string root = fs::temp_directory_path() / "clarimond-cancel-bench";
    std::string caches = root + "/Users/bench/Library/Caches";
    if (fs::exists(caches + "/done")) return root;
    for (int app = 0; app < 20; ++app)
        for (int d = 0; d < 100; ++d) {
            std::string dir = caches + "/app" + std::to_string(app) + "/d" + std::to_string(d);
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f) std::ofstream(dir + "/f" + std::to_string(f)) << "data";
        }
    std::ofstream(caches + "/done") << "";
    return root;
}

void BM_CancelToCompletion(benchmark::State& state) {
    std::string root = makeTree();
    auto layout = platform::Layout::macOS(root, "bench");
    platform::Layout::setCurrent(layout);
    auto modules = bench::catalog(layout);
    for (auto _ : state) {
        std::optional<platform::Completion<JunkScanResult>> done;
        platform::RunObserver<JunkScanResult> obs;
        obs.done = [&](platform::Completion<JunkScanResult> c) { done = std::move(c); };
        auto handle = startJunkScan({modules, 0}, obs);
        // Let the sizing get going (the tree is warm in the page cache after the first run).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto t0 = std::chrono::steady_clock::now();
        handle->cancel();
        platform::MainQueue::shared().runUntil([&] { return done.has_value(); },
                                               std::chrono::seconds(60));
        auto dt = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(std::chrono::duration<double>(dt).count());
        if (!done || !done->stopped)
            state.SkipWithError("the scan ended without honouring the cancel");
    }
}
BENCHMARK(BM_CancelToCompletion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
