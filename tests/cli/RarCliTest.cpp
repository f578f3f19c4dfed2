#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/CommandRunner.h"
#include "platform/FileIO.h"
#include "support/Cli.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using test::runClarimond;
using test::TempDir;

TEST(RarCli, CreatesAndExtractsWithAPasswordFromStandardInput) {
    TempDir tmp;
    std::string notes = tmp / "my notes";
    test::makeSampleTree(notes);
    auto created = runClarimond({"rar", "create", notes, "--password-stdin"}, "pw ü\n");
    ASSERT_EQ(created.exitCode, 0) << created.errorOutput;
    EXPECT_EQ(created.output, "Compressed: " + (tmp / "my notes.rar") + "\n");

    // Beside the archive the folder name is taken, so "my notes 0" is made.
    auto extracted =
        runClarimond({"rar", "extract", tmp / "my notes.rar", "--password-stdin"}, "pw ü\n");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.errorOutput;
    EXPECT_EQ(extracted.output,
              "Extracted " + (tmp / "my notes.rar") + " to " + (tmp / "my notes 0") + "\n");
    EXPECT_EQ(test::snapshot(tmp / "my notes 0/my notes"), test::snapshot(notes));

    test::makeDir(tmp / "into");
    auto json = runClarimond({"rar", "extract", tmp / "my notes.rar", "--to", tmp / "into",
                              "--password-stdin", "--json"},
                             "pw ü\n");
    ASSERT_EQ(json.exitCode, 0) << json.errorOutput;
    auto j = nlohmann::json::parse(json.output);
    EXPECT_EQ(j["destination"], tmp / "into/my notes");
    EXPECT_EQ(test::snapshot(tmp / "into/my notes/my notes"), test::snapshot(notes));
}

TEST(RarCli, RefusesAndLeavesNothing) {
    TempDir tmp;
    test::writeText(tmp / "a/file.txt", "x");
    ASSERT_EQ(runClarimond({"rar", "create", tmp / "a", "--password-stdin"}, "right\n").exitCode,
              0);
    test::writeText(tmp / "photos.7z", "not ours");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string input;
        const char* message;
    } cases[] = {
        {"wrong password",
         {"rar", "extract", tmp / "a.rar", "--password-stdin"},
         "wrong\n",
         "wrong password"},
        {"no terminal", {"rar", "extract", tmp / "a.rar"}, "", "--password-stdin"},
        {"7z", {"rar", "extract", tmp / "photos.7z"}, "", "not a RAR archive"},
        {"missing --to",
         {"rar", "extract", tmp / "a.rar", "--to", tmp / "nowhere"},
         "",
         "no such folder"},
        {"missing source", {"rar", "create", tmp / "nothing"}, "", "no such file"},
        // Adding to an encrypted archive names this command's way to give the password.
        {"encrypted archive to add to",
         {"rar", "create", tmp / "a"},
         "",
         "is encrypted; give its password with --password-stdin"},
    };
    auto before = test::snapshot(tmp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = runClarimond(c.args, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.errorOutput.rfind("clarimond: ", 0), 0u) << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(c.message), std::string::npos) << r.errorOutput;
        EXPECT_EQ(test::snapshot(tmp.path()), before);
    }
}

// "--" ends the options: what follows is a file, even one named like an option (here like the
// bundled tool's password switch, which must neither be taken as one nor encrypt anything).
TEST(RarCli, DoubleDashEndsTheOptions) {
    TempDir tmp;
    test::writeText(tmp / "a", "first");
    test::writeText(tmp / "-psecret", "second");
    platform::CommandOptions opt;
    opt.workingDirectory = tmp.path();
    opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources", "LC_ALL=C.UTF-8"};
    auto created =
        platform::runCommand(test::clarimondPath(), {"rar", "create", "a", "--", "-psecret"}, opt);
    ASSERT_EQ(created.exitCode, 0) << created.errorOutput;
    test::makeDir(tmp / "out");
    auto extracted = runClarimond({"rar", "extract", tmp / "a.rar", "--to", tmp / "out"});
    ASSERT_EQ(extracted.exitCode, 0) << "no password asked: " << extracted.errorOutput;
    EXPECT_EQ(platform::readWholeFile(tmp / "out/a/a").value_or("?"), "first");
    EXPECT_EQ(platform::readWholeFile(tmp / "out/a/-psecret").value_or("?"), "second");
}

}  // namespace
}  // namespace clarimond
