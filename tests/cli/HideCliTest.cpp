#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/CommandRunner.h"
#include "platform/FileIO.h"
#include "platform/RNCryptor.h"
#include "support/TempDir.h"

using namespace clarimond;

namespace {

class HideCli : public ::testing::Test {
  protected:
    test::TempDir tmp;
    std::string home = tmp.path() + "/Users/alice";
    std::string docs = home + "/Documents";
    std::string support = home + "/Library/Application Support/com.clarimond.Clarimond";

    platform::CommandResult hide(std::vector<std::string> args, const std::string& input = "") {
        std::vector<std::string> all = {"--layout", "macos", "--root", tmp.path(),
                                        "--user",   "alice", "hide"};
        all.insert(all.end(), args.begin(), args.end());
        platform::CommandOptions opt;
        opt.input = input;  // never a terminal: the passcode comes from here
        opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources"};
        return platform::runCommand(CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond", all, opt);
    }
    std::string read(const std::string& path) {
        return platform::readWholeFile(path).value_or("<missing>");
    }
    nlohmann::json list(const std::string& passcode = "7777") {
        auto r = hide({"list", "--json", "--passcode-stdin"}, passcode + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        return nlohmann::json::parse(r.output);
    }
};

TEST_F(HideCli, FullCycleThroughTheCommandLine) {
    test::writeText(docs + "/report.pdf", "quarterly figures");
    test::writeText(docs + "/diary.txt", "dear diary");

    auto r = hide({"add", "--passcode-stdin", docs + "/report.pdf"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("hide passcode set"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(read(docs + "/report.pdf"), "quarterly figures");

    r = hide({"passcode", "set", "--passcode-stdin"}, "7777\n7778\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("Please enter again"), std::string::npos);
    r = hide({"passcode", "set", "--passcode-stdin"}, "\n");
    EXPECT_NE(r.errorOutput.find("Please Enter Password"), std::string::npos);
    r = hide({"passcode", "set", "--passcode-stdin"}, "7777\n7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_TRUE(platform::RNCryptor::decrypt(read(support + "/hide"), "7777"));
    EXPECT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "other\n").exitCode, 1);

    ASSERT_EQ(hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n").exitCode, 0);
    r = hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("had same the hide label on plist"), std::string::npos);
    r = hide({"add", "--label", "Nope", "--passcode-stdin", docs + "/report.pdf"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(read(docs + "/report.pdf"), "quarterly figures");

    r = hide({"add", "--kind", "hide", "--label", "Work", "--passcode-stdin", docs + "/report.pdf"},
             "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    r = hide(
        {"add", "--kind", "encrypt", "--passcode-stdin", docs + "/diary.txt", docs + "/report.pdf"},
        "7777\n");
    EXPECT_EQ(r.exitCode, 1);  // report.pdf is hidden already
    EXPECT_NE(r.errorOutput.find("The file has hidden or encrypted."), std::string::npos)
        << r.errorOutput;
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));
    EXPECT_NE(read(docs + "/diary.txt"), "dear diary");

    auto j = list();
    ASSERT_EQ(j["records"].size(), 2u);
    EXPECT_EQ(j["records"][0]["id"], "h0");
    EXPECT_EQ(j["records"][0]["label"], "Work");
    EXPECT_EQ(j["records"][0]["originalPath"], docs + "/report.pdf");
    EXPECT_EQ(j["records"][1]["id"], "e0");
    EXPECT_EQ(j["labels"]["Hide"], nlohmann::json::array({"Work"}));

    // A wrong passcode opens nothing and says so.
    r = hide({"list", "--passcode-stdin"}, "1234\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("wrong passcode"), std::string::npos);
    EXPECT_EQ(r.output.find("report"), std::string::npos);
    r = hide({"restore", "--all", "--passcode-stdin"}, "1234\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));

    // Unknown IDs stop the command before anything is restored.
    r = hide({"restore", "h0", "h9", "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));
    EXPECT_EQ(hide({"restore", "x1", "--passcode-stdin"}, "7777\n").exitCode, 2);
    EXPECT_EQ(hide({"restore", "--passcode-stdin"}, "7777\n").exitCode, 2);

    test::writeText(docs + "/report.pdf", "a new report");
    r = hide({"restore", "h0", "--passcode-stdin"}, "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(read(docs + "/report 0.pdf"), "quarterly figures");
    EXPECT_EQ(read(docs + "/report.pdf"), "a new report");

    r = hide({"restore", "--all", "--passcode-stdin"}, "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(read(docs + "/diary.txt"), "dear diary");
    EXPECT_TRUE(list()["records"].empty());
    EXPECT_FALSE(test::exists(support + "/tempHide.plist"));
}

TEST_F(HideCli, ThePasscodeIsNeverPrintedOrStoredInTheClear) {
    const std::string secret = "s3cr3t-passcode";
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, secret + "\n").exitCode, 0);
    test::writeText(docs + "/a.txt", "a");
    std::string all;
    for (auto args : {std::vector<std::string>{"add", "--passcode-stdin", docs + "/a.txt"},
                      std::vector<std::string>{"list", "--passcode-stdin"},
                      std::vector<std::string>{"list", "--json", "--passcode-stdin"},
                      std::vector<std::string>{"restore", "--all", "--passcode-stdin"}}) {
        auto r = hide(args, secret + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        all += r.output + r.errorOutput;
    }
    EXPECT_EQ(all.find(secret), std::string::npos);
    auto prefs =
        platform::readWholeFile(home + "/Library/Preferences/com.clarimond.Clarimond.plist");
    if (prefs) {
        EXPECT_EQ(prefs->find(secret), std::string::npos);
    }
    EXPECT_EQ(read(support + "/hide").find(secret), std::string::npos);
}

}  // namespace
