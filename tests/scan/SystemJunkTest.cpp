/*
 * Tests the junk-scanning code on a fake machine: full and reduced system-junk scans of a catalog
 * feature, a scan stopped early, the folder walker's stop and size rules, scanner selection, and
 * the language-folder category. The fixture's SetUp lays out files under the fake home and system
 * root. feature() then builds a two-category catalog feature and writes its module through the
 * pointer. The tests pass module and feature to junkScannerFor, run the scanner through runScan
 * and check the recorded results, category-done pairs, percent and totals. Scan status slot 0 and
 * the locale environment variables are process-wide state that these tests set and read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "scan/FolderServices.h"
#include "scan/JunkScanners.h"
#include "scan/SystemJunkService.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Keys the map by title so that comparisons ignore the order of the details; if two details share
// a title, the last one's size wins.
std::map<std::string, int64_t> titlesAndSizes(const std::vector<DetailInfoPtr>& details) {
    std::map<std::string, int64_t> out;
    for (const auto& d : details) out[d->title] = d->size;
    return out;
}

// Each detail must carry its list position in both findex and hashValue; for example, the third
// detail needs 2 in both.
void expectPositions(const std::vector<DetailInfoPtr>& details) {
    for (size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(details[i]->findex, static_cast<int64_t>(i));
        EXPECT_EQ(details[i]->hashValue, static_cast<int64_t>(i));
    }
}

// ~/Library/Caches: two app caches, one empty-files-only cache, a hidden file, a kext cache.
// ~/Library/My Logs: a log with a blank in its folder name (catalog writes %20).
// /Library/Caches (typed SystemCache): present but never reported.
class SystemJunkFixture : public ::testing::Test {
  protected:
    // The sizes are picked so that totals can be told apart: com.app.one adds up to 1000 + 234 =
    // 1234, and the two zero-byte files give a folder with nothing to list.
    void SetUp() override {
        std::string caches = m.home() + "/Library/Caches";
        makeFile(caches + "/com.app.one/data.bin", 1000);
        makeFile(caches + "/com.app.one/sub/more.bin", 234);
        makeFile(caches + "/com.app.two/Cache.db", 4096);
        makeFile(caches + "/Only Empty/a", 0);
        makeFile(caches + "/Only Empty/b", 0);
        makeFile(caches + "/.DS_Store", 6148);
        makeFile(caches + "/com.apple.kext.caches/Startup/kernelcache", 50000);
        makeFile(caches + "/loose.log", 77);
        makeFile(m.home() + "/Library/My Logs/app.log", 300);
        // m.at maps an absolute path into the fake machine's root, while m.home() gives the fake
        // home used by the "~" locations.
        makeFile(m.at("/Library/Caches/com.apple.iconservices.store"), 9999);
    }

    // Category 0 covers the home caches plus /Library/Caches typed SystemCache. Category 1 covers
    // a folder whose URL writes the blank as %20, a location that does not exist, and a single
    // file that also lies inside the home caches. version picks the scanner variant, and module is
    // filled in through the pointer.
    FeatureInfoPtr feature(const std::string& version = "pro") {
        return catalogFeature(
            m.layout(), 0,
            {catalogCategory(0, "User Cache Files", "SystemCache",
                             {catalogLocation("file://~/Library/Caches/"),
                              catalogLocation("file:///Library/Caches/", "SystemCache")}),
             catalogCategory(1, "User Logs", "Clean",
                             {catalogLocation("file://~/Library/My%20Logs/"),
                              catalogLocation("file://~/Library/Absent/"),
                              catalogLocation("file://~/Library/Caches/loose.log")})},
            version, &module);
    }

    // Constructed before SetUp runs, so every path built in SetUp and feature() lies inside this
    // machine.
    FakeMachine m;
    ModuleInfoPtr module;
};

}  // namespace

TEST_F(SystemJunkFixture, FullScanListsVisibleNonEmptyItemsWithExactSizes) {
    auto f = feature();
    auto scanner = junkScannerFor(*module, *f);
    ASSERT_TRUE(scanner);
    // rec gathers what the callbacks delivered: the number of done calls, the results keyed by
    // category index, the category-done pairs and the last progress fraction.
    auto rec = runScan(*scanner, f);
    EXPECT_EQ(rec.doneCalls, 1);
    // Slot 0 of the shared scan status reads finished once done has arrived.
    EXPECT_EQ(Service::scanStatus(0), kScanFinished);
    ASSERT_EQ(rec.results.size(), 2u);

    const auto& [caches, cacheTotals] = rec.results.at(0);
    // loose.log is a location of "User Logs": it belongs there alone.
    EXPECT_EQ(titlesAndSizes(caches),
              (std::map<std::string, int64_t>{{"com.app.one", 1234}, {"com.app.two", 4096}}));
    // "Only Empty" is counted but not listed; the hidden file and the kext cache are neither.
    EXPECT_EQ(cacheTotals.folderNumber, 3);
    // No loose file counts here: loose.log goes to "User Logs" and .DS_Store is hidden.
    EXPECT_EQ(cacheTotals.fileNumber, 0);
    // Only the sum is checked, so the test does not depend on whether the bytes are booked as
    // folder size or file size.
    EXPECT_EQ(cacheTotals.folderSize + cacheTotals.fileSize, 1234 + 4096);
    expectPositions(caches);

    const auto& [logs, logTotals] = rec.results.at(1);
    EXPECT_EQ(titlesAndSizes(logs),
              (std::map<std::string, int64_t>{{"app.log", 300}, {"loose.log", 77}}));
    expectPositions(logs);
    for (const auto& d : logs) {
        EXPECT_EQ(d->state, TickState::ticked);
        EXPECT_TRUE(d->canModify);
        EXPECT_EQ(d->kind, DetailKind::File);
    }
    // The order of the two log details is not fixed, so either may be the one from "My Logs";
    // finding it shows that %20 became a blank and the folder was read.
    EXPECT_EQ(logs[0]->url.path().find("My Logs") != std::string::npos ||
                  logs[1]->url.path().find("My Logs") != std::string::npos,
              true);

    // category done reports each category once, with the bytes the results hold.
    std::sort(rec.categoryDone.begin(), rec.categoryDone.end());
    // After sorting by category index the pairs are {0, 5330} and {1, 300 + 77 = 377}, matching
    // the bytes in the results.
    EXPECT_EQ(rec.categoryDone,
              (std::vector<std::pair<int64_t, int64_t>>{{0, 1234 + 4096}, {1, 377}}));
    // Progress ends at exactly one when every category is done.
    EXPECT_NEAR(rec.percent, 1.0, 1e-9);

    // Copies the per-category results into the feature's categoryInfo, where sizes and details can
    // then be read.
    applyScanResults(*f, rec.results);
    EXPECT_EQ(f->categoryInfo[0]->size, 1234 + 4096);
    EXPECT_EQ(f->categoryInfo[1]->details.size(), 2u);
}

TEST_F(SystemJunkFixture, ReducedVariantKeepsWhatTheFullOneProtects) {
    auto f = feature("regular");
    auto scanner = junkScannerFor(*module, *f);
    ASSERT_TRUE(scanner);
    auto rec = runScan(*scanner, f);
    auto caches = titlesAndSizes(rec.results.at(0).first);
    // The "regular" variant lists the kext cache that the "pro" variant leaves out.
    EXPECT_EQ(caches.count("com.apple.kext.caches"), 1u);
    // The reduced variant walks the SystemCache-typed location too.
    EXPECT_EQ(caches.count("com.apple.iconservices.store"), 1u);
}

TEST_F(SystemJunkFixture, StopRequestEndsTheScanAndDoneStillArrives) {
    auto f = feature();
    SystemJunkService scanner;
    // Stop as soon as the first item is reported: every walker drops what is left.
    ScanCallbacks cb;
    int done = 0;
    ScanResults results;
    // Requests the stop again on every progress report, so any item that still gets reported ends
    // the walk too.
    cb.progress = [&](const std::string&, int64_t) {
        Service::setScanStatus(0, kScanStopRequested);
    };
    cb.done = [&](const ScanResults& r) {
        results = r;
        ++done;
    };
    // The scan work goes to this queue, and done is awaited by pumping the main queue below.
    platform::ConcurrentQueue q("scanDispatch");
    Service::setScanStatus(0, kScanStopRequested);  // requested before any item is looked at
    scanner.scan(f, cb, q);
    ASSERT_TRUE(
        platform::MainQueue::shared().runUntil([&] { return done > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(done, 1);
    // Each category that is reported has an empty detail list, because the stop was set before the
    // first item.
    for (const auto& [index, entry] : results) EXPECT_TRUE(entry.first.empty());
}

TEST(FolderServices, WalkStopsMidwayKeepingWhatItFound) {
    FakeMachine m;
    for (int i = 0; i < 50; ++i) makeFile(m.home() + "/many/f" + std::to_string(i), 10);
    auto stop = platform::StopToken::make();
    int seen = 0;
    std::vector<DetailInfoPtr> found;
    auto filter = [&](const platform::ResourceValues&, platform::DirectoryEnumerator*) {
        // The tenth accepted item requests the stop; the filter accepts everything it sees.
        if (++seen == 10) stop.requestStop();
        return true;
    };
    Folder totals = FolderServices::walk(
        FileURL::fromPath(m.home() + "/many"), TickState::ticked, 7, stop, filter,
        [&](FolderServices::Found f) { found.push_back(f.detail); }, {});
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(found.size(), 10u);
    // The ten files found before the stop, 10 bytes each, make 100 bytes; none of the other forty
    // is counted.
    EXPECT_EQ(totals.fileSize, 100);
}

TEST(FolderServices, FolderSizeByKindAndLinksNotFollowed) {
    FakeMachine m;
    std::string d = m.home() + "/dir";
    makeFile(d + "/.hidden", 5);
    makeFile(d + "/Thing.app/Contents/MacOS/bin", 11);
    makeFile(m.home() + "/elsewhere/big", 100000);
    makeLink(m.home() + "/elsewhere", d + "/link");
    // 16 is 5 from the hidden file plus 11 from the bundle binary: hidden files count, and the
    // 100000 bytes reached through the link do not.
    EXPECT_EQ(FolderServices::folderSize(d, DetailKind::Folder), 16);
    EXPECT_EQ(FolderServices::folderSize(d + "/Thing.app", DetailKind::Package), 11);
    EXPECT_EQ(FolderServices::folderSize(d + "/.hidden", DetailKind::File), 5);
    // A SearchKey kind measures nothing and gives 0 even for a folder with content.
    EXPECT_EQ(FolderServices::folderSize(d, DetailKind::SearchKey), 0);
}

TEST(JunkScanners, ScannerChoiceByFinderAndVersion) {
    FakeMachine m;
    ModuleInfoPtr module;
    auto f0 = catalogFeature(m.layout(), 0, {}, "pro", &module);
    EXPECT_TRUE(junkScannerFor(*module, *f0));
    auto f3 = catalogFeature(m.layout(), 3, {}, "pro", &module);
    // With 3 as catalogFeature's second argument, no scanner is chosen even for "pro"; "trial"
    // also gets none.
    EXPECT_FALSE(junkScannerFor(*module, *f3));
    auto other = catalogFeature(m.layout(), 0, {}, "trial", &module);
    EXPECT_FALSE(junkScannerFor(*module, *other));
}

TEST(JunkScanners, FeatureWithoutCategoriesCompletesAtOnce) {
    FakeMachine m;
    auto f = catalogFeature(m.layout(), 0, {});
    SystemJunkService scanner;
    auto rec = runScan(scanner, f);
    EXPECT_EQ(rec.doneCalls, 1);
    // A feature with no categories still gets exactly one done call, with no results.
    EXPECT_TRUE(rec.results.empty());
}

// LANG makes pt_BR the user's language. LANGUAGE, LC_ALL and LC_MESSAGES are unset because, when
// set, they take precedence over LANG.
TEST(Localization, ListsRemovableLanguageFoldersOfUnprotectedApps) {
    // The scanned tree holds no locale data at all (a macOS tree copied to a folder): the
    // candidates come from what the running system knows.
    FakeMachine m;
    ::setenv("LANG", "pt_BR.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    std::string apps = m.at("/Applications");
    makeFile(apps + "/Editor.app/Contents/Resources/de.lproj/Localizable.strings", 400);
    makeFile(apps + "/Editor.app/Contents/Resources/fr.lproj/Localizable.strings", 500);
    makeFile(apps + "/Editor.app/Contents/Resources/en.lproj/Localizable.strings", 600);
    makeFile(apps + "/Editor.app/Contents/Resources/pt_BR.lproj/Localizable.strings", 700);
    // Codes with a region, such as zh_CN, are removable like plain codes unless they are the
    // user's own.
    makeFile(apps + "/Editor.app/Contents/Resources/zh_CN.lproj/x", 50);  // one of the extra codes
    // Folders named by the language's English name, as older applications have them.
    makeFile(apps + "/Old.app/Contents/Resources/French.lproj/x", 30);
    makeFile(apps + "/Old.app/Contents/Resources/Japanese.lproj/x", 20);
    makeFile(apps + "/Old.app/Contents/Resources/German.lproj/x", 10);
    makeFile(apps + "/Old.app/Contents/Resources/English.lproj/x", 1000);     // kept
    makeFile(apps + "/Old.app/Contents/Resources/Portuguese.lproj/x", 1000);  // the user's
    // Safari's folders are never offered, however large they are.
    makeFile(apps + "/Safari.app/Contents/Resources/de.lproj/x", 999);        // protected
    makeFile(apps + "/Plain.app/Contents/Resources/en.lproj/x", 10);          // nothing removable
    auto f = catalogFeature(m.layout(), 0,
                            {catalogCategory(0, "Languages", "Localization",
                                             {catalogLocation("file:///Applications/")})});
    SystemJunkService scanner;
    auto rec = runScan(scanner, f);
    const auto& details = rec.results.at(0).first;
    // Only Editor.app and Old.app qualify: Safari is protected, and Plain has only a kept
    // language.
    ASSERT_EQ(details.size(), 2u);
    std::map<std::string, int64_t> old;
    for (const auto& c : details[1]->children) old[c->title] = c->size;
    EXPECT_EQ(details[1]->title, "Old.app");
    EXPECT_EQ(old, (std::map<std::string, int64_t>{
                       {"French.lproj", 30}, {"German.lproj", 10}, {"Japanese.lproj", 20}}));
    EXPECT_EQ(details[0]->title, "Editor.app");
    // 950 = 400 + 500 + 50; en and pt_BR are kept, so their 1300 bytes are left out.
    EXPECT_EQ(details[0]->size, 950);
    // totalNumber counts the three removable language folders, not the bundle's own files.
    EXPECT_EQ(details[0]->childrenInfos.totalNumber, 3);
    std::map<std::string, int64_t> kids;
    for (const auto& c : details[0]->children) kids[c->title] = c->size;
    EXPECT_EQ(kids, (std::map<std::string, int64_t>{
                        {"de.lproj", 400}, {"fr.lproj", 500}, {"zh_CN.lproj", 50}}));
    // The category total is Editor's 950 plus Old's 30 + 20 + 10 = 60.
    EXPECT_EQ(rec.categoryDone.at(0).second, 950 + 60);
    ::unsetenv("LANG");
}
