/*
 * Drives the junk clean and helper commands of the built program on a fake macOS machine, then
 * checks what stays on disk and what the JSON report says. fill writes four files of distinct
 * sizes (2000, 500, 300 and 40 bytes) into two cache folders, the user log folder and the
 * machine-wide log folder, so the totals show which files were taken. args adds the layout options
 * that point the program at the fake machine's root.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ipc/XPCConnection.h"
#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;

namespace {

struct Files {
    std::string cacheA, cacheB, userLog, systemLog;
};

Files fill(const FakeMachine& m) {
    return {makeFile(m.home() + "/Library/Caches/com.app.one/blob", 2000),
            makeFile(m.home() + "/Library/Caches/com.app.two/blob", 500),
            makeFile(m.home() + "/Library/Logs/app.log", 300),
            makeFile(m.at("/Library/Logs/system.log"), 40)};
}

std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

TEST(JunkCleanCli, DryRunAndUnconfirmedRemoveNothing) {
    FakeMachine m;
    Files f = fill(m);
    auto dry = runClarimond(args(m, {"junk", "clean", "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // All four filled files are counted in the plan, and the dry run deletes none of them.
    EXPECT_NE(dry.output.find("4 items"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("Dry run: nothing was deleted."), std::string::npos);
    // No terminal to answer and no --yes: nothing happens.
    auto asked = runClarimond(args(m, {"junk", "clean"}));
    // With no terminal there is nothing to answer the confirmation, so the run ends with 1 and, as
    // the loop below checks, every file survives.
    EXPECT_EQ(asked.exitCode, 1);
    for (const auto& p : {f.cacheA, f.cacheB, f.userLog, f.systemLog}) EXPECT_TRUE(exists(p)) << p;
    // A category index that does not exist is a usage error (2), even when --dry-run is given.
    EXPECT_EQ(runClarimond(args(m, {"junk", "clean", "--category", "42", "--dry-run"})).exitCode,
              2);
}

TEST(JunkCleanCli, CleansOnlyTheChosenCategories) {
    FakeMachine m;
    Files f = fill(m);
    auto r = runClarimond(
        args(m, {"junk", "clean", "--category", "0", "--category", "2", "--yes", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j["removed"], 3);
    // Freed bytes are the two caches and the machine-wide log, 2000 + 500 + 40 = 2540; the
    // 300-byte user log was not ticked.
    EXPECT_EQ(j["freed"], 2000 + 500 + 40);
    EXPECT_TRUE(j["leftBehind"].empty());
    EXPECT_EQ(j["planCategories"][0]["count"], 2);
    EXPECT_EQ(j["planCategories"][1]["count"], 0);
    EXPECT_EQ(j["plan"].size(), 3u);
    EXPECT_FALSE(exists(f.cacheA));
    EXPECT_FALSE(exists(f.cacheB));
    EXPECT_FALSE(exists(f.systemLog));
    EXPECT_TRUE(exists(f.userLog));
    // Only the contents are removed; the Caches location itself stays.
    EXPECT_TRUE(exists(m.home() + "/Library/Caches"));
    // The remaining tree still lists the unticked log, renumbered.
    bool listed = false;
    for (const auto& c : j["remaining"]["categories"])
        for (const auto& d : c["details"])
            if (d["path"] == f.userLog) listed = d["findex"] == 0;
    EXPECT_TRUE(listed);
}

TEST(HelperCli, InstallStatusUninstall) {
    FakeMachine m;
    auto before =
        nlohmann::json::parse(runClarimond(args(m, {"helper", "status", "--json"})).output);
    EXPECT_EQ(before["installed"], false);
    // The status reports the helper's label even before anything is installed.
    EXPECT_EQ(before["label"], "com.kestrova.Clarimond.NewHelperTool");

    auto install = runClarimond(args(m, {"helper", "install"}));
    ASSERT_EQ(install.exitCode, 0) << install.errorOutput;
    EXPECT_TRUE(
        exists(m.at("/Library/PrivilegedHelperTools/com.kestrova.Clarimond.NewHelperTool")));
    EXPECT_TRUE(exists(m.at("/Library/LaunchDaemons/com.kestrova.Clarimond.NewHelperTool.plist")));

    auto status = runClarimond(args(m, {"helper", "status", "--json"}));
    ASSERT_EQ(status.exitCode, 0) << status.errorOutput;
    auto j = nlohmann::json::parse(status.output);
    EXPECT_EQ(j["installed"], true);
    EXPECT_EQ(j["current"], true);  // kept until the program's version changes
    EXPECT_TRUE(j["helperVersion"].is_string());
    // The install records the application version it was made for, and it equals the version now
    // running.
    EXPECT_EQ(j["installedForVersion"], j["applicationVersion"]);

    ASSERT_EQ(runClarimond(args(m, {"helper", "uninstall"})).exitCode, 0);
    EXPECT_FALSE(
        exists(m.at("/Library/PrivilegedHelperTools/com.kestrova.Clarimond.NewHelperTool")));
    // Uninstall removes both the tool and its launch daemon property list under the fake root.
    EXPECT_FALSE(exists(m.at("/Library/LaunchDaemons/com.kestrova.Clarimond.NewHelperTool.plist")));
}

}  // namespace
