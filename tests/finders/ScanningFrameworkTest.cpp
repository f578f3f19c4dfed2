// The scanning-framework call sites, served by our engines.
#include <gtest/gtest.h>

#include <atomic>

#include "app/Services.h"
#include "finders/DuplicateService.h"
#include "platform/run/Dispatch.h"
#include "scan/ScanningFramework.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;

// Each shipped catalog plist must list the duplicate finder as a Duplicate feature; a path that
// does not exist gives an empty module list and an error naming that path.
TEST(ScanningFramework, ModulesComeFromTheCatalogFileAndFeaturesByFinder) {
    for (const char* file : {"ClarimondFeature.plist", "ClarimondFeature-linux.plist"}) {
        platform::Error error;
        auto modules = ModuleInformation::getModule(
            std::string(CLARIMOND_SOURCE_DIR) + "/resources/" + file, &error);
        ASSERT_FALSE(modules.empty()) << error.message();
        auto dup = ModuleInformation::featureWithFinder(modules, kDuplicateFeatureFinder);
        ASSERT_TRUE(dup) << file;
        EXPECT_EQ(dup->kind, FeatureKind::Duplicate);
    }
    platform::Error error;
    EXPECT_TRUE(ModuleInformation::getModule("/nonexistent/Feature.plist", &error).empty());
    EXPECT_EQ(error.message(), "/nonexistent/Feature.plist: missing or not a property list");
}

TEST(ScanningFramework, DuplicateScanRunsOurEngineAndEnginesNotYetThereAnswerEmpty) {
    FakeMachine m;
    platform::Error error;
    auto modules = ModuleInformation::getModule(
        std::string(CLARIMOND_SOURCE_DIR) + "/resources/ClarimondFeature.plist", &error);
    auto dup = ModuleInformation::featureWithFinder(modules, kDuplicateFeatureFinder);
    ASSERT_TRUE(dup);
    // Two files of equal size and equal fill byte, so the engine sees them as duplicates: 600 ×
    // 1024 = 614400 bytes each.
    makeFile(m.root() + "/d/a", 600 * 1024, 'a');
    makeFile(m.root() + "/d/b", 600 * 1024, 'a');
    app::registerServices();
    // The category table is filled with its defaults before the scan; key 4 is expected to map to
    // "Picture".
    DuplicateScanService::childrenCateogryDict = DuplicateScanService::defaultCategoryDict();
    EXPECT_EQ(DuplicateScanService::childrenCateogryDict.at(4), "Picture");
    auto queue = platform::SerialQueue::create("ui");
    std::atomic<int> done{0};
    int64_t total = -1;
    FrameworkCallbacks cb;
    // Callbacks come from the queue given; like a screen, hop to the main queue.
    cb.done = [&](const FeatureInfoPtr&, int64_t t) {
        platform::MainQueue::shared().async([&, t] {
            total = t;
            ++done;
        });
    };
    DuplicateScanService::scanDuplicate(dup, {m.root() + "/d"}, "pro", cb, queue);
    // runUntil drives the main queue until the posted task has bumped done, and fails if that
    // never happens.
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 1; }));
    // The total reported is both files' bytes: 2 × 614400 = 1228800.
    EXPECT_EQ(total, 2 * 600 * 1024);
    EXPECT_EQ(dup->categoryInfo[0]->details.size(), 1u);
    // Once done has fired, the status table shows the duplicate finder as finished.
    EXPECT_EQ(Service::scanStatus(dup->finder), kScanFinished);

    auto similar = ModuleInformation::featureWithFinder(modules, kSimilarFeatureFinder);
    ASSERT_TRUE(similar);
    // The same callbacks are reused, so the similar scan's done brings the counter to 2; a total
    // of 0 is what this call site is expected to report here.
    SimilarScanService::scanSimilar({m.root()}, similar, "pro", 80, cb, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 2; }));
    EXPECT_EQ(total, 0);
}

TEST(ScanningFramework, StopScanStopsARunningDuplicateScan) {
    FakeMachine m;
    auto modules = ModuleInformation::getModule(std::string(CLARIMOND_SOURCE_DIR) +
                                                "/resources/ClarimondFeature.plist");
    auto dup = ModuleInformation::featureWithFinder(modules, kDuplicateFeatureFinder);
    ASSERT_TRUE(dup);
    for (int i = 0; i < 4; ++i) makeFile(m.root() + "/d/f" + std::to_string(i), 600 * 1024, 'a');
    DuplicateRequest r;
    r.feature = dup;
    r.roots = {m.root() + "/d"};
    // The screen's stop goes through the status table, as the framework call sites do.
    r.progress = [dup](const DuplicateProgress&) { SuperScanService::stopScan(dup); };
    auto out = DuplicateService::run(r);
    EXPECT_TRUE(out.stopped);
    // A stopped scan still leaves the finder's status at finished, not running.
    EXPECT_EQ(Service::scanStatus(dup->finder), kScanFinished);
}
