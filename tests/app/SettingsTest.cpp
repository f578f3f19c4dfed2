// The settings a person types: the duplicate finder's smallest size takes integers only and
// reaches the scanner at once; the similar-picture level is kept within the hash's 64 bits; the
// last clean's time comes back as it was stored.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/Settings.h"
#include "finders/SimilarService.h"
#include "scan/ScanningFramework.h"
#include "support/TempDir.h"

namespace clarimond::app {
namespace {

TEST(Settings, TheSmallestDuplicateSizeIsAnIntegerOfKilobytes) {
    struct Case {
        const char* typed;
        std::optional<int64_t> kilobytes;
    };
    const Case cases[] = {
        {"2048", 2048},
        {" 12\t", 12},
        {"0", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12x", std::nullopt},
        {"1.5", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {"2 048", std::nullopt},
        {"0x10", std::nullopt},
        {"１２", std::nullopt},                  // full-width digits are not ASCII digits
        {"9007199254740991", 9007199254740991},  // fits in bytes
        {"9007199254740993000", std::nullopt},   // its bytes would not
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(duplicateLimitFromText(c.typed), c.kilobytes);
    }
}

TEST(Settings, SavedValuesAreStoredAndApplied) {
    test::TempDir tmp;
    platform::UserDefaults defaults(tmp / "prefs.plist");
    const int64_t limitBefore = DuplicateScanService::limitSize;
    const int64_t levelBefore = similarityLevel();

    EXPECT_EQ(duplicateLimitKilobytes(defaults), DuplicateScanService::limitSize);
    EXPECT_EQ(saveDuplicateLimit(1024, defaults), "");
    EXPECT_EQ(defaults.integer(AppDelegate::kDuplicateLimitSize), 1024);
    EXPECT_EQ(DuplicateScanService::limitSize, 1024);
    EXPECT_EQ(duplicateLimitSize(), 1024);
    EXPECT_EQ(duplicateLimitKilobytes(defaults), 1024);
    EXPECT_EQ(saveDuplicateLimit(-1, defaults), kIntegerOnly);
    EXPECT_EQ(defaults.integer(AppDelegate::kDuplicateLimitSize), 1024);

    for (auto [asked, kept] : {std::pair<int64_t, int64_t>{7, 7}, {0, 0}, {-2, 0}, {99, 64}}) {
        EXPECT_EQ(saveSimilarityLevel(asked, defaults), "");
        EXPECT_EQ(defaults.integer(kSimilarityLevelKey), kept);
        EXPECT_EQ(similarityLevel(), kept);
    }

    EXPECT_FALSE(lastCleanTime(defaults).has_value());
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1765000000));
    EXPECT_EQ(recordClean(when, defaults), "");
    platform::UserDefaults again(tmp / "prefs.plist");
    EXPECT_EQ(lastCleanTime(again), when);

    DuplicateScanService::limitSize = limitBefore;
    setDuplicateLimitSize(std::nullopt);
    setSimilarityLevel(levelBefore);
}

}  // namespace
}  // namespace clarimond::app
