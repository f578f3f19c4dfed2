/*
 * Runs the privacy scan and clean commands against browser profiles that populateBrowsers plants
 * under a temporary home, and checks what is listed, what is removed and what is left. The
 * PrivacyCli fixture builds the tree for each test and provides the home, a macos argument builder
 * and a count of the History visits table. cleanJson runs a clean with --json and parses the
 * result. Tests change the fixture databases through FixtureDb before a run and read them back
 * after, so expectations cover the stores as well as the output. Status 2 marks a usage error, and
 * 1 a clean refused or partly failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/core/FileURL.h"
#include "platform/fs/FileIO.h"
#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Profile folders relative to the home, as populateBrowsers lays them out for a macos machine.
const std::string kChromeProfile = "/Library/Application Support/Google/Chrome/Default";
const std::string kFirefoxProfile =
    "/Library/Application Support/Firefox/Profiles/abcd1234.default-release";

class PrivacyCli : public ::testing::Test {
  protected:
    // home is initialised from tmp.path(). This works because tmp is declared before home below:
    // members are built in declaration order, whatever the initialiser list says.
    PrivacyCli() : home(populateBrowsers(tmp.path(), "alice")) {}
    std::vector<std::string> args(std::vector<std::string> rest) const {
        return onMachine("macos", tmp.path(), std::move(rest));
    }
    // Opens the History database afresh on each call, so the count reflects what the last run
    // left.
    int64_t visits() const { return FixtureDb(home + kChromeProfile + "/History").count("visits"); }
    // The JSON a clean prints.
    nlohmann::json cleanJson(std::vector<std::string> rest) const {
        // Puts the subcommand words before the caller's options and adds --json. Both 0 and 1 are
        // accepted, since some tests expect part of the plan to fail, and the output is parsed
        // either way.
        rest.insert(rest.begin(), {"privacy", "clean"});
        rest.push_back("--json");
        auto r = runClarimond(args(rest));
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.errorOutput;
        return nlohmann::json::parse(r.output);
    }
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
    // Record titles appear only with --details, together with their time stamps.
    EXPECT_FALSE(has(r.output, "today's")) << "titles only with --details";
    auto d = runClarimond(args({"privacy", "scan", "--details"}));
    EXPECT_TRUE(has(d.output, "2023-11-14T22:15:00Z  News; today's \"top\" -- stories"))
        << d.output;
}

TEST_F(PrivacyCli, ScanJsonHasCategoriesWithRecordsAndIds) {
    auto r = runClarimond(args({"privacy", "scan", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    // One category per browser, with Chrome first. Its eight detail kinds have Search History at
    // index 3, and child ids are strings.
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
    // The total must equal the sum of the three categories' sizes.
    EXPECT_EQ(j["total"], sum);
}

// A record's web address is in the JSON only, whole and as written; the text output, even
// with --details, stays as it was and never carries the address's terminal controls.
TEST_F(PrivacyCli, AWebAddressIsInTheJsonAndTheTextStaysAsItWas) {
    // The address carries terminal control bytes, and only url row 2 is changed to it.
    const std::string hostile = "https://evil.example/\x1b]0;owned\x07";
    // before is taken ahead of the change, so the whole --details text can be compared afterwards.
    auto before = runClarimond(args({"privacy", "scan", "--details"}));
    {
        FixtureDb h(home + kChromeProfile + "/History");
        h.run("update urls set url = ? where id = 2", {hostile});
    }
    auto after = runClarimond(args({"privacy", "scan", "--details"}));
    EXPECT_EQ(after.output, before.output);
    auto j = nlohmann::json::parse(runClarimond(args({"privacy", "scan", "--json"})).output);
    // Visit History is details[0]; its second child is url row 2, whose address the JSON keeps
    // byte for byte.
    const auto& visits = j["categories"][0]["details"][0]["children"];
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits[0]["address"], "https://news.example/");
    EXPECT_EQ(visits[1]["address"], hostile);
    const auto& cookies = j["categories"][0]["details"][4]["children"];
    ASSERT_FALSE(cookies.empty());
    // Cookies, at details[4], carry no address field at all.
    EXPECT_FALSE(cookies[0].contains("address"));
}

TEST_F(PrivacyCli, DryRunAndUnconfirmedRemoveNothing) {
    auto dry = runClarimond(args({"privacy", "clean", "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_TRUE(has(dry.output, "Chrome Visit History: 4 records")) << dry.output;
    EXPECT_TRUE(has(dry.output, "Dry run: nothing was removed.")) << dry.output;
    // --kind without --yes is not confirmed: status 1, and the visits and the downloaded file both
    // remain.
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
    // 6 records are the 4 visits plus Chrome's 2 cookies, 512 bytes each: 3072 bytes, shown as
    // 3.07 KB, so the unit here is 1000 bytes. "Cookies" is accepted in that case as well as
    // "cookies".
    EXPECT_TRUE(has(r.output, "Removed 6 records, 3.07 KB.")) << r.output;
    EXPECT_EQ(visits(), 0);
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Network/Cookies").count("cookies"), 0);
    // Firefox's cookies and Chrome's other kinds stay.
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Login Data").count("logins"), 2);
    auto after = nlohmann::json::parse(runClarimond(args({"privacy", "scan", "--json"})).output);
    // Firefox's cookies, category 1 details[4], still hold their one record.
    EXPECT_EQ(after["categories"][1]["details"][4]["children"].size(), 1u);
}

// A browser profile or a downloaded file in a place excluded from every tool is not read or
// listed, and stays whole after a clean.
TEST_F(PrivacyCli, AnExcludedProfileOrDownloadIsLeftAlone) {
    // --exclude is given before the command. With the Chrome profile excluded, Chrome does not
    // appear in the output, its visits stay at 4 and the excluded download is kept.
    auto r = runClarimond(
        args({"--exclude", home + kChromeProfile, "--exclude", home + "/Downloads/report.pdf",
              "privacy", "clean", "--kind", "visits", "--kind", "downloaded-files", "--yes"}));
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output << r.errorOutput;
    EXPECT_EQ(visits(), 4);
    EXPECT_TRUE(exists(home + "/Downloads/report.pdf"));
    EXPECT_FALSE(has(r.output, "Chrome")) << r.output;
}

TEST_F(PrivacyCli, MatchCleansOnlyRecordsWhoseTitleContainsTheText) {
    // The match is against record titles; the quotes and the apostrophe pass as part of one
    // argument. One 512-byte record goes.
    auto r = runClarimond(args({"privacy", "clean", "--match", "today's \"top\"", "--yes"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_TRUE(has(r.output, "News; today's \"top\" -- stories")) << r.output;
    EXPECT_TRUE(has(r.output, "Removed 1 record, 512 bytes.")) << r.output;
    FixtureDb h(home + kChromeProfile + "/History");
    EXPECT_EQ(h.count("visits"), 3);
    // Visits drop from 4 to 3, and url row 1 goes with its visit, leaving rows 2 and 3.
    EXPECT_EQ(h.column("select id from urls order by id"), (std::vector<std::string>{"2", "3"}));
}

TEST_F(PrivacyCli, ALockedDatabaseIsReportedAndLeftAlone) {
    auto scan = runClarimond(args({"privacy", "scan"}));  // reads before the lock
    ASSERT_EQ(scan.exitCode, 0);
    // A second process holding the lock, as a running browser does. Cookies stay cleanable.
    DatabaseLock lock(home + kChromeProfile + "/History");
    // lock is held until the test ends, so the clean runs while History is locked. The error names
    // the browser and the file, nothing is cleaned, and the status is 1.
    auto r = runClarimond(
        args({"privacy", "clean", "--browser", "chrome", "--kind", "visits", "--yes"}));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(has(r.errorOutput, "Chrome: History is locked")) << r.errorOutput;
    EXPECT_TRUE(has(r.output, "Nothing to clean.")) << r.output;
}

TEST_F(PrivacyCli, RunningBrowsersAreNamed) {
    // A fixture proc tree where process 4242 is firefox and 4243 is bash. Only Firefox is reported
    // as running, on stderr, even for a dry run.
    writeText(tmp / "proc/4242/comm", "firefox\n");
    writeText(tmp / "proc/4243/comm", "bash\n");
    auto r = runClarimond(args({"privacy", "clean", "--browser", "firefox", "--dry-run"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_TRUE(has(r.errorOutput, "Firefox is running")) << r.errorOutput;
    EXPECT_FALSE(has(r.errorOutput, "Chrome is running")) << r.errorOutput;
}

TEST_F(PrivacyCli, UsageErrors) {
    // An unknown kind, an unknown browser and privacy with no subcommand are each usage errors
    // with status 2, and the visits stay untouched.
    for (const auto& a :
         std::vector<std::vector<std::string>>{{"privacy", "clean", "--kind", "bookmarks"},
                                               {"privacy", "clean", "--browser", "opera"},
                                               {"privacy"}}) {
        auto r = runClarimond(args(a));
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(a) << r.errorOutput;
    }
    EXPECT_EQ(visits(), 4);
}

// A missing file reads as the empty string, so a comparison with expected text fails instead of
// throwing.
std::string bytesOf(const std::string& path) { return platform::readWholeFile(path).value_or(""); }

// Rows planted in the stores that name files outside --root: none is removed, those that
// leave the tree are listed as such, and the count is what went from the copied tree.
TEST_F(PrivacyCli, PathsFromTheStoresStayInsideTheRoot) {
    // host is a directory outside the home; escape, in Downloads, is a link to it.
    TempDir host;
    writeText(host / "victim.txt", "the host's own file");
    const std::string victim = std::filesystem::canonical(host / "victim.txt").string();
    makeLink(host.path(), home + "/Downloads/escape");
    {
        FixtureDb h(home + kChromeProfile + "/History");
        // Three download rows name the victim: by its real absolute path, through the escape link,
        // and by climbing out of /Users/alice with "..".
        addChromeDownload(h, 10, victim, chromeTime(1700000900));  // the host's path as it is
        addChromeDownload(h, 11, "/Users/alice/Downloads/escape/victim.txt",
                          chromeTime(1700000901));
        addChromeDownload(h, 12, "/Users/alice/../../../../../../../.." + victim,
                          chromeTime(1700000902));
    }
    auto dry = runClarimond(
        args({"privacy", "clean", "--kind", "downloaded-files", "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // Paths are shown as the store wrote them: the one through the link is marked as outside the
    // scanned tree. The victim's host path never appears as a tab-led file entry.
    EXPECT_TRUE(
        has(dry.output, "/Users/alice/Downloads/escape/victim.txt  (outside the scanned tree)"))
        << dry.output;
    EXPECT_TRUE(has(dry.output, "/../../../../../../../..")) << dry.output;
    EXPECT_TRUE(has(dry.output, home + "/Downloads/report.pdf")) << dry.output;
    EXPECT_FALSE(has(dry.output, "\t" + victim)) << dry.output;

    auto j = cleanJson({"--kind", "downloaded-files", "--yes"});
    // The three removed files are the fixture's own downloads, report.pdf, fx.bin and safari.dmg,
    // whose sizes sum to 6000 bytes; the victim is not among them.
    EXPECT_EQ(j["removed"], 3);
    EXPECT_EQ(j["bytes"], 1000 + 2000 + 3000);
    EXPECT_EQ(bytesOf(victim), "the host's own file");
    for (const char* gone : {"report.pdf", "fx.bin", "safari.dmg"})
        EXPECT_FALSE(exists(home + "/Downloads/" + gone)) << gone;
    // The link itself stays.
    EXPECT_TRUE(exists(home + "/Downloads/escape"));
    // The history rows are another kind, untouched.
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/History").count("downloads"), 5);
}

// Chrome's paths are plain paths: "a%20b.pdf" is that file, never "a b.pdf". Firefox's are
// file URLs, whose escapes are decoded.
TEST_F(PrivacyCli, OnlyFileURLsArePercentDecoded) {
    // Each pair holds the planned file and a decoy whose name is the other reading of the same
    // path. Each planned file holds "planned", 7 bytes, so 14 bytes go in all.
    writeText(home + "/Downloads/a%20b.pdf", "planned");
    writeText(home + "/Downloads/a b.pdf", "a b: not planned");
    writeText(home + "/Downloads/c d.pdf", "planned");
    writeText(home + "/Downloads/c%20d.pdf", "c%20d: not planned");
    {
        FixtureDb h(home + kChromeProfile + "/History");
        // The fixture's rows are deleted so that only the planted ones are planned, which is why
        // report.pdf stays.
        h.exec("delete from downloads");
        addChromeDownload(h, 1, "/Users/alice/Downloads/a%20b.pdf", chromeTime(1700000900));
        FixtureDb p(home + kFirefoxProfile + "/places.sqlite");
        p.exec("delete from moz_annos");
        // FileURL::fromPath builds a file URL, so the space in "c d.pdf" is stored escaped in the
        // Firefox row.
        p.run(
            "insert into moz_annos(place_id, anno_attribute_id, content, dateAdded) "
            "values (1, 1, ?, 1)",
            {platform::FileURL::fromPath("/Users/alice/Downloads/c d.pdf").absoluteString()});
    }
    auto j = cleanJson(
        {"--browser", "chrome", "--browser", "firefox", "--kind", "downloaded-files", "--yes"});
    EXPECT_EQ(j["removed"], 2);
    EXPECT_EQ(j["bytes"], 14);
    EXPECT_FALSE(exists(home + "/Downloads/a%20b.pdf"));
    EXPECT_FALSE(exists(home + "/Downloads/c d.pdf"));
    EXPECT_EQ(bytesOf(home + "/Downloads/a b.pdf"), "a b: not planned");
    EXPECT_EQ(bytesOf(home + "/Downloads/c%20d.pdf"), "c%20d: not planned");
    EXPECT_TRUE(exists(home + "/Downloads/report.pdf"));
}

// Rows that share the value the spec'd statement deleted by go one by one.
TEST_F(PrivacyCli, RowsSharingATimeAreSeparateRecords) {
    // moment is shared by two cookies and two visits, so a clean that chose rows by time alone
    // would take both twins.
    const int64_t moment = chromeTime(1700009999);
    {
        FixtureDb c(home + kChromeProfile + "/Network/Cookies");
        addChromeCookie(c, ".twin-a.example", "sid", moment);
        addChromeCookie(c, ".twin-b.example", "sid", moment);
        FixtureDb h(home + kChromeProfile + "/History");
        addChromeVisit(h, 20, "https://twin-a.example/", "Twin A", moment);
        addChromeVisit(h, 21, "https://twin-b.example/", "Twin B", moment);
    }
    auto j = cleanJson({"--browser", "chrome", "--match", "twin-a", "--yes"});
    EXPECT_EQ(j["removed"], 1);  // the cookie; the visit's title is "Twin A"
    j = cleanJson({"--browser", "chrome", "--kind", "visits", "--match", "Twin A", "--yes"});
    EXPECT_EQ(j["removed"], 1);
    FixtureDb c(home + kChromeProfile + "/Network/Cookies");
    EXPECT_EQ(
        c.column("select host_key from cookies where creation_utc = " + std::to_string(moment)),
        std::vector<std::string>{".twin-b.example"});
    // Three cookies are the fixture's two plus the twin-b one.
    EXPECT_EQ(c.count("cookies"), 3);
    FixtureDb h(home + kChromeProfile + "/History");
    // visits.url holds the urls row id, so "21" is twin B's visit; url row 20 went with its visit.
    EXPECT_EQ(h.column("select url from visits where visit_time = " + std::to_string(moment)),
              std::vector<std::string>{"21"});
    EXPECT_EQ(h.column("select id from urls where id >= 20"), std::vector<std::string>{"21"});
}

// A clean that names no kind takes the traces and leaves the user's own things: downloaded
// documents, saved logins, add-on storage and bookmark keywords.
TEST_F(PrivacyCli, ABareCleanLeavesTheUsersOwnThings) {
    // One add-on storage file in each browser profile, which a bare clean must keep.
    makeFile(home + kFirefoxProfile + "/storage/default/moz-extension+++1234/idb/data.sqlite", 50);
    makeFile(home + kChromeProfile + "/Local Storage/chrome-extension_abcd_0.localstorage", 60);
    // The saved-logins file's bytes before the clean, for comparison after it.
    const std::string logins = bytesOf(home + kFirefoxProfile + "/logins.json");
    auto dry = runClarimond(args({"privacy", "clean", "--dry-run"}));
    // The dry run names the kinds left out unless asked for, and plans no Downloaded Files line.
    EXPECT_TRUE(has(dry.output, "Left unless named: Downloaded Files, Login History"))
        << dry.output;
    EXPECT_FALSE(has(dry.output, "Downloaded Files: ")) << dry.output;

    auto j = cleanJson({"--yes"});
    EXPECT_GT(j["removed"].get<int64_t>(), 0);
    for (const auto& k : j["plan"]) {
        EXPECT_NE(k["kind"], "Downloaded Files");
        EXPECT_NE(k["kind"], "Login History");
    }
    EXPECT_EQ(visits(), 0);
    for (const char* kept : {"report.pdf", "fx.bin", "safari.dmg"})
        EXPECT_TRUE(exists(home + "/Downloads/" + kept)) << kept;
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Login Data").count("logins"), 2);
    EXPECT_EQ(bytesOf(home + kFirefoxProfile + "/logins.json"), logins);
    EXPECT_TRUE(exists(home + kFirefoxProfile + "/storage/default/moz-extension+++1234"));
    // Site storage under storage/default goes, while the add-on's storage next to it stays.
    EXPECT_FALSE(exists(home + kFirefoxProfile + "/storage/default/https+++fx.example"));
    EXPECT_TRUE(
        exists(home + kChromeProfile + "/Local Storage/chrome-extension_abcd_0.localstorage"));
    EXPECT_EQ(FixtureDb(home + kFirefoxProfile + "/places.sqlite").count("moz_keywords"), 1);

    // Named, they go.
    j = cleanJson({"--kind", "logins", "--yes"});
    // Naming logins removes 4 records, Chrome's 2 among them, and leaves Firefox's logins array
    // empty.
    EXPECT_EQ(j["removed"], 4);
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Login Data").count("logins"), 0);
    auto doc = nlohmann::json::parse(bytesOf(home + kFirefoxProfile + "/logins.json"));
    EXPECT_TRUE(doc["logins"].empty());
}

TEST_F(PrivacyCli, DryRunDetailsListsEveryRecordAndFile) {
    auto r = runClarimond(args({"privacy", "clean", "--dry-run", "--details", "--kind", "cookies",
                                "--kind", "local-storage"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    // Cookie lines are indented, give the size, a tab and the host; file lines are a tab followed
    // by the path.
    for (const std::string& line : std::vector<std::string>{
             "    512 bytes\t.a.example", "    512 bytes\t.b.example", "    512 bytes\t.fx.example",
             "    512 bytes\t.apple.example",
             "\t" + home + kChromeProfile + "/Local Storage/leveldb",
             "\t" + home + "/Library/Safari/LocalStorage/https_www.apple.example_0.localstorage"})
        EXPECT_TRUE(has(r.output, line)) << line << "\n" << r.output;
    EXPECT_TRUE(has(r.output, "Dry run: nothing was removed.")) << r.output;
    auto j = nlohmann::json::parse(
        runClarimond(args({"privacy", "clean", "--dry-run", "--details", "--json"})).output);
    // In the JSON, the counts of all planKinds add up to the number of plan entries: one entry per
    // record.
    int64_t counted = 0;
    for (const auto& k : j["planKinds"]) counted += k["count"].get<int64_t>();
    EXPECT_EQ(static_cast<int64_t>(j["plan"].size()), counted);
    // Chrome's two cookies remain after both dry runs.
    EXPECT_EQ(FixtureDb(home + kChromeProfile + "/Network/Cookies").count("cookies"), 2);
}

// Firefox's saved-login file is never followed through a link, nor replaced by one of
// another mode.
TEST_F(PrivacyCli, SavedLoginsFileIsOnlyTheRegularFile) {
    const std::string file = home + kFirefoxProfile + "/logins.json";
    // Mode 0600 is set first, so the check after removing the one matching login shows the
    // rewritten file is still a regular file with exactly 0600.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    auto j =
        cleanJson({"--browser", "firefox", "--kind", "logins", "--match", "a.example", "--yes"});
    EXPECT_EQ(j["removed"], 1);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    TempDir elsewhere;
    const std::string target = elsewhere / "logins.json";
    // The file is moved elsewhere and replaced by a link to it. The clean then refuses with status
    // 1 and names the link; the link stays and the target is unchanged.
    std::filesystem::rename(file, target);
    makeLink(target, file);
    const std::string before = bytesOf(target);
    auto r = runClarimond(
        args({"privacy", "clean", "--browser", "firefox", "--kind", "logins", "--yes"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.errorOutput, "logins.json is a symbolic link")) << r.errorOutput;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(bytesOf(target), before);
}

// A planned downloaded file replaced by another document at the prompt is not the file that
// was planned: it stays byte for byte, the other planned file goes, and the count says one.
TEST_F(PrivacyCli, ADownloadedFileSwappedAtThePromptStays) {
    // A second 500-byte download gives two planned records. The plan's 1.50 KB is report.pdf's
    // 1000 bytes plus these 500.
    makeFile(home + "/Downloads/second.pdf", 500);
    {
        FixtureDb h(home + kChromeProfile + "/History");
        addChromeDownload(h, 3, "/Users/alice/Downloads/second.pdf", chromeTime(1700000900));
    }
    const std::string report = home + "/Downloads/report.pdf";
    TempDir scratch;
    // The shell line runs at the prompt and replaces report.pdf with a new file of other content.
    // The clean reports it changed since the scan, removes only second.pdf and ends with status 1.
    auto r = runClarimondAnsweringYes(
        args({"privacy", "clean", "--browser", "chrome", "--kind", "downloaded-files"}),
        "rm -f '" + report + "' && printf 'another document' > '" + report + "'", scratch.path());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(has(r.output, "2 records, 1.50 KB to remove")) << r.output;
    EXPECT_TRUE(has(r.output, "Removed 1 record, 500 bytes.")) << r.output;
    EXPECT_TRUE(has(r.output, "report.pdf: changed since the scan")) << r.output;
    EXPECT_EQ(bytesOf(report), "another document");
    EXPECT_FALSE(exists(home + "/Downloads/second.pdf"));
}

}  // namespace
