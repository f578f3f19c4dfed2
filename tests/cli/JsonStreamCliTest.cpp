// duplicates and large-old write their --json record by record; the text must be what the
// document writer every other scan uses gives for the same result, names that need escaping
// or are not UTF-8 included.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

std::string oldFile(const std::string& path, int64_t size, char fill, int daysAgo) {
    makeFile(path, size, fill);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
    return path;
}

}  // namespace

TEST(JsonStreamCli, StreamedScanEqualsTheWholeDocument) {
    FakeMachine m;
    const std::string h = m.home();
    constexpr int64_t kMB = 1024 * 1024;
    // Two groups of copies, old enough for large-old too; names with quotes, a backslash,
    // control characters and bytes that are not UTF-8 (those records go through the
    // document writer, with "pathBytes").
    oldFile(h + "/Documents/a.bin", kMB, 'a', 400);
    oldFile(h + "/Downloads/say \"hi\"\\\n\t\x01.bin", kMB, 'a', 500);
    oldFile(h + "/Downloads/caf\xc3\xa9.bin", kMB, 'a', 40);
    oldFile(h + "/Documents/b.bin", 2 * kMB, 'b', 800);
    oldFile(h + "/Movies/bad\xff\xfe.bin", 2 * kMB, 'b', 60);
    const std::string large = h + "/Movies/large \x7f\xc0.mov";
    makeFile(large, 0);
    fs::resize_file(large, 120 * kMB);

    const std::vector<std::vector<std::string>> commands = {
        {"duplicates", "--json"},
        {"duplicates", "--json", "--min-size", "1"},
        {"large-old", "--json"},
    };
    for (const auto& command : commands) {
        const std::string name = command[0] + (command.size() > 2 ? " " + command[2] : "");
        const auto args = onMachine("macos", m.root(), command);
        auto streamed = runClarimond(args);
        auto whole =
            runClarimondBuild(CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond-json-whole", args);
        ASSERT_EQ(streamed.exitCode, 0) << name << ": " << streamed.errorOutput;
        ASSERT_EQ(whole.exitCode, 0) << name << ": " << whole.errorOutput;
        auto s = nlohmann::json::parse(streamed.output);
        auto w = nlohmann::json::parse(whole.output);
        // The tree is not empty: every category kind and the fallback records are exercised.
        size_t records = 0;
        for (const auto& c : w["categories"]) records += c["details"].size();
        EXPECT_GE(records, 2u) << name;
        EXPECT_NE(whole.output.find("pathBytes"), std::string::npos) << name;
        EXPECT_EQ(s, w) << name;
        EXPECT_EQ(streamed.output, whole.output) << name;
    }
}
