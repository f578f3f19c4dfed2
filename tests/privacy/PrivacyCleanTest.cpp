#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/formats/BinaryCookies.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Run.h"
#include "privacy/PrivacyService.h"
#include "support/BrowserFixtures.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

class PrivacyClean : public ::testing::Test {
  protected:
    PrivacyClean()
        : home(populateBrowsers(tmp.path(), "alice")),
          service(platform::Layout::macOS(tmp.path(), "alice")),
          loc(service.locations()) {}

    CategoryInfoPtr category(const std::string& title) {
        auto result = service.scanNow();
        for (const auto& c : result.categories)
            if (c->title == title) return c;
        return nullptr;
    }
    // Ticks the records at the given positions (the kind becomes partly ticked).
    static void tick(DetailInfo& kind, std::vector<size_t> positions) {
        for (size_t p : positions) kind.children.at(p)->state = TickState::ticked;
        kind.state = derivedState(kind.children);
    }
    static void tickAll(DetailInfo& kind) {
        for (auto& c : kind.children) c->state = TickState::ticked;
        kind.state = TickState::ticked;
    }

    TempDir tmp;
    std::string home;
    PrivacyService service;
    const PrivacyLocations& loc;
};

TEST_F(PrivacyClean, HostileTextIsDeletedExactlyAndNothingElse) {
    const std::string name = "q'; drop table autofill; --";
    const std::string value = "\"O'Brien\", -- ; select 1";
    const std::string origin = "https://x.example/a,b'c--;";
    {
        FixtureDb w(loc.chrome.formFill);
        w.run("insert into autofill values (?, ?, '', 1, 1, 1)", {name, value});
        w.run("insert into autofill values (?, 'other', '', 1, 1, 1)", {name});
        // Bytes that are not UTF-8 at all.
        w.run("insert into autofill values ('bin', ?, '', 1, 1, 1)", {std::string("\xff\xfe'--,")});
        FixtureDb l(loc.chrome.login);
        addChromeLogin(l, origin, "https://x.example/", "eve", chromeTime(1));
        addChromeLogin(l, origin, "https://x.example/", "mallory", chromeTime(1));
    }
    auto chrome = category("Chrome");
    auto& autofill = *chrome->details[kAutoFillHistory];
    auto& logins = *chrome->details[kLoginHistory];
    ASSERT_EQ(autofill.children.size(), 5u);
    ASSERT_EQ(logins.children.size(), 4u);
    for (auto& r : autofill.children)
        if ((r->title == name && r->id()->find("O'Brien") != std::string::npos) ||
            r->title == "bin")
            r->state = TickState::ticked;
    for (auto& r : logins.children)
        if (r->id()->find("eve") != std::string::npos) r->state = TickState::ticked;
    autofill.state = derivedState(autofill.children);
    logins.state = derivedState(logins.children);

    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 3);
    EXPECT_EQ(tally.bytes, 1536);
    EXPECT_TRUE(tally.messages.empty());
    FixtureDb w(loc.chrome.formFill);
    EXPECT_EQ(w.column("select value from autofill order by value"),
              (std::vector<std::string>{"Ann", "ann@example.com", "other"}));
    FixtureDb l(loc.chrome.login);
    // The other user's login on the same origin stays.
    EXPECT_EQ(l.column("select username_value from logins order by username_value"),
              (std::vector<std::string>{"ann", "bob", "mallory"}));
    EXPECT_EQ(autofill.children.size(), 3u);
    EXPECT_EQ(w.count("autofill"), 3);
    EXPECT_EQ(logins.children.size(), 3u);
}

