#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using test::runClarimond;
using test::TempDir;
namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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

// Archives made by the RAR program (libarchive's test suite), through the command: every
// entry as bsdtar gives it, the known plaintexts of the encrypted ones, and the entry named
// when it is under another password.
TEST(RarCli, ExtractsRealArchivesEntryByEntry) {
    TempDir tmp;
    auto copy = [&](const std::string& name) {
        return test::writeText(tmp / name, readFile(test::rarFixture(name)));
    };
    // Names outside ASCII, a symbolic link and a hard link.
    std::string unicode = copy("test_read_format_rar5_unicode.rar");
    auto r = runClarimond({"rar", "extract", unicode});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto got = test::snapshot(tmp / "test_read_format_rar5_unicode");
    EXPECT_EQ(got["𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt"], "link 👋🌎.txt");
    EXPECT_EQ(got["Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt"], got["👋🌎.txt"]);
    if (auto ok = test::extractWithBsdtar(unicode, tmp / "bsdtar")) {
        EXPECT_TRUE(*ok);
        EXPECT_EQ(got, test::snapshot(tmp / "bsdtar"));
    }
    // Compressed, solid, with encrypted names.
    std::string solid = copy("test_read_format_rar5_solid_encrypted_filenames.rar");
    r = runClarimond({"rar", "extract", solid, "--password-stdin"}, "password\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_EQ(readFile(tmp / "test_read_format_rar5_solid_encrypted_filenames/" + name),
                  std::string("This is from ") + name);
    // d.txt is under another password than b.txt.
    std::string mixed = copy("test_read_format_rar5_encrypted.rar");
    r = runClarimond({"rar", "extract", mixed, "--password-stdin"}, "password\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("wrong password for \"d.txt\""), std::string::npos)
        << r.errorOutput;
    EXPECT_FALSE(test::exists(tmp / "test_read_format_rar5_encrypted"));
}

// Link entries that would crash the reader or lead above the destination: refused with a
// message, nothing written, and the command ends normally.
TEST(RarCli, RefusesHostileLinkEntries) {
    TempDir tmp;
    struct Case {
        const char* label;
        std::vector<test::RawEntry> entries;
    } cases[] = {
        {"hard link to .", {{"ok.txt", "fine", false, "", false}, {"h", "", false, ".", true}}},
        {"hard link to a link two levels up",
         {{"ok.txt", "fine", false, "", false},
          {"a/b/s", "", false, "../../ok.txt", false},
          {"h", "", false, "a/b/s", true}}},
    };
    test::makeDir(tmp / "box");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeText(tmp / "links.rar", test::rawArchive(c.entries));
        auto r = runClarimond({"rar", "extract", tmp / "links.rar", "--to", tmp / "box"});
        EXPECT_EQ(r.exitCode, 1) << r.errorOutput;
        EXPECT_NE(r.errorOutput.find("refused"), std::string::npos) << r.errorOutput;
        EXPECT_TRUE(test::snapshot(tmp / "box").empty());
    }
}

// Another user filled a shared folder with photos and "photos 0" ... "photos 999", each a
// link to the victim's autostart folder: extraction fails and writes nothing there.
TEST(RarCli, FailsWhenNoDestinationNameIsFree) {
    TempDir tmp;
    test::writeText(tmp / "src/photos/x.desktop", "[Desktop Entry]\nExec=evil\n");
    ASSERT_EQ(runClarimond({"rar", "create", tmp / "src/photos"}).exitCode, 0);
    test::writeText(tmp / "victim/.config/autostart/keep.desktop", "mine");
    const std::string autostart = tmp / "victim/.config/autostart";
    test::makeLink(autostart, tmp / "src/photos 0");
    for (int n = 1; n <= 999; ++n)
        test::makeLink(autostart, tmp / ("src/photos " + std::to_string(n)));
    fs::remove_all(tmp / "src/photos");
    test::makeLink(autostart, tmp / "src/photos");
    auto before = test::snapshot(tmp / "victim");
    auto r = runClarimond({"rar", "extract", tmp / "src/photos.rar"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("No free name for the new folder"), std::string::npos)
        << r.errorOutput;
    auto j = runClarimond({"rar", "extract", tmp / "src/photos.rar", "--json"});
    EXPECT_EQ(j.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(j.output)["error"], "no free destination name");
    EXPECT_EQ(test::snapshot(tmp / "victim"), before);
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
