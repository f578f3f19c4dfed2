// Places excluded from every tool, for one run (--exclude) or kept (clarimond exclude): no
// scan lists them, no clean removes them or a folder that holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// Commands run against the macOS layout under the fake machine's root.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// True when what occurs anywhere in text.
bool mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

}  // namespace

// Two exclusions for this run only, a whole cache folder and a folder nested in com.holder, then a
// clean of category 0 without a question, which removes the cache that is not excluded.
TEST(ExcludeCli, AnExcludedCacheIsNeitherListedNorRemovedAndNorIsAFolderHoldingIt) {
    FakeMachine m;
    const std::string caches = m.home() + "/Library/Caches";
    std::string gone = makeFile(caches + "/com.app.one/blob", 2000);
    std::string kept = makeFile(caches + "/com.keep/blob", 3000);
    std::string inside = makeFile(caches + "/com.holder/keep/blob", 4000);
    std::string beside = makeFile(caches + "/com.holder/other", 5000);
    auto r = runClarimond(
        args(m, {"--exclude", caches + "/com.keep", "--exclude", caches + "/com.holder/keep",
                 "junk", "clean", "--category", "0", "--yes", "--json"}));
    EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(inside));
    EXPECT_TRUE(exists(beside));  // went unlisted with the folder that holds the excluded one
    // Neither the excluded places nor the folder that holds one leave any trace in the output.
    EXPECT_FALSE(mentions(r.output, "com.keep")) << r.output;
    EXPECT_FALSE(mentions(r.output, "com.holder")) << r.output;
}

// Two 4096-byte copies, which --min-size 1 admits.
TEST(ExcludeCli, AnExcludedCopyIsNoDuplicate) {
    FakeMachine m;
    const std::string docs = m.home() + "/Documents";
    writeText(docs + "/a/x.txt", std::string(4096, 'x'));
    writeText(docs + "/b/x.txt", std::string(4096, 'x'));
    auto both = runClarimond(args(m, {"duplicates", docs, "--min-size", "1", "--json"}));
    ASSERT_EQ(both.exitCode, 0) << both.errorOutput;
    EXPECT_TRUE(mentions(both.output, "b/x.txt"));
    // With b excluded, a/x.txt has no twin, so no group names either file.
    auto one = runClarimond(
        args(m, {"--exclude", docs + "/b", "duplicates", docs, "--min-size", "1", "--json"}));
    ASSERT_EQ(one.exitCode, 0) << one.errorOutput;
    EXPECT_FALSE(mentions(one.output, "x.txt")) << one.output;
}

TEST(ExcludeCli, TheKeptListServesEveryLaterRun) {
    FakeMachine m;
    const std::string caches = m.home() + "/Library/Caches";
    std::string kept = makeFile(caches + "/com.keep/blob", 3000);
    auto none = runClarimond(args(m, {"exclude"}));
    EXPECT_EQ(none.output, "No place is excluded.\n");
    // Added with a trailing slash and stored without it; the kept list serves later runs that pass
    // no --exclude.
    auto added = runClarimond(args(m, {"exclude", "--add", caches + "/com.keep/"}));
    ASSERT_EQ(added.exitCode, 0) << added.errorOutput;
    EXPECT_EQ(added.output, "Excluded from every tool:\n  " + caches + "/com.keep\n");
    auto clean = runClarimond(args(m, {"junk", "clean", "--category", "0", "--yes"}));
    EXPECT_TRUE(exists(kept)) << clean.output;
    // Removing a place that is not on the list fails with exit code 2.
    auto missing = runClarimond(args(m, {"exclude", "--remove", caches + "/other"}));
    EXPECT_EQ(missing.exitCode, 2);
    auto removed = runClarimond(args(m, {"exclude", "--remove", caches + "/com.keep", "--json"}));
    ASSERT_EQ(removed.exitCode, 0) << removed.errorOutput;
    EXPECT_EQ(nlohmann::json::parse(removed.output)["excluded"].size(), 0u);
    // Once the place is off the list, the next clean of category 0 removes the blob; this run's
    // exit code is not checked.
    runClarimond(args(m, {"junk", "clean", "--category", "0", "--yes"}));
    EXPECT_FALSE(exists(kept));
}
