// What a person reads is the string table's text for a key; scripts and files keep the key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A 2000-byte file in an app's cache folder gives the junk commands something to report. Each case
// checks that the chosen language's text appears and the other language's does not.
TEST(ReadableText, CatalogTitlesReadInTheChosenLanguageAndJsonKeepsTheKeys) {
    FakeMachine m;
    makeFile(m.home() + "/Library/Caches/com.app.one/blob", 2000);
    struct Case {
        std::vector<std::string> extra;
        std::string shown, notShown;
    };
    // Without --lang the English text is shown. The de and fr cases pick the translation, and the
    // list subcommand shows category names.
    const Case cases[] = {
        {{"junk", "scan"}, "System Junk: ", "Systemmüll"},
        {{"--lang", "de", "junk", "scan"}, "Systemmüll: ", "System Junk:"},
        {{"--lang", "fr", "junk", "list"}, "Fichiers de cache utilisateur", "User Cache Files"},
    };
    for (const auto& c : cases) {
        auto r = runClarimond(onMachine("macos", m.root(), c.extra));
        ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
        EXPECT_TRUE(has(r.output, c.shown)) << r.output;
        EXPECT_FALSE(has(r.output, c.notShown)) << r.output;
    }
    // Even with --lang de, the JSON output keeps the English key as its title.
    auto r = runClarimond(onMachine("macos", m.root(), {"--lang", "de", "junk", "scan", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(nlohmann::json::parse(r.output)["title"], "System Junk");
}

TEST(ReadableText, HideStoreMessagesReadAsTheirText) {
    FakeMachine m;
    // Puts "hide" before the given arguments and runs the command on the fake macOS machine, with
    // input as standard input.
    auto hide = [&](std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), "hide");
        return runClarimond(onMachine("macos", m.root(), std::move(args)), input);
    };
    // The passcode goes in twice, so standard input holds two lines.
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "7777\n7777\n").exitCode, 0);
    ASSERT_EQ(hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n").exitCode, 0);
    // Adding "Work" a second time must fail with readable text.
    auto again = hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(has(again.errorOutput, "clarimond: A label with that name already exists"))
        << again.errorOutput;
    // The raw message string must not be printed in place of its text.
    EXPECT_FALSE(has(again.errorOutput, "had same the hide label on plist"));
    // gone.txt is never created, so the error names it.
    auto missing = hide({"add", "--passcode-stdin", m.home() + "/gone.txt"}, "7777\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(has(missing.errorOutput, "gone.txt: No such file")) << missing.errorOutput;
}

}  // namespace
