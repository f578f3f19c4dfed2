/*
 * Runs the clarimond binary's duplicates command on a FakeMachine and checks its listing, its
 * clean and its settings. Copies are made by makeFile with equal sizes and fill bytes, and a
 * second pair gets a different size and fill byte so it never groups with the first. The listing
 * tests read the JSON categories through categoryJson. The clean test sets modification times so
 * that --keep newest has a clear winner. The last two tests check the stored size floor against
 * --min-size and run the examples printed by the clean's help.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "finders/FileHash.h"
#include "platform/system/UserDefaults.h"
#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// 614400 bytes: files of this size are found with no --min-size, while the 1000-byte pair below
// needs --min-size 1000.
constexpr int64_t kBig = 600 * 1024;

// Commands run against the macOS layout under the fake machine's root.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// Returns the first category whose title matches; when none does, a reference to a function-local
// static null value, which stays valid after the return.
const nlohmann::json& categoryJson(const nlohmann::json& feature, const std::string& title) {
    for (const auto& c : feature["categories"])
        if (c["title"] == title) return c;
    static nlohmann::json none;
    return none;
}

}  // namespace

TEST(DuplicatesCli, ScansTheHomeFolderOrThePathsGiven) {
    FakeMachine m;
    // The same size and fill byte in two folders under home make one group of two copies.
    makeFile(m.home() + "/Documents/a.bin", kBig, 'a');
    makeFile(m.home() + "/Downloads/a-copy.bin", kBig, 'a');
    std::string other = m.root() + "/elsewhere";
    // A second pair outside home, one byte larger, which a scan of home must not see.
    makeFile(other + "/x.bin", kBig + 1, 'x');
    makeFile(other + "/clean/y.bin", kBig + 1, 'x');

    auto home = runClarimond(args(m, {"duplicates", "--json"}));
    ASSERT_EQ(home.exitCode, 0) << home.errorOutput;
    auto j = nlohmann::json::parse(home.output);
    std::vector<std::string> titles;
    for (const auto& c : j["categories"]) titles.push_back(c["title"]);
    // The titles and their order are fixed and spelled exactly as the program emits them.
    EXPECT_EQ(titles, (std::vector<std::string>{"All", "Medias", "Picutre", "Document", "Other",
                                                "File", "Folder"}));
    const auto& all = categoryJson(j, "All");
    ASSERT_EQ(all["details"].size(), 1u);
    // The first child is the Documents copy, and each child carries its own size.
    EXPECT_EQ(all["details"][0]["children"][0]["path"], m.home() + "/Documents/a.bin");
    EXPECT_EQ(all["details"][0]["children"][1]["size"], kBig);
    // The total counts both copies: 2 × 614400 = 1228800.
    EXPECT_EQ(j["total"], 2 * kBig);
    // The streamed document has the keys every scan's JSON has.
    EXPECT_EQ(j["stopped"], false);
    // Indexed by state + 1: state -1 maps to partlyTicked, 0 to unticked and 1 to ticked.
    const char* names[] = {"partlyTicked", "unticked", "ticked"};
    for (const auto& c : j["categories"]) {
        EXPECT_EQ(c["stateName"], names[c["state"].get<int>() + 1]) << c["title"];
        for (const auto& d : c["details"])
            EXPECT_EQ(d["stateName"], names[d["state"].get<int>() + 1]) << d["path"];
    }

    // Paths replace the root; one named clean is written ./clean.
    auto paths = runClarimond(args(m, {"duplicates", other + "/x.bin", other + "/clean"}));
    ASSERT_EQ(paths.exitCode, 0) << paths.errorOutput;
    EXPECT_NE(paths.output.find("2 copies of"), std::string::npos) << paths.output;
    EXPECT_NE(paths.output.find(other + "/clean/y.bin"), std::string::npos);
    // a-copy.bin is absent because the given paths replace the home folder instead of adding to
    // it.
    EXPECT_EQ(paths.output.find("a-copy.bin"), std::string::npos);
    EXPECT_NE(paths.output.find("1 group of duplicates"), std::string::npos) << paths.output;

    // --min-size lowers the floor; a missing path is a usage error.
    makeFile(other + "/s1", 1000, 's');
    makeFile(other + "/s2", 1000, 's');
    // The floor is inclusive: with --min-size 1000 the 1000-byte pair joins the x.bin pair, which
    // gives two groups.
    auto small = runClarimond(args(m, {"duplicates", other, "--min-size", "1000", "--json"}));
    ASSERT_EQ(small.exitCode, 0) << small.errorOutput;
    EXPECT_EQ(categoryJson(nlohmann::json::parse(small.output), "All")["details"].size(), 2u);
    // A path that does not exist ends with exit code 2 and an error prefixed with the program
    // name.
    auto missing = runClarimond(args(m, {"duplicates", other + "/absent"}));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errorOutput.find("clarimond: "), std::string::npos);
}

TEST(DuplicatesCli, CleanShowsThePlanAsksAndKeepsOneCopyOfEverything) {
    FakeMachine m;
    std::string d = m.root() + "/data";
    // A and B each hold the same big.bin and note.txt, so the two folders are copies of each
    // other, and so are their files.
    for (const char* top : {"/x/A", "/y/B"}) {
        makeFile(d + top + "/big.bin", kBig, 'b');
        makeFile(d + top + "/note.txt", 40, 'n');
    }
    makeFile(d + "/one.bin", kBig + 3, 'o');
    makeFile(d + "/two.bin", kBig + 3, 'o');
    // Folder B is newer, but A's big.bin is the newer file.
    namespace fs = std::filesystem;
    auto now = fs::file_time_type::clock::now();
    // With --keep newest the folder group keeps B, the newer folder, and removes A; the file group
    // would keep A's big.bin, but that file goes with A, so B's older big.bin is kept instead, as
    // the dry run reports.
    fs::last_write_time(d + "/y/B/big.bin", now - std::chrono::hours(50));
    fs::last_write_time(d + "/x/A/big.bin", now - std::chrono::hours(10));
    fs::last_write_time(d + "/x/A", now - std::chrono::hours(40));
    fs::last_write_time(d + "/y/B", now - std::chrono::hours(5));

    // --dry-run with --details prints the plan with one remove line per entry and deletes nothing.
    auto dry = runClarimond(
        args(m, {"duplicates", "clean", d, "--keep", "newest", "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_NE(dry.output.find("Dry run: nothing was deleted."), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("remove  " + d + "/x/A"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("kept so that a copy of its content remains: " + d + "/y/B/big.bin"),
              std::string::npos)
        << dry.output;
    // Without --yes and with no yes given, the command ends with exit code 1 and removes nothing.
    auto unconfirmed = runClarimond(args(m, {"duplicates", "clean", d, "--keep", "newest"}));
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(exists(d + "/x/A/big.bin"));
    EXPECT_EQ(runClarimond(args(m, {"duplicates", "clean", d})).exitCode, 2);  // --keep required

    auto r =
        runClarimond(args(m, {"duplicates", "clean", d, "--keep", "newest", "--yes", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    // Two removals: folder A as one entry, and one of one.bin and two.bin.
    EXPECT_EQ(j["removed"], 2);
    EXPECT_FALSE(exists(d + "/x/A"));
    EXPECT_TRUE(exists(d + "/y/B/big.bin"));
    EXPECT_TRUE(exists(d + "/y/B/note.txt"));
    // Exactly one file of the pair survives, whichever one the newest rule picked.
    EXPECT_NE(exists(d + "/one.bin"), exists(d + "/two.bin"));
    expectCategorySizesAddUp(j["remaining"]);
    // Nothing is left to find.
    auto again = runClarimond(args(m, {"duplicates", d, "--json"}));
    // A rescan of the same folder finds no group at all.
    EXPECT_TRUE(categoryJson(nlohmann::json::parse(again.output), "All")["details"].empty());
}

// "DuplicateLitmitSize" is in kilobytes: a limit whose bytes do not fit in 64 bits admits no
// file, instead of wrapping around to a negative floor that lists six-byte copies.
TEST(DuplicatesCli, StoredSizeLimitTooLargeForBytesAdmitsNothing) {
    FakeMachine m;
    std::string d = m.root() + "/data";
    // Two six-byte copies, far below any floor counted in kilobytes.
    writeText(d + "/a.txt", "sixsix");
    writeText(d + "/b.txt", "sixsix");
    platform::UserDefaults prefs(m.home() + "/Library/Preferences/com.clarimond.Clarimond.plist");
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // Three limits in kilobytes whose byte counts pass the int64 maximum: 10^16 KB is about 1.02 ×
    // 10^19 bytes; kMax / 1024 + 1 is 2^53, and 1024 times that is 2^63, one more than the
    // maximum; and kMax itself.
    for (int64_t kb : {int64_t{10000000000000000}, kMax / 1024 + 1, kMax}) {
        // An empty string from set is taken as success.
        ASSERT_EQ(prefs.set("DuplicateLitmitSize", static_cast<long long>(kb)), "");
        auto r = runClarimond(args(m, {"duplicates", d, "--json"}));
        ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
        EXPECT_TRUE(categoryJson(nlohmann::json::parse(r.output), "All")["details"].empty())
            << kb << ": " << r.output;
    }
    // The command's own floor still rules over the stored one.
    auto given = runClarimond(args(m, {"duplicates", d, "--min-size", "1", "--json"}));
    // --min-size 1 overrides the stored limit, so the six-byte pair forms one group.
    EXPECT_EQ(categoryJson(nlohmann::json::parse(given.output), "All")["details"].size(), 1u);
}

// The examples `duplicates clean --help` ends with run as written (on a machine of copies).
TEST(DuplicatesCli, CleanHelpExamplesRun) {
    FakeMachine m;
    makeFile(m.home() + "/Documents/a.bin", kBig, 'a');
    makeFile(m.home() + "/Downloads/a-copy.bin", kBig, 'a');
    // Printing help needs no machine, so this run goes without args.
    auto help = runClarimond({"duplicates", "clean", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::vector<std::string>> examples;
    auto at = help.output.find("Examples:\n");
    ASSERT_NE(at, std::string::npos) << help.output;
    std::istringstream lines(help.output.substr(at));
    // Each line from the Examples heading onward whose first word is clarimond becomes one
    // argument list without that word; all other lines, blank ones included, are skipped.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> example;
        std::string word;
        words >> word;
        if (word != "clarimond") continue;
        while (words >> word) example.push_back(word);
        examples.push_back(example);
    }
    // The help is expected to end with exactly three examples.
    ASSERT_EQ(examples.size(), 3u) << help.output;
    for (const auto& example : examples) {
        auto r = runClarimond(args(m, example));
        // The last word names the example in the failure message.
        EXPECT_EQ(r.exitCode, 0) << example.back() << ": " << r.errorOutput;
    }
    // After all the examples have run, exactly one of the two copies remains.
    EXPECT_NE(exists(m.home() + "/Documents/a.bin"), exists(m.home() + "/Downloads/a-copy.bin"));
}
