// The startup volume's breakdown: the distribution rule, and the measurements of the
// applications and mobile-device backups on a fixture macOS tree.
#include <gtest/gtest.h>

#include "platform/run/Dispatch.h"
#include "platform/system/Layout.h"
#include "platform/system/Volumes.h"
#include "status/SystemStatusService.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::status;
using clarimond::test::makeFile;
using clarimond::test::TempDir;

namespace {

// Reduces the distribution to (name, bytes) pairs, dropping the percents, so whole lists can be
// compared.
std::vector<std::pair<FileTypeName, int64_t>> entries(const FileDistribution& d) {
    std::vector<std::pair<FileTypeName, int64_t>> out;
    for (const auto& t : d.distribution) out.emplace_back(t.name, t.bytes);
    return out;
}

}  // namespace

TEST(FileDistribution, PlaceholderTakesTheRestAndBecomesOtherAtFourEntries) {
    // start(whole, available) makes a Calculating placeholder of 1000 - 400 = 600 bytes beside
    // Available.
    FileDistribution d = FileDistribution::start(1000, 400);
    ASSERT_EQ(d.distribution.size(), 2u);
    EXPECT_EQ(d.distribution[0].name, FileTypeName::Calculating);
    EXPECT_DOUBLE_EQ(d.distribution[0].percent, 0.6);
    EXPECT_DOUBLE_EQ(d.distribution[1].percent, 0.4);

    // A third entry, even one of zero bytes, leaves the placeholder named Calculating.
    d.record(FileTypeName::iOSBackup, 0);
    using E = std::vector<std::pair<FileTypeName, int64_t>>;
    EXPECT_EQ(entries(d), (E{{FileTypeName::Calculating, 600},
                             {FileTypeName::Available, 400},
                             {FileTypeName::iOSBackup, 0}}))
        << "three entries: still calculating";

    d.record(FileTypeName::Apps, 250);
    // At four entries the placeholder becomes Other and keeps the remainder: 600 - 250 = 350, that
    // is 0.35 of 1000.
    EXPECT_EQ(entries(d), (E{{FileTypeName::Other, 350},
                             {FileTypeName::Available, 400},
                             {FileTypeName::iOSBackup, 0},
                             {FileTypeName::Apps, 250}}));
    EXPECT_DOUBLE_EQ(d.distribution[0].percent, 0.35);
    EXPECT_DOUBLE_EQ(d.distribution[3].percent, 0.25);

    // Measured folders larger than the used space leave nothing, not a negative size.
    FileDistribution big = FileDistribution::start(1000, 400);
    // 600 - 900 would be negative, so the remainder is clamped to 0; with only three entries it is
    // still Calculating.
    big.record(FileTypeName::Apps, 900);
    EXPECT_EQ(big.distribution[0].bytes, 0);
    EXPECT_EQ(big.distribution[0].name, FileTypeName::Calculating);

    // A volume of no capacity has no shares rather than undefined ones.
    FileDistribution none = FileDistribution::start(0, 0);
    none.record(FileTypeName::Apps, 10);
    // With zero capacity every share is 0 instead of a division by zero.
    for (const auto& t : none.distribution) EXPECT_EQ(t.percent, 0);
}

TEST(FileDistribution, ChartNamesInCodeOrder) {
    const char* names[] = {"Apps",   "Music",  "Movie",    "Picture", "Mail",      "iOS Backup",
                           "iCloud", "iTunes", "Document", "Other",   "Available", "Calculating"};
    // The cast relies on codes 0 to 11 following the order of the names array.
    for (int code = 0; code < 12; ++code)
        EXPECT_EQ(chartName(static_cast<FileTypeName>(code)), names[code]);
}

// Replaces the volume list with a single volume rooted at the temporary tree. The lambda reads
// hasCapacity through this when it is called, so a test can clear the flag before building the
// service.
class StartupVolume : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Layout::setCurrent(layout);
        platform::setVolumeProvider([this](const platform::Layout&) {
            platform::MountedVolume root;
            root.path = tmp.path();
            root.name = "Macintosh HD";
            root.type = "apfs";
            root.hasCapacity = hasCapacity;
            // used + available is 100000, and the breakdown takes that, not capacity, as the
            // whole.
            root.capacity = 105000;  // 5000 of it kept for root: neither used nor available
            root.used = 60000;
            root.available = 40000;
            return std::vector<platform::MountedVolume>{root};
        });
    }
    void TearDown() override {
        // An empty provider restores the default, so later tests see the real volumes again.
        platform::setVolumeProvider({});
        platform::Layout::setCurrent(platform::Layout::systemDefault());
    }
    SystemStatusService::Logger logger() {
        return [this](const std::string& line) { log.push_back(line); };
    }

    // Declared before layout, which is initialised from tmp.path().
    TempDir tmp;
    platform::Layout layout = platform::Layout::macOS(tmp.path(), "alice");
    bool hasCapacity = true;
    std::vector<std::string> log;
};