TEST_F(PrivacyClean, TwoOfFiveFirefoxVisits) {
    {
        FixtureDb p(loc.firefox.history);
        addFirefoxVisit(p, 3, 3, "https://three.example/", "3", firefoxTime(10));
        addFirefoxVisit(p, 4, 4, "https://four.example/", "4", firefoxTime(20));
        addFirefoxVisit(p, 5, 5, "https://five.example/", "5", firefoxTime(30));
    }
    auto firefox = category("Firefox");
    auto& visits = *firefox->details[kVisitHistory];
    ASSERT_EQ(visits.children.size(), 5u);
    std::string a = *visits.children[2]->id(), b = *visits.children[4]->id();
    tick(visits, {2, 4});
    auto before = firefox->size;
    auto tally = PrivacyFolderInfo::cleanFirefox(firefox, loc);
    EXPECT_EQ(tally.count, 2);
    EXPECT_EQ(tally.bytes, 1024);
    ASSERT_EQ(visits.children.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(visits.children[i]->findex, static_cast<int64_t>(i));
    EXPECT_EQ(visits.state, TickState::unticked);
    EXPECT_EQ(visits.size, 3 * 512);
    EXPECT_EQ(visits.childrenInfos.totalNumber, 3);
    EXPECT_EQ(firefox->size, before - 1024);
    FixtureDb p(loc.firefox.history);
    auto left = p.column("select id from moz_historyvisits order by id");
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(std::count(left.begin(), left.end(), a) + std::count(left.begin(), left.end(), b), 0);
}

TEST_F(PrivacyClean, FirefoxPagesLeftBareGoAndOthersStay) {
    {
        FixtureDb p(loc.firefox.history);
        addFirefoxVisit(p, 10, 10, "https://bare.example/", "bare", firefoxTime(1));
        addFirefoxVisit(p, 11, 11, "https://bookmarked.example/", "bm", firefoxTime(2));
        p.exec("update moz_places set foreign_count = 1 where id = 11");
        addFirefoxVisit(p, 12, 12, "https://annotated.example/", "an", firefoxTime(3));
        p.exec("insert into moz_annos(place_id, anno_attribute_id, content) values (12, 1, 'x')");
        addFirefoxVisit(p, 13, 13, "https://untouched.example/", "un", firefoxTime(4));
        p.exec(
            "insert into moz_places(id, url, guid) values (14, 'https://novisit.example/', 'g14')");
        // Typed inputs and origins: those only a removed page kept go with it.
        p.exec(
            "insert into moz_origins values (1, 'https://', 'bare.example', 1),"
            " (2, 'https://', 'untouched.example', 1), (3, 'https://', 'unused.example', 1)");
        p.exec("update moz_places set origin_id = 1 where id = 10");
        p.exec("update moz_places set origin_id = 2 where id = 13");
        p.exec("insert into moz_inputhistory values (10, 'ba', 1), (13, 'un', 1), (11, 'bm', 1)");
    }
    auto firefox = category("Firefox");
    auto& visits = *firefox->details[kVisitHistory];
    std::vector<size_t> chosen;
    for (size_t i = 0; i < visits.children.size(); ++i)
        if (visits.children[i]->title != "un" && visits.children[i]->title != "Fx")
            chosen.push_back(i);
    tick(visits, chosen);
    PrivacyFolderInfo::cleanFirefox(firefox, loc);
    FixtureDb p(loc.firefox.history);
    EXPECT_EQ(p.column("select id from moz_places order by id"),
              (std::vector<std::string>{"1", "2", "11", "12", "13", "14"}));
    EXPECT_EQ(p.column("select place_id from moz_inputhistory order by place_id"),
              (std::vector<std::string>{"11", "13"}));
    // An origin no removed page used stays, whether or not a page still uses it.
    EXPECT_EQ(p.column("select id from moz_origins order by id"),
              (std::vector<std::string>{"2", "3"}));
}

TEST_F(PrivacyClean, ChromeVisitsSearchesAndTheirPages) {
    auto chrome = category("Chrome");
    auto& visits = *chrome->details[kVisitHistory];
    // Tick the news visit and the search page's visit; the page with a search term stays.
    tick(visits, {0, 3});
    auto& searches = *chrome->details[kSearchHistory];
    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 2);
    {
        FixtureDb h(loc.chrome.history);
        EXPECT_EQ(h.count("visits"), 2);
        EXPECT_EQ(h.column("select id from urls order by id"),
                  (std::vector<std::string>{"2", "3"}));
        EXPECT_EQ(h.count("keyword_search_terms"), 1);
    }
    // Now the search record: deleted by its page's id, and the bare page goes with it.
    tickAll(searches);
    tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 1);
    FixtureDb h(loc.chrome.history);
    EXPECT_EQ(h.count("keyword_search_terms"), 0);
    EXPECT_EQ(h.column("select id from urls order by id"), std::vector<std::string>{"2"});
    // Kinds left unticked were not touched.
    EXPECT_EQ(h.count("downloads"), 2);
}

