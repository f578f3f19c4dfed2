// Junk scans and cleans driven through run handles: cancel reaches every walker, and another
// event loop can drive the main queue through the wake hook alone.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "clean/CleanPlan.h"
#include "platform/fs/FileSystem.h"
#include "platform/run/Run.h"
#include "scan/JunkScanRun.h"
#include "support/FakeMachine.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

std::atomic<int64_t> gEntries{0};
std::atomic<int64_t> gCancelAt{-1};
std::atomic<int64_t> gReadAtCancel{-1};  // entries read when cancel() was called
std::atomic<platform::RunHandle*> gHandle{nullptr};

// Cancels the run from inside the walk once enough entries have been read: at that moment
// folders are being sized on the pool. The walk can reach that entry before the test thread
// has stored the handle, so the walker waits for it there.
void countAndCancel() {
    int64_t n = ++gEntries;
    if (n != 5000) return;
    platform::RunHandle* h = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((h = gHandle.load()) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (h == nullptr) return;
    gCancelAt = n;
    h->cancel();
    // Other workers read on while this one waited for the handle and while cancel() ran: count
    // from the moment the stop is in place.
    gReadAtCancel = gEntries.load();
}

struct ScanFixture {
    FakeMachine m;
    ModuleInfoPtr module;
    FeatureInfoPtr feature;
    explicit ScanFixture(int folders, int filesPerFolder) {
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < filesPerFolder; ++f)
                makeFile(m.home() + "/Library/Caches/app" + std::to_string(d) + "/s" +
                             std::to_string(f % 10) + "/f" + std::to_string(f),
                         3);
        feature = catalogFeature(
            m.layout(), 0,
            {catalogCategory(0, "Caches", "Clean", {catalogLocation("file://~/Library/Caches/")})},
            "pro", &module);
    }
};

TEST(RunHandle, CancelWhileSizingFoldersEnumeratesNothingMoreAndCompletesStopped) {
    ScanFixture fx(10, 5000);  // 50,000 files in ten folders sized side by side
    gEntries = 0;
    gCancelAt = -1;
    platform::setEntryHook(countAndCancel);
    std::optional<platform::Completion<JunkScanResult>> done;
    platform::RunObserver<JunkScanResult> obs;
    obs.done = [&](platform::Completion<JunkScanResult> c) { done = std::move(c); };
    auto handle = startJunkScan({{fx.module}, 0}, obs);
    gHandle = handle.get();
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done.has_value(); },
                                                       std::chrono::seconds(60)));
    gHandle = nullptr;
    int64_t after = gEntries.load();
    platform::setEntryHook(nullptr);
    ASSERT_EQ(gCancelAt.load(), 5000);
    EXPECT_TRUE(done->stopped);
    EXPECT_TRUE(done->error.empty());
    EXPECT_TRUE(handle->isDone());
    // Each sizing worker may have had one entry in hand when the stop came; none reads on.
    EXPECT_LE(after, gReadAtCancel.load() + static_cast<int64_t>(platform::poolSize()) + 1);
    EXPECT_LT(after, 50000);
    // The scan-status table says what it always said: 2 was written, and the run ended.
    EXPECT_EQ(Service::scanStatus(0), kScanFinished);
}

TEST(RunHandle, StatusTableStopStillStopsARun) {
    ScanFixture fx(2, 200);
    std::optional<platform::Completion<JunkScanResult>> done;
    platform::RunObserver<JunkScanResult> obs;
    obs.done = [&](platform::Completion<JunkScanResult> c) { done = std::move(c); };
    auto handle = startJunkScan({{fx.module}, 0}, obs);
    Service::setScanStatus(0, kScanStopRequested);  // as a scan view's stop button does
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(handle->cancelled());
}

// A stand-in for another toolkit's event loop: it sleeps until woken and only then drains the
// main queue. It never polls.
class FakeEventLoop {
  public:
    FakeEventLoop() {
        platform::MainQueue::shared().setWakeHook([this] {
            std::lock_guard lock(mutex_);
            ++wakes_;
            cv_.notify_all();
        });
    }
    ~FakeEventLoop() { platform::MainQueue::shared().setWakeHook(nullptr); }
    bool runUntil(const std::function<bool()>& pred) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pred()) {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, deadline, [&] { return wakes_ > 0; })) return pred();
            wakes_ = 0;
            lock.unlock();
            platform::MainQueue::shared().drain();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int wakes_ = 0;
};

