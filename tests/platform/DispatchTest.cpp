/*
 * Exercises the dispatch layer in several ways. It checks serial queue order, sync as a barrier,
 * the shared pool under blocking work, main-queue delivery on the thread that drives it, and
 * concurrentPerform called from inside the pool. Groups with timed waits turn a hang into a failed
 * assertion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/run/Dispatch.h"

using namespace clarimond::platform;

TEST(Dispatch, SerialQueueKeepsOrderAndSyncSeesEverythingBefore) {
    auto q = SerialQueue::create("handleData");
    std::vector<int> seen;
    // seen is touched only by items on q, so no lock is needed. sync runs after all 1000 items, so
    // it sees every one of them.
    for (int i = 0; i < 1000; ++i) q->async([&, i] { seen.push_back(i); });
    size_t atSync = 0;
    q->sync([&] { atSync = seen.size(); });
    EXPECT_EQ(atSync, 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(Dispatch, ManyWorkersSyncingTheirOwnQueuesDoNotStarveThePool) {
    // More concurrent items than pool threads, each waiting on its own serial queue.
    ConcurrentQueue scan("scanDispatch");
    DispatchGroup group;
    std::atomic<int> total{0};
    // Three times the pool size, so if a serial queue needed a free pool thread while every pool
    // thread waits in sync, the group would never empty.
    int n = static_cast<int>(poolSize()) * 3;
    for (int i = 0; i < n; ++i) {
        group.enter();
        scan.async([&] {
            auto q = SerialQueue::create("handleData");
            int local = 0;
            for (int k = 0; k < 50; ++k) q->async([&local] { ++local; });
            q->sync([] {});
            total += local;
            group.leave();
        });
    }
    ASSERT_TRUE(group.wait(std::chrono::seconds(20)));
    EXPECT_EQ(total, n * 50);
}

TEST(Dispatch, MainQueueRunsOnTheDrivingThreadAndGroupNotifies) {
    DispatchGroup group;
    std::thread::id mainId = std::this_thread::get_id(), ranOn;
    bool notified = false;
    for (int i = 0; i < 4; ++i) {
        group.enter();
        globalQueue().async([&] { group.leave(); });
    }
    group.notifyMain([&] {
        ranOn = std::this_thread::get_id();
        notified = true;
    });
    // The notify block runs only while this thread drives the main queue, so it must report
    // mainId.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return notified; }, std::chrono::seconds(10)));
    EXPECT_EQ(ranOn, mainId);
    // A predicate that never holds makes runUntil return false once the timeout passes.
    EXPECT_FALSE(MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(Dispatch, ConcurrentPerformCoversEveryIndexOnceEvenFromPoolThreads) {
    // Called from more pool items than there are threads: each caller must still finish.
    DispatchGroup group;
    std::atomic<long> sum{0};
    int callers = static_cast<int>(poolSize()) + 2;
    for (int c = 0; c < callers; ++c) {
        group.enter();
        globalQueue().async([&] {
            concurrentPerform(100, [&](size_t i) { sum += static_cast<long>(i); });
            group.leave();
        });
    }
    ASSERT_TRUE(group.wait(std::chrono::seconds(20)));
    // Each caller adds 0 through 99, which is 4950.
    EXPECT_EQ(sum, callers * 4950L);
    // With no indices the body must never be called.
    concurrentPerform(0, [](size_t) { FAIL(); });
}