// Rows that share the value shown (a visit time, a cookie's creation time) are still told
// apart: only the row ticked goes, and the tally counts what went.
TEST_F(PrivacyClean, RowsSharingTheirShownValueGoOneByOne) {
    const int64_t moment = chromeTime(1700000200);
    {
        FixtureDb h(loc.chrome.history);
        h.run("insert into visits(url, visit_time) values (2, ?)", {moment});
        FixtureDb c(loc.chrome.cookies);
        addChromeCookie(c, ".twin.example", "a", chromeTime(1700009999));
        addChromeCookie(c, ".twin.example", "b", chromeTime(1700009999));
    }
    auto chrome = category("Chrome");
    auto& visits = *chrome->details[kVisitHistory];
    auto& cookies = *chrome->details[kCookies];
    std::vector<size_t> twins;
    for (size_t i = 0; i < visits.children.size(); ++i)
        if (*visits.children[i]->id() == std::to_string(moment)) twins.push_back(i);
    ASSERT_EQ(twins.size(), 2u);
    tick(visits, {twins[0]});
    ASSERT_EQ(cookies.children.size(), 4u);
    ASSERT_EQ(cookies.children[0]->title, ".twin.example");
    ASSERT_EQ(*cookies.children[0]->id(), *cookies.children[1]->id());
    tick(cookies, {0});
    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 2);
    EXPECT_EQ(tally.bytes, 1024);
    EXPECT_TRUE(tally.messages.empty());
    FixtureDb h(loc.chrome.history);
    EXPECT_EQ(h.column("select count(*) from visits where visit_time = " + std::to_string(moment)),
              std::vector<std::string>{"1"});
    EXPECT_EQ(h.count("visits"), 4);
    FixtureDb c(loc.chrome.cookies);
    EXPECT_EQ(c.column("select name from cookies where host_key = '.twin.example'").size(), 1u);
    EXPECT_EQ(c.count("cookies"), 3);
    EXPECT_EQ(visits.children.size(), 4u);
    EXPECT_EQ(cookies.children.size(), 3u);
}

// A download's redirect chain is part of its record, and goes with it alone.
TEST_F(PrivacyClean, ADownloadTakesItsUrlChain) {
    {
        FixtureDb h(loc.chrome.history);
        h.exec(
            "insert into downloads_url_chains values (1, 0, 'https://a.example/r'),"
            " (1, 1, 'https://a.example/report.pdf'), (2, 0, 'https://b.example/gone.zip')");
    }
    auto chrome = category("Chrome");
    auto& downloads = *chrome->details[kDownloadsHistory];
    size_t first = downloads.children[0]->id() == "1" ? 0 : 1;
    tick(downloads, {first});
    EXPECT_EQ(PrivacyFolderInfo::cleanChrome(chrome, loc).count, 1);
    FixtureDb h(loc.chrome.history);
    EXPECT_EQ(h.column("select id from downloads"), std::vector<std::string>{"2"});
    EXPECT_EQ(h.column("select url from downloads_url_chains"),
              std::vector<std::string>{"https://b.example/gone.zip"});
    // The report file itself is another kind, left unticked.
    EXPECT_TRUE(exists(home + "/Downloads/report.pdf"));
}

