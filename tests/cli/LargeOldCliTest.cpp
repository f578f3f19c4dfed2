/*
 * Runs the large-old command of the clarimond executable against a FakeMachine home presented as
 * macos, filled with sparse files of chosen sizes and ages, and checks both the listing and the
 * clean. Each test creates files with sparseFile, runs the command through args and runClarimond,
 * and reads the JSON or text output. pathsOf extracts the listed paths of one category in order,
 * so both order and membership are compared. The listing test fixes the order of the four
 * categories and of the files within each. The clean test checks that only named categories or
 * paths go, that a file listed twice is removed once, and the exit statuses 0, 1 and 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// One mebibyte, 1048576 bytes; being int64_t, products such as 200 * MB (209715200) are computed
// in 64 bits.
constexpr int64_t MB = 1024 * 1024;

// Prefixes the command words with onMachine's settings for a macos machine rooted at the fake
// machine's root, so every run is pointed at the fixture tree.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// Creates an empty file, extends it to size bytes with zero-filled space and sets its modification
// time daysAgo days before now; for example, 730 gives 17520 hours back. It returns the path so
// the caller can keep it for comparisons.
std::string sparseFile(const std::string& path, int64_t size, int64_t daysAgo = 0) {
    makeFile(path, 0);
    fs::resize_file(path, static_cast<uintmax_t>(size));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
    return path;
}

// Collects the path field of each entry of a category's details array, in the order the output
// gives them.
std::vector<std::string> pathsOf(const nlohmann::json& category) {
    std::vector<std::string> out;
    for (const auto& d : category["details"]) out.push_back(d["path"]);
    return out;
}

}  // namespace

TEST(LargeOldCli, ListsTheFourCategoriesInOrder) {
    FakeMachine m;
    std::string h = m.home();
    // The film is both over 100 MB and over a year old, disk is over 100 MB but new, clip is 20 MB
    // and 40 days old, and memo is small and 500 days old. The 300 MB cache under Library/Caches
    // is expected in no category.
    std::string film = sparseFile(h + "/Movies/film.mov", 200 * MB, 730);
    std::string disk = sparseFile(h + "/Downloads/disk.iso", 150 * MB);
    std::string clip = sparseFile(h + "/Movies/clip.mov", 20 * MB, 40);
    std::string memo = sparseFile(h + "/Documents/memo.pdf", 1 * MB, 500);
    sparseFile(h + "/Library/Caches/big.cache", 300 * MB, 800);

    auto r = runClarimond(args(m, {"large-old", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    std::vector<std::string> types;
    for (const auto& c : j["categories"]) types.push_back(c["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{
                         "LargeAndOldFilesLargeThan100", "LargeAndOldFilesBetween5To100",
                         "LargeAndOldFilesOldThan1Year", "LargeAndOldFilesOldThan30Days"}));
    const auto& cats = j["categories"];
    EXPECT_EQ(pathsOf(cats[0]), (std::vector<std::string>{film, disk}));  // largest first
    EXPECT_EQ(pathsOf(cats[1]), (std::vector<std::string>{clip}));
    // The film, at 730 days, precedes the memo at 500.
    EXPECT_EQ(pathsOf(cats[2]), (std::vector<std::string>{film, memo}));  // oldest first
    EXPECT_EQ(pathsOf(cats[3]), (std::vector<std::string>{clip}));
    // The film is listed in two categories and carries the same findex in both.
    EXPECT_EQ(cats[0]["details"][0]["findex"], cats[2]["details"][0]["findex"]);
    // The second entry of the first category has id2 as the string "1", not a number.
    EXPECT_EQ(cats[0]["details"][1]["id2"], "1");
    // 200 + 150 + 20 + 1 = 371 MB: the film, listed twice, counts once, and the cache does not
    // count at all.
    EXPECT_EQ(j["total"], 371 * MB);

    // Given a folder, only what lies under it is listed: the film is the one file over 100 MB
    // under Movies, and disk, in Downloads, is absent.
    auto human = runClarimond(args(m, {"large-old", h + "/Movies"}));
    ASSERT_EQ(human.exitCode, 0) << human.errorOutput;
    EXPECT_NE(human.output.find("Larger than 100 MB: 1 file"), std::string::npos) << human.output;
    EXPECT_NE(human.output.find(film), std::string::npos);
    EXPECT_EQ(human.output.find(disk), std::string::npos);
    // The two Movies files, film and clip, appear as a count of "2 files" somewhere in the text.
    EXPECT_NE(human.output.find("2 files"), std::string::npos) << human.output;

    // A path that does not exist is a usage error with status 2. rfind at position 0 checks that
    // the message starts with the program's prefix.
    auto missing = runClarimond(args(m, {"large-old", h + "/absent"}));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.errorOutput.rfind("clarimond: ", 0), 0u) << missing.errorOutput;
}

TEST(LargeOldCli, CleanRemovesOnlyWhatIsNamedAndEachFileOnce) {
    FakeMachine m;
    std::string h = m.home();
    std::string film = sparseFile(h + "/Movies/film.mov", 200 * MB, 730);
    std::string clip = sparseFile(h + "/Movies/clip.mov", 20 * MB, 40);
    std::string memo = sparseFile(h + "/Documents/memo.pdf", 1 * MB, 500);

    // Nothing is removed by default, nor by a name that is no category.
    auto none = runClarimond(args(m, {"large-old", "clean", "--yes"}));
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.errorOutput.find("clarimond: "), std::string::npos);
    EXPECT_EQ(runClarimond(args(m, {"large-old", "clean", "--category", "huge", "--yes"})).exitCode,
              2);
    // A --path that names no listed file is refused with status 1, not the usage status 2.
    auto notListed =
        runClarimond(args(m, {"large-old", "clean", "--path", h + "/nothing.bin", "--yes"}));
    EXPECT_EQ(notListed.exitCode, 1);
    // A category can be named in its display form, as here, or by its type, as further down. A dry
    // run lists the film and reports that nothing was deleted.
    auto dry = runClarimond(
        args(m, {"large-old", "clean", "--category", "Larger than 100 MB", "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_NE(dry.output.find("Dry run: nothing was deleted."), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find(film), std::string::npos);
    // Without --yes or --dry-run the clean is not confirmed and ends with status 1; the check
    // below shows all three files are still there.
    auto unconfirmed =
        runClarimond(args(m, {"large-old", "clean", "--category", "Older than 1 year"}));
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(exists(film) && exists(memo) && exists(clip));

    // The film is listed under both chosen categories: removed once, its bytes counted once.
    auto r =
        runClarimond(args(m, {"large-old", "clean", "--category", "LargeAndOldFilesLargeThan100",
                              "Older than 1 year", "--yes", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j["removed"], 2);
    // 201 MB is the film's 200 plus the memo's 1; counting the film once per category would give
    // 401.
    EXPECT_EQ(j["freed"], 201 * MB);
    EXPECT_EQ(j["plan"].size(), 2u);
    EXPECT_FALSE(exists(film));
    EXPECT_FALSE(exists(memo));
    EXPECT_TRUE(exists(clip));
    // After the clean, every entry still listed in any category is the clip, the one file left.
    for (const auto& c : j["remaining"]["categories"])
        for (const auto& d : c["details"]) EXPECT_EQ(d["path"], clip);
    expectCategorySizesAddUp(j["remaining"]);
    EXPECT_EQ(j["remaining"]["total"], 20 * MB);

    // A single --path to a listed file is a clean of its own, and a count of one uses the singular
    // "file".
    auto one = runClarimond(args(m, {"large-old", "clean", "--path", clip, "--yes"}));
    ASSERT_EQ(one.exitCode, 0) << one.errorOutput;
    EXPECT_NE(one.output.find("Removed 1 file, freed"), std::string::npos) << one.output;
    EXPECT_FALSE(exists(clip));
}
