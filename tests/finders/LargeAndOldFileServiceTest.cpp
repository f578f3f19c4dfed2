/*
 * Tests the large-and-old file finder on a fake machine. Sparse files with chosen sizes and
 * modification ages are made under the fake home, and the service is run with a request that holds
 * the feature and a variant. The checks cover which of the five categories list each file, the
 * totals, the sort order and ids, which paths are skipped, the permission filter of the regular
 * variant, stopping, the run-handle form with its main-queue completion, the registered scanner,
 * and the framework callback interface. Every scan fills the feature's categories in place, so
 * assertions read the results of the latest run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "app/Services.h"
#include "finders/LargeAndOldFileService.h"
#include "platform/run/Dispatch.h"
#include "scan/JunkScanners.h"
#include "scan/ScanningFramework.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t MB = 1024 * 1024;
constexpr int64_t kDay = 86400;

// Category finders of the fixture's feature.
enum : int64_t { kHuge = 0, kLarge = 1, kYear = 2, kMonth = 3, kOther = 4 };

// Builds a catalog feature with finder 6 and five categories whose finders 0 to 4 match the enum
// above. The version and module pointer are passed on so the registry test can build the scanner's
// module.
FeatureInfoPtr largeOldFeature(const platform::Layout& layout, const std::string& version = "pro",
                               ModuleInfoPtr* module = nullptr) {
    return catalogFeature(
        layout, 6,
        {catalogCategory(0, "Larger than 100 MB", "LargeAndOldFilesLargeThan100", {}),
         catalogCategory(1, "5 MB to 100 MB", "LargeAndOldFilesBetween5To100", {}),
         catalogCategory(2, "Older than 1 year", "LargeAndOldFilesOldThan1Year", {}),
         catalogCategory(3, "Older than 30 days", "LargeAndOldFilesOldThan30Days", {}),
         catalogCategory(4, "Something else", "Default", {})},
        version, module);
}

// A sparse file of size bytes, last modified daysAgo days ago (its birth time is now).
std::string sparseFile(const std::string& path, int64_t size, int64_t daysAgo = 0) {
    // Created empty and then resized, the file is sparse, so a 200 MB case takes almost no disk.
    // Only its modification time is moved back; its birth time stays at now.
    makeFile(path, 0);
    fs::resize_file(path, static_cast<uintmax_t>(size));
    fs::last_write_time(path,
                        fs::file_time_type::clock::now() - std::chrono::seconds(daysAgo * kDay));
    return path;
}

// Names of the files each category lists, by finder.
std::map<std::string, std::set<int64_t>> membership(const FeatureInfo& f) {
    // Keyed by title, so files sharing a name in different folders would merge.
    std::map<std::string, std::set<int64_t>> out;
    for (const auto& c : f.categoryInfo)
        for (const auto& d : c->details) out[d->title].insert(c->finder);
    return out;
}

struct LargeAndOld : ::testing::Test {
    FakeMachine m;
    FeatureInfoPtr feature = largeOldFeature(m.layout());
    bool stopped = false;  // the last scan's completion said so

    // Leaves the root unset; the tests place files under the fake home and expect them to be
    // found.
    LargeAndOldOutcome scan(LargeAndOldVariant v = LargeAndOldVariant::Pro) {
        LargeAndOldRequest r;
        r.feature = feature;
        r.variant = v;
        auto done = LargeAndOldFileService::run(r);
        stopped = done.stopped;
        return std::move(done.results);
    }
};

}  // namespace

// From the cases: nothing under 65536 bytes is listed. Above 5 MiB (strictly) a file is Large, and
// above 100 MiB (strictly) it is Huge. A smaller file needs an age past 30 days to be listed, and
// 400 days puts it under Older than 1 year instead of 30 days. Size and age categories can both
// list the same file.
TEST_F(LargeAndOld, ThresholdsAndTheFourCategories) {
    struct Case {
        const char* name;
        int64_t size;
        int64_t daysAgo;  // of the last modification
        std::set<int64_t> categories;
    } cases[] = {
        {"small-and-ancient", 40000, 2000, {}},
        {"just-below-floor", 65535, 40, {}},
        {"at-floor", 65536, 40, {kMonth}},
        {"at-floor-fresh", 65536, 10, {}},
        {"exactly-5MiB-yesterday", 5242880, 1, {}},
        {"one-byte-more", 5242881, 1, {kLarge}},
        {"ten-MB-today", 10 * MB, 0, {kLarge}},
        {"exactly-100MiB", 104857600, 0, {kLarge}},
        {"above-100MiB", 104857601, 0, {kHuge}},
        // Born today (copied back), modified 40 days ago: the earlier date counts.
        {"restored-40-days", 1 * MB, 40, {kMonth}},
        {"old-one-MB", 1 * MB, 400, {kYear}},
        {"two-years-200MB", 200 * MB, 730, {kHuge, kYear}},
    };
    // Each listed file is counted once, even when it sits in two categories.
    int64_t total = 0;
    for (const auto& c : cases) {
        sparseFile(m.home() + "/Documents/" + c.name, c.size, c.daysAgo);
        if (!c.categories.empty()) total += c.size;
    }
    auto out = scan();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(out.total, total);
    auto listed = membership(*feature);
    for (const auto& c : cases) EXPECT_EQ(listed[c.name], c.categories) << c.name;
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);

    // Sizes largest first, ages oldest first; id and id2 are the positions there, and a file
    // in two categories is one record.
    const auto& cats = feature->categoryInfo;
    // Huge holds two-years-200MB ahead of above-100MiB because sizes are sorted largest first. The
    // age list holds the same record, compared here by pointer.
    ASSERT_EQ(cats[kHuge]->details.size(), 2u);
    auto twoYears = cats[kHuge]->details[0];
    EXPECT_EQ(twoYears->title, "two-years-200MB");
    EXPECT_EQ(cats[kYear]->details[0], twoYears);
    // id2 is the position in size order and id the position in age order.
    EXPECT_EQ(twoYears->id2(), "0");
    EXPECT_EQ(twoYears->id(), "0");
    EXPECT_EQ(cats[kHuge]->details[1]->id2(), "1");
    EXPECT_EQ(cats[kYear]->details[1]->title, "old-one-MB");
    EXPECT_EQ(cats[kYear]->details[1]->id(), "1");
    EXPECT_EQ(cats[kHuge]->size, 200 * MB + 104857601);
    EXPECT_EQ(cats[kLarge]->size, 5242881 + 10 * MB + 104857600);
    // findex numbers the candidates once across all categories.
    std::set<int64_t> findexes;
    // The eight listed files each carry a distinct findex, which is copied into hashValue and
    // childrenInfos.finder.
    for (const auto& c : cats)
        for (const auto& d : c->details) {
            EXPECT_EQ(d->hashValue, d->findex);
            EXPECT_EQ(d->childrenInfos.finder, d->findex);
            findexes.insert(d->findex);
        }
    EXPECT_EQ(findexes.size(), 8u);
    EXPECT_TRUE(cats[kOther]->details.empty());
}

TEST_F(LargeAndOld, SortingDateIsTheEarlierOfBirthAndModification) {
    platform::ResourceValues v;
    auto now = std::chrono::system_clock::now();
    auto past = now - std::chrono::hours(24 * 400);
    v.creationDate = now;
    v.contentModificationDate = past;
    // The earlier of the two dates wins in both orders, and a missing birth date falls back to the
    // modification date.
    EXPECT_EQ(LargeAndOldFileService::sortingDate(v), past);
    v.creationDate = past;
    v.contentModificationDate = now;
    EXPECT_EQ(LargeAndOldFileService::sortingDate(v), past);
    v.creationDate.reset();
    EXPECT_EQ(LargeAndOldFileService::sortingDate(v), now);
    // No known modification date: as old as can be, so a mid-sized file is a candidate.
    EXPECT_TRUE(LargeAndOldFileService::isCandidate(1 * MB, std::nullopt, now));
}

TEST_F(LargeAndOld, NothingUnderLibraryPackagesOrHiddenFoldersAndZipIsNeverEntered) {
    std::string h = m.home();
    sparseFile(h + "/Library/Caches/cache.bin", 10 * MB);
    sparseFile(h + "/Library/old.bin", 1 * MB, 400);
    // Only a folder named exactly Library under the home is skipped; a similar name is still
    // searched.
    sparseFile(h + "/Library Backup/kept.bin", 10 * MB);  // only Library itself is left out
    sparseFile(h + "/Downloads/archive.zip", 10 * MB);
    sparseFile(h + "/Downloads/unpacked.zip/inner.bin", 10 * MB);
    sparseFile(h + "/Tool.app/Contents/Resources/blob.bin", 10 * MB);
    sparseFile(h + "/.cache/hidden.bin", 10 * MB);
    // The link is not listed, so archive.zip shows up once and the candidate count stays at 2.
    fs::create_symlink(h + "/Downloads/archive.zip", h + "/link-to-archive");
    auto out = scan();
    auto listed = membership(*feature);
    // archive.zip is a file and is listed, but the unpacked.zip folder is never entered, and
    // neither are the .app package or the hidden folder.
    EXPECT_EQ(listed, (std::map<std::string, std::set<int64_t>>{{"kept.bin", {kLarge}},
                                                                {"archive.zip", {kLarge}}}));
    EXPECT_EQ(out.candidates, 2);

    // A search that starts inside Library finds nothing either.
    LargeAndOldRequest r;
    r.feature = feature;
    r.root = h + "/Library";
    // Starting the search inside Library is skipped just as much as reaching it during the walk.
    EXPECT_EQ(LargeAndOldFileService::run(r).results.candidates, 0);
}

namespace {

// Runs as another user while alive (the saved user id stays root, so the test gets it back).
struct AsUser {
    bool ok = false;
    // The saved user id stays 0, which lets the destructor switch back to root. If the switch
    // fails, ok stays false and the destructor does nothing.
    explicit AsUser(uid_t uid) { ok = ::setresuid(uid, uid, 0) == 0; }
    ~AsUser() {
        if (ok) (void)::setresuid(0, 0, 0);
    }
};

}  // namespace

TEST_F(LargeAndOld, RegularVariantListsOnlyWhatTheUserMayDelete) {
    std::string h = m.home();
    sparseFile(h + "/open/mine.bin", 10 * MB);
    // With locked set to 0555, removing theirs.bin needs root. Every ancestor is set to 0755 so it
    // can still be walked, and open is 0777 so mine.bin can be deleted by anyone.
    sparseFile(h + "/locked/theirs.bin", 10 * MB);
    ::chmod((h + "/locked").c_str(), 0555);
    // Only root may remove from a read-only folder: look as someone else.
    for (std::string p = h; p.size() >= m.root().size(); p = fs::path(p).parent_path().string())
        ::chmod(p.c_str(), 0755);
    ::chmod((h + "/open").c_str(), 0777);

    std::optional<AsUser> other;
    // The switch happens only when running as root; otherwise the test already runs as an ordinary
    // user.
    if (::geteuid() == 0) {
        other.emplace(65534);
        ASSERT_TRUE(other->ok);
    }
    auto pro = scan(LargeAndOldVariant::Pro);
    auto regular = scan(LargeAndOldVariant::Regular);
    // Root is restored before the assertions, even if one of them fails.
    other.reset();
    EXPECT_EQ(pro.candidates, 2);
    EXPECT_EQ(regular.candidates, 1);
    // The membership reflects the regular scan, which ran last.
    EXPECT_EQ(membership(*feature),
              (std::map<std::string, std::set<int64_t>>{{"mine.bin", {kLarge}}}));
    EXPECT_TRUE(feature->categoryInfo[kLarge]->details[0]->canModify);
}

TEST_F(LargeAndOld, AStopEndsTheWalkAndTheScanStillFinishes) {
    for (int i = 0; i < 50; ++i)
        sparseFile(m.home() + "/d" + std::to_string(i % 5) + "/f" + std::to_string(i), 6 * MB);
    LargeAndOldRequest r;
    r.feature = feature;
    r.stop = platform::StopToken::make();
    // The stop is requested before the run, so the walk finds nothing. The completion still
    // reports stopped, and the scan status still ends as finished.
    r.stop.requestStop();
    auto out = LargeAndOldFileService::run(r);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.results.candidates, 0);
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);

    // The run-handle form, cancelled: the completion still comes, on the main queue.
    std::optional<platform::Completion<LargeAndOldOutcome>> done;
    platform::RunObserver<LargeAndOldOutcome> o;
    o.done = [&](platform::Completion<LargeAndOldOutcome> c) { done = std::move(c); };
    LargeAndOldRequest whole;
    whole.feature = feature;
    auto handle = LargeAndOldFileService::start(whole, o);
    // The completion is posted to the main queue, so the queue has to be pumped here for it to
    // arrive. All 50 files of 6 MB exceed 5 MiB and are candidates.
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done.has_value(); }));
    EXPECT_EQ(done->results.candidates, 50);
    EXPECT_TRUE(handle->isDone());
}

TEST_F(LargeAndOld, RegisteredScannerAndFrameworkEngine) {
    // 200 MB and 730 days old, so the file belongs in both Huge and Older than 1 year.
    sparseFile(m.home() + "/Movies/film.mov", 200 * MB, 730);
    // Scanner types must be registered before ScannerRegistry::make can build one for this module.
    app::registerServices();

    ModuleInfoPtr module;
    auto f = largeOldFeature(m.layout(), "pro", &module);
    auto scanner = ScannerRegistry::make(*module, *f);
    ASSERT_TRUE(scanner);
    auto rec = runScan(*scanner, f);
    EXPECT_EQ(rec.results.at(kHuge).first.size(), 1u);
    EXPECT_EQ(rec.results.at(kYear).second.fileSize, 200 * MB);
    ModuleInfoPtr lite;
    auto other = largeOldFeature(m.layout(), "lite", &lite);
    // A feature of version "lite" gets no scanner.
    EXPECT_FALSE(ScannerRegistry::make(*lite, *other));

    // The second interface generation's call, with the catalog's own feature.
    auto modules = ModuleInformation::getModule(std::string(CLARIMOND_SOURCE_DIR) +
                                                "/resources/ClarimondFeature.plist");
    auto fwFeature = ModuleInformation::featureWithFinder(modules, kLargeAndOldFeatureFinder);
    ASSERT_TRUE(fwFeature);
    auto queue = platform::SerialQueue::create("ui");
    std::atomic<int> done{0};
    std::vector<int64_t> singles;
    int64_t total = -1;
    FrameworkCallbacks cb;
    // Records the index of each single step; four are expected, 0 to 3.
    cb.singleDone = [&](int64_t index, int64_t) { singles.push_back(index); };
    // As a screen does: over to the main queue first.
    cb.done = [&](const FeatureInfoPtr&, int64_t t) {
        // total and done are written on the main queue, which runUntil pumps below.
        platform::MainQueue::shared().async([&, t] {
            total = t;
            ++done;
        });
    };
    // The status is set to running by hand before the call, and the call is checked to leave it
    // finished.
    Service::setScanStatus(fwFeature->finder, kScanRunning);
    framework::LargeAndOldFileService::scanLargeAndOldFile(fwFeature, "pro", cb, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 1; }));
    EXPECT_EQ(total, 200 * MB);
    EXPECT_EQ(singles, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(Service::scanStatus(fwFeature->finder), kScanFinished);
    size_t listed = 0;
    for (const auto& c : fwFeature->categoryInfo) listed += c->details.size();
    // The one file fills two categories, so two entries are listed.
    EXPECT_EQ(listed, 2u);  // larger than 100 MB and older than a year

    // Another version starts no scan, and says so.
    framework::LargeAndOldFileService::scanLargeAndOldFile(fwFeature, "lite", cb, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 2; }));
    // A call with another version ends at once through done with a total of 0.
    EXPECT_EQ(total, 0);
}