TEST_F(PrivacyClean, WholeKindsGoInOneStatementEach) {
    auto chrome = category("Chrome");
    for (int k : {kVisitHistory, kCookies, kAutoFillHistory}) tickAll(*chrome->details[k]);
    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 4 + 2 + 2);
    EXPECT_EQ(tally.bytes, 8 * 512);
    for (int k : {kVisitHistory, kCookies, kAutoFillHistory}) {
        EXPECT_TRUE(chrome->details[k]->children.empty());
        EXPECT_EQ(chrome->details[k]->state, TickState::unticked);
        EXPECT_EQ(chrome->details[k]->size, 0);
    }
    FixtureDb h(loc.chrome.history);
    EXPECT_EQ(h.count("visits"), 0);
    EXPECT_EQ(h.column("select id from urls"), std::vector<std::string>{"3"});  // has a search term
    EXPECT_EQ(FixtureDb(loc.chrome.cookies).count("cookies"), 0);
    EXPECT_EQ(FixtureDb(loc.chrome.login).count("logins"), 2);
}

TEST_F(PrivacyClean, ALockedDatabaseLeavesEverythingAndSaysWhichBrowser) {
    auto chrome = category("Chrome");
    tickAll(*chrome->details[kVisitHistory]);
    tick(*chrome->details[kDownloadsHistory], {0});
    auto sizeBefore = chrome->size;
    PrivacyTally tally;
    {
        DatabaseLock lock(loc.chrome.history);
        tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    }
    EXPECT_EQ(tally.count, 0);
    ASSERT_EQ(tally.messages.size(), 1u);
    EXPECT_NE(tally.messages[0].find("Chrome"), std::string::npos) << tally.messages[0];
    EXPECT_NE(tally.messages[0].find("History"), std::string::npos) << tally.messages[0];
    EXPECT_EQ(chrome->details[kVisitHistory]->children.size(), 4u);
    EXPECT_EQ(chrome->details[kVisitHistory]->state, TickState::ticked);
    EXPECT_EQ(chrome->details[kDownloadsHistory]->children[0]->state, TickState::ticked);
    EXPECT_EQ(chrome->size, sizeBefore);
    FixtureDb h(loc.chrome.history);
    EXPECT_EQ(h.count("visits"), 4);
    EXPECT_EQ(h.count("urls"), 3);
    EXPECT_EQ(h.count("downloads"), 2);
}

TEST_F(PrivacyClean, FilesAndTheirCompanions) {
    writeText(loc.chrome.localStorage + "/https_a.example_0.localstorage", "data");
    writeText(loc.chrome.localStorage + "/https_a.example_0.localstorage-journal", "j");
    auto chrome = category("Chrome");
    auto& storage = *chrome->details[kHTML5LocalStorage];
    ASSERT_EQ(storage.children.size(), 2u);  // the journal goes with its file
    tickAll(storage);
    tickAll(*chrome->details[kDownloadedFiles]);
    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 3);
    EXPECT_EQ(tally.bytes, 300 + 5 + 1000);
    EXPECT_FALSE(exists(loc.chrome.localStorage + "/https_a.example_0.localstorage"));
    EXPECT_FALSE(exists(loc.chrome.localStorage + "/https_a.example_0.localstorage-journal"));
    EXPECT_FALSE(exists(loc.chrome.localStorage + "/leveldb"));
    EXPECT_FALSE(exists(home + "/Downloads/report.pdf"));
    EXPECT_TRUE(exists(home + "/Downloads/fx.bin"));
    // The download's history row is another kind, left unticked.
    EXPECT_EQ(FixtureDb(loc.chrome.history).count("downloads"), 2);
}

