/*
 * Runs the similar command end to end on a fake macOS root and checks its JSON and text output.
 * The Pictures fixture puts one photo in three versions beside an unrelated photo in
 * home/Pictures, and two byte-identical PNGs in a folder outside home. Listing with no path scans
 * only Pictures, and given paths are scanned instead. --level sets the grouping level. clean keeps
 * one picture per group, or removes every member with --all-members. Each test builds its own
 * FakeMachine, so files removed in one test never affect another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"
#include "support/Pictures.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Passes "macos" and this machine's root to onMachine ahead of the command words, so every run
// works on the fake layout.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// Pictures/: a photo at full and half size and re-encoded, an unrelated one; elsewhere/: two
// copies of one PNG.
struct Pictures {
    // The three versions of one photo are expected to form one group, while unrelated.jpg, made
    // from a different scene, must stay out of every group.
    explicit Pictures(const FakeMachine& m)
        : pictures(m.home() + "/Pictures"), elsewhere(m.root() + "/elsewhere") {
        makeDir(pictures);
        makeDir(elsewhere);
        const auto photo = scene(800, 600, 51);
        writeJpeg(pictures + "/big.jpg", photo);
        // halfSize of the 800 x 600 scene gives the 400 x 300 picture that the tests find by its
        // width and by the text "400 x 300".
        writeJpeg(pictures + "/half.jpg", halfSize(photo));
        writeJpeg(pictures + "/q60.jpg", photo, {.quality = 60});
        writeJpeg(pictures + "/unrelated.jpg", scene(800, 600, 52));
        writePng(elsewhere + "/x.png", scene(300, 200, 53));
        // The byte-identical copy makes x.png and y.png a group at any level, including level 0.
        std::filesystem::copy_file(elsewhere + "/x.png", elsewhere + "/y.png");
    }
    std::string pictures, elsewhere;
};

}  // namespace

TEST(SimilarCli, ListsGroupsOfThePicturesFolderOrThePathsGiven) {
    FakeMachine m;
    Pictures p(m);
    // With no path only Pictures is scanned, which is why one category is expected and the PNG
    // pair is absent.
    auto r = runClarimond(args(m, {"similar", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j["title"], "Similar Images");
    EXPECT_EQ(j["level"], 5);
    ASSERT_EQ(j["categories"].size(), 1u);
    const auto& group = j["categories"][0];
    // A group is titled by the stem of its first member, here big.
    EXPECT_EQ(group["title"], "big");
    EXPECT_EQ(group["type"], "Similar");
    ASSERT_EQ(group["details"].size(), 3u);
    EXPECT_EQ(group["details"][0]["path"], p.pictures + "/big.jpg");
    EXPECT_EQ(group["details"][0]["size"], std::filesystem::file_size(p.pictures + "/big.jpg"));
    EXPECT_EQ(group["details"][1]["width"], 400);
    // With a single group, the report's total must equal that group's size.
    EXPECT_EQ(j["total"], group["size"]);

    // Given two paths, both are scanned: 4 JPEGs plus 2 PNGs make the 6 pictures counted in the
    // summary.
    auto human = runClarimond(args(m, {"similar", p.elsewhere, p.pictures}));
    ASSERT_EQ(human.exitCode, 0) << human.errorOutput;
    EXPECT_NE(human.output.find("x: 2 pictures"), std::string::npos) << human.output;
    EXPECT_NE(human.output.find(p.pictures + "/half.jpg"), std::string::npos);
    EXPECT_NE(human.output.find("400 x 300"), std::string::npos);
    EXPECT_NE(human.output.find("2 groups of similar pictures (level 5) among 6 pictures"),
              std::string::npos)
        << human.output;

    // Level 0 keeps only identical hashes together: the copies of the PNG, and of the photo at
    // most those whose 64 comparisons came out the same.
    auto exact =
        runClarimond(args(m, {"similar", p.elsewhere, p.pictures, "--level", "0", "--json"}));
    ASSERT_EQ(exact.exitCode, 0) << exact.errorOutput;
    auto e = nlohmann::json::parse(exact.output);
    EXPECT_EQ(e["level"], 0);
    // copies stays false unless a group titled x exists, and it becomes true only when that group
    // has both PNGs.
    bool copies = false;
    for (const auto& c : e["categories"]) {
        if (c["title"] == "x") copies = c["details"].size() == 2;
        // At any level, unrelated.jpg must never share a group.
        for (const auto& d : c["details"]) EXPECT_NE(d["path"], p.pictures + "/unrelated.jpg");
    }
    EXPECT_TRUE(copies) << exact.output;
}

TEST(SimilarCli, BadLevelsAndPathsAreUsageErrors) {
    FakeMachine m;
    // A non-number, a negative number, a fraction and an empty value are each rejected as usage
    // errors with exit code 2.
    for (const char* level : {"x", "-1", "2.5", ""}) {
        auto r = runClarimond(args(m, {"similar", "--level", level}));
        EXPECT_EQ(r.exitCode, 2) << level;
    }
    // A path that does not exist is also a usage error, and its message carries the "clarimond: "
    // prefix.
    auto r = runClarimond(args(m, {"similar", m.root() + "/nowhere"}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errorOutput.find("clarimond: "), std::string::npos);
    // "oldest" is not accepted as a --keep value for clean, so the run ends with usage exit code
    // 2.
    EXPECT_EQ(runClarimond(args(m, {"similar", "clean", "--keep", "oldest"})).exitCode, 2);
}

// The help names what --level takes: a whole number, not text.
TEST(SimilarCli, HelpShowsTheLevelAsANumber) {
    // Both the listing command and clean take --level, so the help of each is checked.
    for (std::vector<std::string> command :
         {std::vector<std::string>{"similar", "--help"}, {"similar", "clean", "--help"}}) {
        auto r = runClarimond(command);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find("--level INT"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("--level TEXT"), std::string::npos) << r.output;
    }
}

TEST(SimilarCli, CleanKeepsTheLargestOrRemovesWholeGroups) {
    FakeMachine m;
    Pictures p(m);
    // Without --yes and without a terminal nothing is removed; a dry run removes nothing.
    auto refused = runClarimond(args(m, {"similar", "clean"}));
    EXPECT_EQ(refused.exitCode, 1);
    auto dry = runClarimond(args(m, {"similar", "clean", "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // The action words are padded to the same width: "keep" plus four spaces and "remove" plus two
    // both take eight columns, so the paths line up.
    EXPECT_NE(dry.output.find("keep    " + p.pictures + "/big.jpg"), std::string::npos)
        << dry.output;
    EXPECT_NE(dry.output.find("remove  " + p.pictures + "/half.jpg"), std::string::npos);
    for (const char* f : {"/big.jpg", "/half.jpg", "/q60.jpg"}) EXPECT_TRUE(exists(p.pictures + f));

    // Without paths, clean works only on the Pictures group. big.jpg is kept as the largest, and
    // half.jpg and q60.jpg are removed, which makes 2.
    auto clean = runClarimond(args(m, {"similar", "clean", "--yes", "--json"}));
    ASSERT_EQ(clean.exitCode, 0) << clean.errorOutput;
    auto j = nlohmann::json::parse(clean.output);
    EXPECT_EQ(j["removed"], 2);
    EXPECT_TRUE(exists(p.pictures + "/big.jpg"));
    EXPECT_FALSE(exists(p.pictures + "/half.jpg"));
    EXPECT_FALSE(exists(p.pictures + "/q60.jpg"));
    EXPECT_TRUE(exists(p.pictures + "/unrelated.jpg"));
    // The report of what remains after the removal is checked to be consistent.
    expectCategorySizesAddUp(j["remaining"]);

    // --all-members keeps no member, so both PNG copies are removed.
    auto all = runClarimond(args(m, {"similar", "clean", p.elsewhere, "--all-members", "--yes"}));
    ASSERT_EQ(all.exitCode, 0) << all.errorOutput;
    EXPECT_NE(all.output.find("Removed 2 pictures"), std::string::npos) << all.output;
    EXPECT_FALSE(exists(p.elsewhere + "/x.png"));
    EXPECT_FALSE(exists(p.elsewhere + "/y.png"));
}
