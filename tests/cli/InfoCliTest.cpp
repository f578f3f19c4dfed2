#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using test::runClarimond;

TEST(InfoCli, JsonHoldsBothTablesUnderTheirKeys) {
    test::TempDir dir;
    auto path = test::writeText(dir / "a.txt", "one two\nthree\n");
    auto r = runClarimond({"info", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    for (const char* key : {"Path", "Size", "Created", "Last Modified"})
        EXPECT_TRUE(j["base"].contains(key)) << key;
    for (const char* key : {"MD5", "SHA512", "File Lines", "File Words", "File Characters"})
        EXPECT_TRUE(j["additional"].contains(key)) << key;
    EXPECT_EQ(j["additional"]["File Words"], "3");

    auto folder = runClarimond({"info", dir.path(), "--json"});
    auto f = nlohmann::json::parse(folder.output);
    EXPECT_EQ(f["additional"]["SubPath"], path);

    auto words = runClarimond({"info", "--words", path});
    EXPECT_NE(words.output.find("Words:      3"), std::string::npos) << words.output;
}

TEST(InfoCli, MissingPathIsAnError) {
    test::TempDir dir;
    auto r = runClarimond({"info", dir / "nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorOutput.rfind("clarimond: ", 0), 0u) << r.errorOutput;
    EXPECT_EQ(runClarimond({"info"}).exitCode, 2);
}

}  // namespace
}  // namespace clarimond