TEST_F(StartupVolume, WithoutBackupsTheBackupEntryIsZeroAtOnce) {
    makeFile(tmp / "Applications/Editor.app/Contents/MacOS/Editor", 7000);
    makeFile(tmp / "Applications/Editor.app/Contents/Info.plist", 500);
    makeFile(tmp / "Applications/.hidden", 500);
    // Building the service reads the volume at once and starts the measurements.
    SystemStatusService service(logger());

    ChartList first = service.diskList();
    // The values are percents of 100000: 60000 used is 60 and still calculating, 40000 available
    // is 40.
    ChartList expectedFirst = {{"Calculating", 60}, {"Available", 40}, {"iOS Backup", 0}};
    EXPECT_EQ(first, expectedFirst);
    // With no backup folder the size 0 is logged at once, before any background work.
    EXPECT_EQ(log, std::vector<std::string>{"THE IOS SIZE IS 0"});
    EXPECT_TRUE(service.startupVolume()->startCalculating);

    int changes = 0;
    // Set after construction; the single change that follows comes when the applications
    // measurement finishes.
    service.setOnChange([&] { ++changes; });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return !service.isCalculating(); }));
    EXPECT_EQ(changes, 1);
    // 8000 = 7000 + 500 + 500: the hidden file at the top of Applications counts too.
    EXPECT_EQ(log.back(), "THE Apps SIZE IS 8000");
    ChartList done = service.diskList();
    // Other is 60 - 8 = 52 once the applications' 8000 bytes are taken out of the used space.
    ChartList expectedDone = {{"Other", 52}, {"Available", 40}, {"iOS Backup", 0}, {"Apps", 8}};
    EXPECT_EQ(done, expectedDone);
    EXPECT_FALSE(service.isCalculating()) << "the breakdown starts once";
}

TEST_F(StartupVolume, BackupsAreMeasured) {
    makeFile(tmp / "Applications/Tool.app/Contents/MacOS/Tool", 3000);
    makeFile(tmp / "Users/alice/Library/Application Support/MobileSync/Backup/0a1b/Manifest.db",
             5000);
    SystemStatusService service(logger());
    // While both measurements are pending, only Calculating and Available are listed.
    EXPECT_EQ(service.diskList().size(), 2u) << "both measurements pending";
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return !service.isCalculating(); }));
    const FileDistribution& d = *service.startupVolume()->fileDistribution;
    ASSERT_EQ(d.distribution.size(), 4u);
    EXPECT_EQ(d.find(FileTypeName::iOSBackup)->bytes, 5000);
    EXPECT_EQ(d.find(FileTypeName::Apps)->bytes, 3000);
    // Other is 100000 - 40000 available - 3000 apps - 5000 backups = 52000.
    EXPECT_EQ(d.find(FileTypeName::Other)->bytes, 100000 - 40000 - 8000);
    EXPECT_NE(std::find(log.begin(), log.end(), "THE IOS SIZE IS 5000"), log.end());
}

TEST_F(StartupVolume, UnreadableVolumeKeepsItsDefaults) {
    hasCapacity = false;
    SystemStatusService service(logger());
    auto volume = service.startupVolume();
    ASSERT_TRUE(volume);
    // With hasCapacity false the service logs one error and leaves the volume at its defaults.
    EXPECT_EQ(log, std::vector<std::string>{"Error in mount volumes"});
    EXPECT_FALSE(volume->name);
    EXPECT_EQ(volume->capacity, 0);
    EXPECT_TRUE(service.diskList().empty());
    EXPECT_FALSE(service.isCalculating());
}

TEST(VolumeBreakdown, TheWholeIsUsedPlusAvailableAsDfShowsThem) {
    struct Case {
        const char* name;
        int64_t capacity, used, available;
    } cases[] = {
        {"5 % kept for root", 1000000, 200000, 750000},
        {"nothing kept", 1000000, 250000, 750000},
        {"full to the reserve", 1000000, 950000, 0},
        {"empty", 1000000, 0, 950000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MountedVolume m;
        m.path = "/";
        m.hasCapacity = true;
        m.capacity = c.capacity;
        m.used = c.used;
        m.available = c.available;
        VolumeInfo v = VolumeInfo::from(m);
        ASSERT_TRUE(v.fileDistribution);
        FileDistribution d = *v.fileDistribution;
        d.record(FileTypeName::iOSBackup, 0);
        // Apps take a quarter of the used space, and Other must get the rest.
        d.record(FileTypeName::Apps, c.used / 4);
        int64_t used = 0;
        double whole = 0;
        for (const auto& t : d.distribution) {
            whole += t.percent;
            if (t.name != FileTypeName::Available) used += t.bytes;
        }
        // All entries other than Available must add up to exactly the used space, whatever the
        // reserve.
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(d.find(FileTypeName::Available)->bytes, c.available);
        EXPECT_NEAR(whole, 1.0, 1e-9);
        // For example, with "nothing kept", Other is (250000 - 62500) / 1000000 = 0.1875.
        EXPECT_NEAR(
            d.find(FileTypeName::Other)->percent,
            static_cast<double>(c.used - c.used / 4) / static_cast<double>(c.used + c.available),
            1e-9);
    }
}
