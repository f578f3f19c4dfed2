// Names from the disk reach the terminal escaped: control characters and bytes that are not
// UTF-8 are shown as \xHH in human output, so a file name cannot drive the terminal. JSON keeps
// the name itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using namespace clarimond;

namespace {

struct Name {
    std::string raw;
    std::string shown;
};

const Name kNames[] = {
    {"red\x1b[31mtext", "red\\x1B[31mtext"},
    {"bell\x07tab\tnew\nline", "bell\\x07tab\\x09new\\x0Aline"},
    {"latin1 caf\xe9", "latin1 caf\\xE9"},
    {"csi \xc2\x9b"
     "2J",
     "csi \\xC2\\x9B2J"},
    {"del\x7f", "del\\x7F"},
    {"cut \xe2\x82", "cut \\xE2\\x82"},
    {"fine \xe2\x82\xac \xc3\xa9t\xc3\xa9", "fine \xe2\x82\xac \xc3\xa9t\xc3\xa9"},
};

TEST(TerminalEscaping, PicturesAndErrorsShowEscapedNames) {
    test::TempDir tmp;
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.shown);
        const std::string picture =
            test::writePng(tmp / (n.raw + ".png"), test::solidPicture(16, 16, 9, 9, 9));
        const std::string text = test::writeText(tmp / (n.raw + ".txt"), "not a picture");
        auto r = test::runClarimond({"image-hash", picture, text});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(tmp / (n.shown + ".png")), std::string::npos) << r.output;
        EXPECT_NE(r.errorOutput.find(tmp / (n.shown + ".txt")), std::string::npos) << r.errorOutput;
        if (n.raw != n.shown) {
            EXPECT_EQ(r.output.find(n.raw), std::string::npos);
            EXPECT_EQ(r.errorOutput.find(n.raw), std::string::npos);
        }
    }
}

TEST(TerminalEscaping, HideListsEscapedPathsAndJsonKeepsThem) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.path() + "/Users/alice");  // --user needs a home
    auto hide = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {"--layout", "macos", "--root", tmp.path(),
                                        "--user",   "alice", "hide"};
        all.insert(all.end(), args.begin(), args.end());
        return test::runClarimond(all, "7777\n");
    };
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}).exitCode, 0);
    const std::string docs = tmp.path() + "/Users/alice/Documents/";
    const std::string raw = docs + "red\x1b[31mtext.txt";
    test::writeText(raw, "x");
    auto r = hide({"add", "--passcode-stdin", raw});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find(docs + "red\\x1B[31mtext.txt"), std::string::npos) << r.output;
    r = hide({"list", "--passcode-stdin"});
    EXPECT_NE(r.output.find(docs + "red\\x1B[31mtext.txt"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    r = hide({"list", "--json", "--passcode-stdin"});
    auto j = nlohmann::json::parse(r.output);
    EXPECT_EQ(j["records"][0]["originalPath"], raw);
}

}  // namespace