TEST_F(PrivacyClean, FirefoxLoginsAreRewrittenWhole) {
    auto firefox = category("Firefox");
    tick(*firefox->details[kLoginHistory], {0});
    auto tally = PrivacyFolderInfo::cleanFirefox(firefox, loc);
    EXPECT_EQ(tally.count, 1);
    EXPECT_EQ(tally.bytes, 0);
    auto doc = nlohmann::json::parse(*platform::readWholeFile(loc.firefox.logins));
    ASSERT_EQ(doc["logins"].size(), 1u);
    EXPECT_EQ(doc["logins"][0]["guid"], "{bbbb}");
    EXPECT_EQ(doc["nextId"], 3);
    EXPECT_EQ(doc["version"], 3);
}

TEST_F(PrivacyClean, SafariDownloadsCookiesAndLocalStorage) {
    // A second and third download entry, to see the order kept.
    auto plist = *platform::PlistValue::readFile(loc.safari->downloads);
    auto list = *plist.get("DownloadHistory")->asArray();
    for (const char* id : {"ID-2", "ID-3"}) {
        auto e = list[0];
        e.set("DownloadEntryIdentifier", id);
        e.set("DownloadEntryPath", std::string("~/Downloads/") + id);
        list.push_back(e);
    }
    plist.set("DownloadHistory", platform::PlistValue(list));
    plist.writeFile(loc.safari->downloads, true);

    auto safari = category("Safari");
    tick(*safari->details[kDownloadsHistory], {1});
    tick(*safari->details[kCookies], {0});
    tickAll(*safari->details[kHTML5LocalStorage]);
    tickAll(*safari->details[kVisitHistory]);
    auto tally = PrivacyFolderInfo::cleanSafari(safari, loc);
    EXPECT_EQ(tally.count, 1 + 1 + 1 + 2);
    EXPECT_TRUE(tally.messages.empty());

    auto bytes = *platform::readWholeFile(loc.safari->downloads);
    EXPECT_EQ(bytes.rfind("bplist", 0), 0u);  // written back in the format it was read in
    auto after = *platform::PlistValue::parse(bytes);
    std::vector<std::string> ids;
    for (const auto& e : *after.get("DownloadHistory")->asArray())
        ids.push_back(*e.get("DownloadEntryIdentifier")->asString());
    EXPECT_EQ(ids, (std::vector<std::string>{"5C2F8A10-0000-4000-8000-000000000001", "ID-3"}));

    auto jar = platform::readBinaryCookies(loc.safari->cookies);
    ASSERT_TRUE(jar);
    ASSERT_EQ(jar->cookieCount(), 1u);
    EXPECT_EQ(jar->pages[0][0].domain, ".icloud.example");

    EXPECT_EQ(FixtureDb(loc.safari->localStorageIndex).count("origins"), 0);
    EXPECT_FALSE(
        exists(home + "/Library/Safari/LocalStorage/https_www.apple.example_0.localstorage"));
    EXPECT_EQ(FixtureDb(loc.safari->history).count("history_visits"), 0);
    // The page its visits leave bare goes too.
    EXPECT_EQ(FixtureDb(loc.safari->history).count("history_items"), 0);
}