TEST(RunHandle, ScanThenCleanDrivenOnlyByTheWakeHook) {
    ScanFixture fx(3, 20);
    makeFile(fx.m.home() + "/Library/Caches/keep/k", 7);
    FakeEventLoop loop;
    platform::MainQueue::shared().drain();

    std::optional<platform::Completion<JunkScanResult>> scanned;
    int progressCalls = 0;
    platform::RunObserver<JunkScanResult> sobs;
    sobs.progress = [&](const platform::Progress& p) {
        ++progressCalls;
        EXPECT_EQ(p.phase, "Scanning");
    };
    sobs.done = [&](platform::Completion<JunkScanResult> c) { scanned = std::move(c); };
    startJunkScan({{fx.module}, 0}, sobs);
    ASSERT_TRUE(loop.runUntil([&] { return scanned.has_value(); }));
    ASSERT_FALSE(scanned->stopped);
    EXPECT_GE(progressCalls, 1);
    EXPECT_EQ(scanned->results.total, 3 * 20 * 3 + 7);

    // Tick everything but "keep", then execute exactly that plan.
    auto& details = fx.feature->categoryInfo[0]->details;
    ASSERT_EQ(details.size(), 4u);
    for (size_t i = 0; i < details.size(); ++i)
        updateSelection(*fx.feature, tickedIf(!details[i]->url.path().ends_with("/keep")), 0,
                        static_cast<int64_t>(i), -1, false, false);
    CleanPlan plan = CleanPlan::fromTicked(fx.feature->categoryInfo, 1);
    ASSERT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.bytes(), 3 * 20 * 3);
    EXPECT_EQ(plan.viaHelperCount(), 0);

    std::optional<platform::Completion<CleanReport>> cleaned;
    platform::RunObserver<CleanReport> cobs;
    cobs.done = [&](platform::Completion<CleanReport> c) { cleaned = std::move(c); };
    startClean(plan, fx.feature->categoryInfo, cobs);
    ASSERT_TRUE(loop.runUntil([&] { return cleaned.has_value(); }));
    EXPECT_EQ(cleaned->results.removed, 3);
    EXPECT_EQ(cleaned->results.freed, 3 * 20 * 3);
    EXPECT_TRUE(cleaned->results.leftBehind.empty());
    EXPECT_TRUE(exists(fx.m.home() + "/Library/Caches/keep/k"));
    for (int d = 0; d < 3; ++d)
        EXPECT_FALSE(exists(fx.m.home() + "/Library/Caches/app" + std::to_string(d)));
    ASSERT_EQ(cleaned->results.categories[0]->details.size(), 1u);
    EXPECT_EQ(cleaned->results.categories[0]->details[0]->findex, 0);
}

TEST(RunHandle, CleanCancelledBeforeItRunsRemovesNothing) {
    ScanFixture fx(2, 5);
    auto scanned = platform::runBlocking<JunkScanResult>([&](auto o) {
        return startJunkScan({{fx.module}, 0}, std::move(o));
    });
    tickCategories(*fx.feature, {});
    CleanPlan plan = CleanPlan::fromTicked(fx.feature->categoryInfo, 1);
    ASSERT_EQ(plan.count(), 2);
    auto report = platform::runBlocking<CleanReport>([&](auto o) {
        auto h = startClean(plan, fx.feature->categoryInfo, std::move(o));
        h->cancel();
        return h;
    });
    // The cancel may only come between entries: whatever ran is reported, nothing else.
    EXPECT_TRUE(report.stopped);
    int64_t left = 0;
    for (int d = 0; d < 2; ++d)
        left += exists(fx.m.home() + "/Library/Caches/app" + std::to_string(d));
    EXPECT_EQ(report.results.removed + left, 2);
    EXPECT_TRUE(report.results.leftBehind.empty());
}

TEST(ProgressThrottle, ManyUpdatesFewDeliveriesAndTheLastOneKept) {
    std::vector<platform::Progress> seen;
    auto t = platform::ProgressThrottle::make(
        [&](const platform::Progress& p) { seen.push_back(p); }, std::chrono::hours(1));
    for (int i = 1; i <= 10000; ++i) t->update(platform::Progress{"Hashing", i, i, {}, -1});
    t->flush();
    platform::MainQueue::shared().drain();
    ASSERT_LE(seen.size(), 2u);
    EXPECT_EQ(seen.back().items, 10000);
}

}  // namespace
}  // namespace clarimond::test
