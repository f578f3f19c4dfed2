// clarimond shred end to end on a root-prefixed macOS layout: the helper is installed under
// the root and started by the command itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/fs/FileIO.h"
#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;

namespace {

std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

std::string read(const std::string& path) {
    return clarimond::platform::readWholeFile(path).value_or("<unreadable>");
}

TEST(ShredCli, AsksFirstAndADryRunTouchesNothing) {
    FakeMachine m;
    std::string file = writeText(m.home() + "/Documents/plan.txt", "the plan");
    auto dry = runClarimond(args(m, {"shred", file, "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_NE(dry.output.find("1 file, 8 bytes"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("Dry run: nothing was shredded."), std::string::npos);
    // No terminal to answer and no --yes.
    auto asked = runClarimond(args(m, {"shred", file}));
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_NE(asked.errorOutput.find("Permanently destroy the selected files?"), std::string::npos)
        << asked.errorOutput;
    EXPECT_EQ(read(file), "the plan");
    EXPECT_EQ(runClarimond(args(m, {"shred"})).exitCode, 2);
    EXPECT_EQ(runClarimond(args(m, {"shred", m.home() + "/missing"})).exitCode, 1);
}

TEST(ShredCli, ShredsAFolderThroughTheHelperAndRemovesIt) {
    FakeMachine m;
    std::string folder = m.home() + "/Old Letters";
    writeText(folder + "/one.txt", "dear bank");
    std::string hidden = writeText(folder + "/.draft", "dear tax office");
    makeDir(m.at("/keep"));
    ASSERT_EQ(::link(hidden.c_str(), m.at("/keep/draft").c_str()), 0);
    auto r = runClarimond(args(m, {"shred", folder, "--yes", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput << r.output;
    auto j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j["result"], true);
    EXPECT_EQ(j["size"], 9 + 15);
    ASSERT_EQ(j["files"].size(), 2u);
    for (const auto& f : j["files"]) EXPECT_EQ(f["shredded"], true) << f;
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(read(m.at("/keep/draft")), std::string(15, '\0'));
}

TEST(ShredCli, RefusesLinksAndLeavesTheirTargets) {
    FakeMachine m;
    std::string target = writeText(m.at("/Shared/target.txt"), "shared data");
    std::string inner = writeText(m.at("/Shared/dir/inner.txt"), "inner data");
    makeDir(m.home());
    makeLink(target, m.home() + "/link.txt");
    makeLink(m.at("/Shared/dir"), m.home() + "/dir");

    auto link = runClarimond(args(m, {"shred", m.home() + "/link.txt", "--yes"}));
    EXPECT_EQ(link.exitCode, 1);
    EXPECT_NE(link.errorOutput.find("symbolic link"), std::string::npos) << link.errorOutput;
    EXPECT_TRUE(exists(m.home() + "/link.txt"));

    auto through = runClarimond(args(m, {"shred", m.home() + "/dir/inner.txt", "--yes"}));
    EXPECT_EQ(through.exitCode, 1);
    EXPECT_NE(through.errorOutput.find("Shredding failed"), std::string::npos)
        << through.errorOutput;
    EXPECT_EQ(read(target), "shared data");
    EXPECT_EQ(read(inner), "inner data");
}

}  // namespace