TEST_F(PrivacyClean, ScanAndCleanRunOnThePrivacyQueue) {
    std::optional<platform::Completion<PrivacyScanResult>> scan;
    platform::Progress last;
    platform::RunObserver<PrivacyScanResult> so;
    so.progress = [&](const platform::Progress& p) { last = p; };
    so.done = [&](platform::Completion<PrivacyScanResult> c) { scan = std::move(c); };
    auto handle = service.startScan(std::move(so));
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return scan.has_value(); }));
    EXPECT_TRUE(handle->isDone());
    EXPECT_FALSE(scan->stopped);
    EXPECT_EQ(last.phase, "Reading");
    EXPECT_EQ(last.fraction, 1.0);
    const auto& result = scan->results;
    ASSERT_EQ(result.categories.size(), 3u);
    EXPECT_EQ(result.categories[1]->title, "Firefox");
    EXPECT_EQ(result.categories[1]->finder, 1);
    int64_t sum = 0;
    for (const auto& c : result.categories) sum += c->size;
    EXPECT_EQ(result.total, sum);

    auto firefox = result.categories[1];
    tickAll(*firefox->details[kCookies]);
    tick(*firefox->details[kVisitHistory], {0});
    firefox->state = TickState::partlyTicked;
    auto plan = PrivacyPlan::fromTicked(result.categories);
    ASSERT_EQ(plan.kinds.size(), 2u);
    EXPECT_EQ(plan.kinds[0].kindTitle, "Visit History");
    EXPECT_FALSE(plan.kinds[0].whole);
    EXPECT_TRUE(plan.kinds[1].whole);
    EXPECT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.bytes(), 1024);

    std::optional<PrivacyTally> tally;
    service.clean(result.categories, {}, [&](const PrivacyTally& t) { tally = t; });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return tally.has_value(); }));
    EXPECT_EQ(tally->count, plan.count());
    EXPECT_EQ(tally->bytes, plan.bytes());
    EXPECT_EQ(firefox->state, TickState::unticked);
    EXPECT_EQ(FixtureDb(loc.firefox.cookies).count("moz_cookies"), 0);
    EXPECT_EQ(FixtureDb(loc.firefox.history).count("moz_historyvisits"), 1);
}

TEST_F(PrivacyClean, ACancelledCleanLeavesTheRestAndSaysStopped) {
    auto result = service.scanNow();
    int64_t records = 0;
    for (const auto& c : result.categories)
        for (const auto& d : c->details) {
            tickAll(*d);
            records += static_cast<int64_t>(d->children.size());
        }
    std::optional<platform::Completion<PrivacyTally>> done;
    platform::RunObserver<PrivacyTally> o;
    o.done = [&](platform::Completion<PrivacyTally> c) { done = std::move(c); };
    service.startClean(result.categories, std::move(o))->cancel();
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(done->stopped);
    // The cancel lands between kinds: at most what was reached went.
    EXPECT_LT(done->results.count, records);
}

TEST(PrivacyService, NoChromeFolderMeansNoChromeCategory) {
    TempDir tmp;
    makeDir(tmp / "Users/alice/Library/Safari");
    PrivacyService service(platform::Layout::macOS(tmp.path(), "alice"));
    auto result = service.scanNow();
    ASSERT_EQ(result.categories.size(), 1u);
    EXPECT_EQ(result.categories[0]->title, "Safari");
    EXPECT_EQ(result.categories[0]->finder, 0);
    // The scan left no database behind where none was.
    EXPECT_FALSE(exists(tmp / "Users/alice/Library/Safari/History.db"));
}

// A downloaded file replaced by another between the scan and the clean (at the prompt) is
// not the file that was planned: it stays, byte for byte, and the tally leaves it out.
TEST_F(PrivacyClean, ADownloadedFileSwappedAfterTheScanStays) {
    auto chrome = category("Chrome");
    auto& files = *chrome->details[kDownloadedFiles];
    ASSERT_EQ(files.children.size(), 1u);
    tickAll(files);
    const std::string report = home + "/Downloads/report.pdf";
    std::filesystem::remove(report);
    writeText(report, "another document under the same name");
    auto tally = PrivacyFolderInfo::cleanChrome(chrome, loc);
    EXPECT_EQ(tally.count, 0);
    EXPECT_EQ(tally.bytes, 0);
    EXPECT_EQ(platform::readWholeFile(report), "another document under the same name");
    ASSERT_EQ(files.children.size(), 1u);
    ASSERT_FALSE(tally.messages.empty());
    EXPECT_NE(tally.messages[0].find("changed since the scan"), std::string::npos)
        << tally.messages[0];
}

}  // namespace
