#include <gtest/gtest.h>

#include "platform/system/Layout.h"
#include "privacy/PrivacyInfos.h"
#include "support/BrowserFixtures.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

const std::string kChrome = "/Library/Application Support/Google/Chrome";

int64_t unixSeconds(Date d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
}

std::vector<std::string> titles(const DetailInfo& kind) {
    std::vector<std::string> out;
    for (const auto& r : kind.children) out.push_back(r->title);
    return out;
}

TEST(PrivacyProfiles, ChromeProfileChoice) {
    struct Case {
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {
        {{"Default", "Profile 1"}, "Default"},
        {{"Profile 2", "Profile 1"}, "Profile 1"},
        {{"System Profile", "Guest Profile"}, "Default"},
        {{}, "Default"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        for (const auto& f : c.folders) makeDir(tmp / f);
        EXPECT_EQ(PrivacyInfos::chromeProfileName(tmp.path()), c.expected)
            << ::testing::PrintToString(c.folders);
    }
}

TEST(PrivacyProfiles, FirefoxProfileChoiceByName) {
    TempDir tmp;
    makeDir(tmp / "a.default-release");
    makeDir(tmp / "b.default");
    makeDir(tmp / "c.other");
    EXPECT_EQ(PrivacyInfos::firefoxProfilePath(tmp.path()), tmp / "b.default");
    TempDir none;
    makeDir(none / "c.other");
    EXPECT_EQ(PrivacyInfos::firefoxProfilePath(none.path()), "");
}

TEST(PrivacyProfiles, FirefoxProfileChoiceByProfilesIni) {
    struct Case {
        const char* name;
        std::string ini;
        std::string expected;
    } cases[] = {
        {"install section names the profile",
         "[Install4F96D1932A9F858E]\nDefault=x.default-release\nLocked=1\n\n"
         "[Profile1]\nName=default\nIsRelative=1\nPath=y.default\nDefault=1\n\n"
         "[Profile0]\nName=default-release\nIsRelative=1\nPath=x.default-release\n",
         "x.default-release"},
        {"profile marked Default=1",
         "[Profile0]\nName=work\nIsRelative=1\nPath=z.work\n\n"
         "[Profile1]\nName=default\nIsRelative=1\nPath=y.default\nDefault=1\n",
         "y.default"},
        {"no ini: the name rule", "", "y.default"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        for (const char* f : {"x.default-release", "y.default", "z.work"}) makeDir(tmp / f);
        if (!c.ini.empty()) writeText(tmp / "profiles.ini", c.ini);
        EXPECT_EQ(PrivacyInfos::firefoxProfileFromIni(tmp / "profiles.ini", tmp.path()),
                  tmp / c.expected)
            << c.name;
    }
}

TEST(PrivacyRowMapper, DatesConvertFromEachBrowsersEpoch) {
    // Chrome's 1970 in its own units, Firefox microseconds, Safari seconds from 2001.
    EXPECT_EQ(unixSeconds(PrivacyInfos::dateFromText("11644473600000000", 1000000, 11644473600)),
              0);
    EXPECT_EQ(unixSeconds(PrivacyInfos::dateFromText("1700000000000000", 1000000, 0)), 1700000000);
    EXPECT_EQ(unixSeconds(PrivacyInfos::dateFromText("0", 1, -978307200)), 978307200);
    // Unparseable text reads as 0; absurd values stay inside what a date holds.
    EXPECT_EQ(unixSeconds(PrivacyInfos::dateFromText("n/a", 1000000, 0)), 0);
    EXPECT_GT(unixSeconds(PrivacyInfos::dateFromText("1e300", 1, 0)), 0);
}

class PrivacyReaders : public ::testing::Test {
  protected:
    PrivacyReaders()
        : home(populateBrowsers(tmp.path(), "alice")),
          loc(PrivacyLocations::locate(platform::Layout::macOS(tmp.path(), "alice"))) {}
    TempDir tmp;
    std::string home;
    PrivacyLocations loc;
};

// A download row that names a folder (the home folder's Documents, or "/") is history, never
// a downloaded file: the clean would take the whole folder.
TEST_F(PrivacyReaders, ADownloadNamingAFolderIsNoDownloadedFile) {
    makeFile(home + "/Documents/thesis.doc", 500);
    {
        FixtureDb h(home + kChrome + "/Default/History");
        addChromeDownload(h, 3, "/Users/alice/Documents", chromeTime(1700000700));
        addChromeDownload(h, 4, "/", chromeTime(1700000800));
    }
    auto cat = PrivacyInfos::readChrome(loc, nullptr);
    EXPECT_EQ(cat->details[kDownloadsHistory]->children.size(), 4u);
    ASSERT_EQ(cat->details[kDownloadedFiles]->children.size(), 1u);
    EXPECT_EQ(cat->details[kDownloadedFiles]->children[0]->title, "report.pdf");
    EXPECT_EQ(cat->details[kDownloadedFiles]->size, 1000);
}

TEST_F(PrivacyReaders, ChromeEveryKind) {
    // Chrome's newer cookie place, and a file name macOS would match regardless of case.
    EXPECT_EQ(loc.chrome.cookies, home + kChrome + "/Default/Network/Cookies");
    EXPECT_EQ(loc.chrome.login, home + kChrome + "/Default/Login Data");
    std::vector<std::string> messages;
    auto cat = PrivacyInfos::readChrome(loc, &messages);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(cat->details.size(), 8u);
    EXPECT_EQ(cat->title, "Chrome");
    const auto& visits = *cat->details[kVisitHistory];
    ASSERT_EQ(visits.children.size(), 4u);
    EXPECT_EQ(visits.size, 4 * 512);
    EXPECT_EQ(visits.childrenInfos.totalNumber, 4);
    EXPECT_EQ(visits.children[0]->title, "News; today's \"top\" -- stories");
    EXPECT_EQ(visits.children[0]->id(), std::to_string(chromeTime(1700000100)));
    EXPECT_EQ(unixSeconds(visits.children[0]->date), 1700000100);
    EXPECT_EQ(visits.children[0]->description, "Visit History");
    // The gone download is history but no file.
    EXPECT_EQ(cat->details[kDownloadsHistory]->children.size(), 2u);
    ASSERT_EQ(cat->details[kDownloadedFiles]->children.size(), 1u);
    EXPECT_EQ(cat->details[kDownloadedFiles]->children[0]->title, "report.pdf");
    EXPECT_EQ(cat->details[kDownloadedFiles]->size, 1000);
    ASSERT_EQ(cat->details[kSearchHistory]->children.size(), 1u);
    EXPECT_EQ(cat->details[kSearchHistory]->children[0]->id(), "3");  // urls.id
    EXPECT_EQ(titles(*cat->details[kCookies]),
              (std::vector<std::string>{".b.example", ".a.example"}));
    ASSERT_EQ(cat->details[kLoginHistory]->children.size(), 2u);
    EXPECT_EQ(cat->details[kLoginHistory]->children[0]->id(),
              "https://login.example/,https://login.example/,ann");
    EXPECT_EQ(titles(*cat->details[kAutoFillHistory]), (std::vector<std::string>{"email", "name"}));
    // Autofill dates count seconds since 1970, not Chrome's microseconds since 1601.
    EXPECT_EQ(unixSeconds(cat->details[kAutoFillHistory]->children[0]->date), 1700000000);
    ASSERT_EQ(cat->details[kHTML5LocalStorage]->children.size(), 1u);
    EXPECT_EQ(cat->details[kHTML5LocalStorage]->children[0]->title, "leveldb");
    EXPECT_EQ(cat->details[kHTML5LocalStorage]->size, 300);
}

TEST_F(PrivacyReaders, ChromeEdgeRows) {
    {
        FixtureDb h(loc.chrome.history);
        h.exec("delete from visits; delete from keyword_search_terms;");
        addChromeVisit(h, 9, "https://untitled.example/", "", chromeTime(0));
        addChromeVisit(h, 10, "https://q.example/", "", chromeTime(5));
        h.run("insert into keyword_search_terms values (1, 10, 'q', 'q')", {});
    }
    auto cat = PrivacyInfos::readChrome(loc);
    const auto& visits = *cat->details[kVisitHistory];
    ASSERT_EQ(visits.children.size(), 2u);
    EXPECT_EQ(visits.children[0]->title, "https://untitled.example/");
    EXPECT_EQ(unixSeconds(visits.children[0]->date), 0);
    ASSERT_EQ(cat->details[kSearchHistory]->children.size(), 1u);
    EXPECT_EQ(cat->details[kSearchHistory]->children[0]->title, "Unknown");
}

TEST_F(PrivacyReaders, FirefoxEveryKind) {
    EXPECT_EQ(platform::lastPathComponent(loc.firefox.profile), "abcd1234.default-release");
    auto cat = PrivacyInfos::readFirefox(loc);
    const auto& visits = *cat->details[kVisitHistory];
    ASSERT_EQ(visits.children.size(), 2u);
    // id is the visit's, newest first within the page.
    EXPECT_EQ(visits.children[0]->id(), "2");
    EXPECT_EQ(unixSeconds(visits.children[0]->date), 1700000200);
    // A bookmark's keyword is the user's setting, not a trace: Firefox lists no searches.
    EXPECT_TRUE(cat->details[kSearchHistory]->children.empty());
    EXPECT_EQ(cat->details[kDownloadsHistory]->children.size(), 1u);
    ASSERT_EQ(cat->details[kDownloadedFiles]->children.size(), 1u);
    EXPECT_EQ(cat->details[kDownloadedFiles]->children[0]->title, "fx.bin");
    EXPECT_EQ(titles(*cat->details[kCookies]), std::vector<std::string>{".fx.example"});
    ASSERT_EQ(cat->details[kAutoFillHistory]->children.size(), 1u);
    EXPECT_EQ(cat->details[kAutoFillHistory]->children[0]->id(), "1,1");
    const auto& logins = *cat->details[kLoginHistory];
    EXPECT_EQ(titles(logins),
              (std::vector<std::string>{"https://a.example/login", "https://b.example/login"}));
    EXPECT_EQ(logins.size, 0);
    EXPECT_EQ(unixSeconds(logins.children[1]->date), 1700000001);
    ASSERT_EQ(cat->details[kHTML5LocalStorage]->children.size(), 1u);
    EXPECT_EQ(cat->details[kHTML5LocalStorage]->children[0]->size, 400);
}

TEST_F(PrivacyReaders, SafariEveryKind) {
    auto cat = PrivacyInfos::readSafari(loc);
    const auto& visits = *cat->details[kVisitHistory];
    ASSERT_EQ(visits.children.size(), 2u);
    EXPECT_EQ(visits.children[0]->title, "Apple");
    EXPECT_EQ(unixSeconds(visits.children[0]->date), 1700000200);
    ASSERT_EQ(cat->details[kDownloadsHistory]->children.size(), 1u);
    EXPECT_EQ(cat->details[kDownloadsHistory]->children[0]->title, "~/Downloads/safari.dmg");
    EXPECT_EQ(cat->details[kDownloadsHistory]->children[0]->id(),
              "5C2F8A10-0000-4000-8000-000000000001");
    ASSERT_EQ(cat->details[kDownloadedFiles]->children.size(), 1u);
    EXPECT_EQ(cat->details[kDownloadedFiles]->children[0]->url.path(),
              home + "/Downloads/safari.dmg");
    EXPECT_EQ(titles(*cat->details[kCookies]),
              (std::vector<std::string>{".apple.example", ".icloud.example"}));
    EXPECT_EQ(unixSeconds(cat->details[kCookies]->children[0]->date), 1700000000 + 86400);
    ASSERT_EQ(cat->details[kHTML5LocalStorage]->children.size(), 1u);
    EXPECT_EQ(cat->details[kHTML5LocalStorage]->size, 500);
}

TEST_F(PrivacyReaders, ALockedDatabaseLeavesItsKindsEmptyAndSaysSo) {
    DatabaseLock lock(loc.chrome.history);
    std::vector<std::string> messages;
    auto cat = PrivacyInfos::readChrome(loc, &messages);
    EXPECT_TRUE(cat->details[kVisitHistory]->children.empty());
    EXPECT_EQ(cat->details[kCookies]->children.size(), 2u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Chrome"), std::string::npos) << messages[0];
}

TEST(PrivacyLinuxLayout, ChromiumProfilesIniAndNoSafari) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    std::string home = layout.home();
    { FixtureDb h(home + "/.config/chromium/Default/History", "chrome_history"); }
    makeDir(home + "/.mozilla/firefox/aaa.default");
    makeDir(home + "/.mozilla/firefox/bbb.default-release");
    writeText(home + "/.mozilla/firefox/profiles.ini",
              "[Install11457493C5A56847]\nDefault=bbb.default-release\nLocked=1\n");
    auto loc = PrivacyLocations::locate(layout);
    EXPECT_EQ(loc.chrome.dataFolder, home + "/.config/chromium");
    EXPECT_EQ(loc.chrome.history, home + "/.config/chromium/Default/History");
    EXPECT_EQ(loc.firefox.profile, home + "/.mozilla/firefox/bbb.default-release");
    EXPECT_FALSE(loc.safari.has_value());
    // Chrome's own folder wins over Chromium's once it exists.
    makeDir(home + "/.config/google-chrome/Default");
    EXPECT_EQ(PrivacyLocations::locate(layout).chrome.dataFolder, home + "/.config/google-chrome");
}

}  // namespace

// Each record keeps the web address its store names (a visit's and a search's page, a
// download's source: Chrome's last redirect, Firefox's page, Safari's entry URL) exactly as
// written, hostile bytes included; a cookie or a file has none.
TEST_F(PrivacyReaders, RecordsKeepTheWebAddressTheirStoreNames) {
    const std::string hostile = "https://evil.example/\x1b]0;owned\x07\npath";
    {
        FixtureDb h(loc.chrome.history);
        h.run("insert into downloads_url_chains values (1, 0, 'https://dl.example/start')", {});
        h.run("insert into downloads_url_chains values (1, 1, 'https://cdn.example/report.pdf')",
              {});
        addChromeVisit(h, 7, hostile, "Evil", chromeTime(1700000050));
        FixtureDb p(loc.firefox.history);
        // The annotation of the downloaded file belongs to the page it came from.
        p.exec("update moz_places set url = 'https://fx.example/fx.bin' where id = 1");
    }
    auto chrome = PrivacyInfos::readChrome(loc);
    auto firefox = PrivacyInfos::readFirefox(loc);
    auto safari = PrivacyInfos::readSafari(loc);
    auto addresses = [](const CategoryInfoPtr& cat, int kind) {
        std::vector<std::string> out;
        for (const auto& r : cat->details[static_cast<size_t>(kind)]->children)
            out.push_back(r->address().value_or(""));
        return out;
    };
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        V got;
        V want;
    } cases[] = {
        {"Chrome visits", addresses(chrome, kVisitHistory),
         V{"https://news.example/", "https://plain.example/", "https://plain.example/",
           "https://search.example/?q=kittens", hostile}},
        {"Chrome searches", addresses(chrome, kSearchHistory),
         V{"https://search.example/?q=kittens"}},
        {"Chrome downloads", addresses(chrome, kDownloadsHistory),
         V{"", "https://cdn.example/report.pdf"}},  // newest first; the gone one has no chain
        {"Chrome cookies", addresses(chrome, kCookies), V{"", ""}},
        {"Chrome downloaded files", addresses(chrome, kDownloadedFiles), V{""}},
        {"Firefox visits", addresses(firefox, kVisitHistory),
         V{"https://fx.example/fx.bin", "https://fx.example/fx.bin"}},
        {"Firefox downloads", addresses(firefox, kDownloadsHistory),
         V{"https://fx.example/fx.bin"}},
        {"Safari visits", addresses(safari, kVisitHistory),
         V{"https://www.apple.example/", "https://www.apple.example/"}},
        {"Safari downloads", addresses(safari, kDownloadsHistory),
         V{"https://www.apple.example/safari.dmg"}},
        {"Safari cookies", addresses(safari, kCookies),
         V(safari->details[kCookies]->children.size())},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}
