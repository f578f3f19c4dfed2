#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond::test;

namespace {

const std::string kChromeProfile = "/Library/Application Support/Google/Chrome/Default";

class PrivacyCli : public ::testing::Test {
  protected:
    PrivacyCli() : home(populateBrowsers(tmp.path(), "alice")) {}
    std::vector<std::string> args(std::vector<std::string> rest) const {
        std::vector<std::string> a = {"--layout", "macos", "--root", tmp.path(), "--user", "alice"};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    int64_t visits() const { return FixtureDb(home + kChromeProfile + "/History").count("visits"); }
    TempDir tmp;
    std::string home;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(PrivacyCli, ScanListsEveryKindPerBrowser) {
    auto r = runClarimond(args({"privacy", "scan"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_TRUE(has(r.output, "Chrome: ")) << r.output;
    EXPECT_TRUE(has(r.output, "Firefox: ")) << r.output;
    EXPECT_TRUE(has(r.output, "Safari: ")) << r.output;
    EXPECT_TRUE(has(r.output, "  Visit History: 4 records, 2.05 KB")) << r.output;
    EXPECT_TRUE(has(r.output, "  HTML5 Local Storage: ")) << r.output;
    EXPECT_TRUE(has(r.output, "Nothing was removed.")) << r.output;
    EXPECT_FALSE(has(r.output, "today's")) << "titles only with --details";
    auto d = runClarimond(args({"privacy", "scan", "--details"}));
    EXPECT_TRUE(has(d.output, "2023-11-14T22:15:00Z  News; today's \"top\" -- stories"))
        << d.output;
}

TEST_F(PrivacyCli, ScanJsonHasCategoriesWithRecordsAndIds) {
    auto r = runClarimond(args({"privacy", "scan", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    ASSERT_EQ(j["categories"].size(), 3u);
    const auto& chrome = j["categories"][0];
    EXPECT_EQ(chrome["title"], "Chrome");
    EXPECT_EQ(chrome["finder"], 0);
    ASSERT_EQ(chrome["details"].size(), 8u);
    const auto& search = chrome["details"][3];
    EXPECT_EQ(search["title"], "Search History");
    ASSERT_EQ(search["children"].size(), 1u);
    EXPECT_EQ(search["children"][0]["title"], "kittens - Search");
    EXPECT_EQ(search["children"][0]["id"], "3");
    int64_t sum = 0;
    for (const auto& c : j["categories"]) sum += c["size"].get<int64_t>();
    EXPECT_EQ(j["total"], sum);
}

TEST_F(PrivacyCli, DryRunAndUnconfirmedRemoveNothing) {
    auto dry = runClarimond(args({"privacy", "clean", "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_TRUE(has(dry.output, "Chrome Visit History: 4 records")) << dry.output;
    EXPECT_TRUE(has(dry.output, "Dry run: nothing was removed.")) << dry.output;
    auto asked = runClarimond(args({"privacy", "clean", "--kind", "visits"}));
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_TRUE(has(asked.errorOutput, "not confirmed")) << asked.errorOutput;
    EXPECT_EQ(visits(), 4);
    EXPECT_TRUE(exists(home + "/Downloads/report.pdf"));
}

TEST_F(PrivacyCli, CleanChosenKindsOfOneBrowser) {
    auto r = runClarimond(args({"privacy", "clean", "--browser", "chrome", "--kind", "visits",
                                "--kind", "Cookies", "--yes"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_TRUE(has(r.output, "Removed 6 records, 3.07 KB.")) << r.output;
    EXPECT_EQ(visits(), 0);
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Network/Cookies").count("cookies"), 0);
    // Firefox's cookies and Chrome's other kinds stay.
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Login Data").count("logins"), 2);
    auto after = nlohmann::json::parse(runClarimond(args({"privacy", "scan", "--json"})).output);
    EXPECT_EQ(after["categories"][1]["details"][4]["children"].size(), 1u);
}

TEST_F(PrivacyCli, MatchCleansOnlyRecordsWhoseTitleContainsTheText) {
    auto r = runClarimond(args({"privacy", "clean", "--match", "today's \"top\"", "--yes"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_TRUE(has(r.output, "News; today's \"top\" -- stories")) << r.output;
    EXPECT_TRUE(has(r.output, "Removed 1 record, 512 bytes.")) << r.output;
    FixtureDb h(home + kChromeProfile + "/History");
    EXPECT_EQ(h.count("visits"), 3);
    EXPECT_EQ(h.column("select id from urls order by id"), (std::vector<std::string>{"2", "3"}));
}

TEST_F(PrivacyCli, ALockedDatabaseIsReportedAndLeftAlone) {
    auto scan = runClarimond(args({"privacy", "scan"}));  // reads before the lock
    ASSERT_EQ(scan.exitCode, 0);
    // A second process holding the lock, as a running browser does. Cookies stay cleanable.
    DatabaseLock lock(home + kChromeProfile + "/History");
    auto r = runClarimond(
        args({"privacy", "clean", "--browser", "chrome", "--kind", "visits", "--yes"}));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(has(r.errorOutput, "Chrome: History is locked")) << r.errorOutput;
    EXPECT_TRUE(has(r.output, "Nothing to clean.")) << r.output;
}

TEST_F(PrivacyCli, RunningBrowsersAreNamed) {
    writeText(tmp / "proc/4242/comm", "firefox\n");
    writeText(tmp / "proc/4243/comm", "bash\n");
    auto r = runClarimond(args({"privacy", "clean", "--browser", "firefox", "--dry-run"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_TRUE(has(r.errorOutput, "Firefox is running")) << r.errorOutput;
    EXPECT_FALSE(has(r.errorOutput, "Chrome is running")) << r.errorOutput;
}

TEST_F(PrivacyCli, UsageErrors) {
    for (const auto& a :
         std::vector<std::vector<std::string>>{{"privacy", "clean", "--kind", "bookmarks"},
                                               {"privacy", "clean", "--browser", "opera"},
                                               {"privacy"}}) {
        auto r = runClarimond(args(a));
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(a) << r.errorOutput;
    }
    EXPECT_EQ(visits(), 4);
}

}  // namespace
