/*
 * Runs the built program's info command against temporary files and folders and checks its exit
 * codes, its text lines and the keys of its JSON output. Each test makes its own temporary
 * directory, so no state is shared between runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using test::runClarimond;

TEST(InfoCli, JsonHoldsBothTablesUnderTheirKeys) {
    test::TempDir dir;
    // The text has three words on two lines, which is why "File Words" below must be the string
    // "3".
    auto path = test::writeText(dir / "a.txt", "one two\nthree\n");
    auto r = runClarimond({"info", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    for (const char* key : {"Path", "Size", "Created", "Last Modified"})
        EXPECT_TRUE(j["base"].contains(key)) << key;
    for (const char* key : {"MD5", "SHA512", "File Lines", "File Words", "File Characters"})
        EXPECT_TRUE(j["additional"].contains(key)) << key;
    EXPECT_EQ(j["additional"]["File Words"], "3");

    // For a folder, the additional table names a path inside it, here the one file written above.
    auto folder = runClarimond({"info", dir.path(), "--json"});
    auto f = nlohmann::json::parse(folder.output);
    EXPECT_EQ(f["additional"]["SubPath"], path);

    auto words = runClarimond({"info", "--words", path});
    // The text form pads the label, so the match includes the spaces after "Words:".
    EXPECT_NE(words.output.find("Words:      3"), std::string::npos) << words.output;
}

// Only a regular file has words: a pipe (which wc would read forever) and a folder say
// "Unknown", in text and in JSON.
TEST(InfoCli, WordsOfWhatIsNoRegularFileAreUnknown) {
    test::TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        auto text = runClarimond({"info", "--words", path});
        EXPECT_EQ(text.exitCode, 0) << path << text.errorOutput;
        EXPECT_EQ(text.output, "Words:      Unknown\nCharacters: Unknown\n") << path;
        auto json = runClarimond({"info", "--words", "--json", path});
        auto j = nlohmann::json::parse(json.output);
        EXPECT_EQ(j["Words"], "Unknown") << path;
        EXPECT_EQ(j["Characters"], "Unknown") << path;
    }
}

TEST(InfoCli, MissingPathIsAnError) {
    test::TempDir dir;
    auto r = runClarimond({"info", dir / "nothing"});
    EXPECT_EQ(r.exitCode, 1);
    // rfind from position 0 only checks that the message begins with the program's prefix.
    EXPECT_EQ(r.errorOutput.rfind("clarimond: ", 0), 0u) << r.errorOutput;
    // Leaving out the path is a usage error, exit 2, which differs from the 1 given for a path
    // that does not exist.
    EXPECT_EQ(runClarimond({"info"}).exitCode, 2);
}

}  // namespace
}  // namespace clarimond
