// The speed test: the output chunk handler, and the bundled script end to end against a
// loopback server started by the test.
#include <gtest/gtest.h>

#include <regex>

#include "network/SpeedTest.h"
#include "platform/run/Dispatch.h"
#include "support/SpeedServer.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace std::chrono_literals;

// Every figure starts as "Unkown", spelled as the code spells it. A figure is the text after the
// colon up to the line end, leading space included. When a chunk has no label or no value after
// its colon, the earlier figure stays.
TEST(SpeedTestResultsTest, ChunkHandlerCases) {
    struct Case {
        const char* name;
        std::vector<const char*> chunks;
        const char* download;
        const char* upload;
        const char* delay;
    };
    const Case cases[] = {
        {"download with its space, as printed",
         {"Download: 93.52 Mbit/s\n"},
         " 93.52 Mbit/s",
         "Unkown",
         "Unkown"},
        {"upload", {"Upload: 41.10 Mbit/s\n"}, "Unkown", " 41.10 Mbit/s", "Unkown"},
        {"ping in ms", {"Ping: 12.3 ms\n"}, "Unkown", "Unkown", " 12.3 ms"},
        {"every rule takes the chunk's first colon",
         {"Download: 93.52 Mbit/s\nPing: 12.3 ms\n"},
         " 93.52 Mbit/s",
         "Unkown",
         " 93.52 Mbit/s"},
        {"no label changes nothing",
         {"Testing from 10.0.0.1\n", "Hello: world\n"},
         "Unkown",
         "Unkown",
         "Unkown"},
        {"label without a value changes nothing",
         {"Download: 1 Mbit/s\n", "Download:\n", "Download:"},
         " 1 Mbit/s",
         "Unkown",
         "Unkown"},
        {"a later line replaces the figure",
         {"Download: 1.00 Mbit/s\n", "Download: 2.00 Mbit/s\n"},
         " 2.00 Mbit/s",
         "Unkown",
         "Unkown"},
        {"repeated colons count as one",
         {"Download:: 5 Mbit/s\n"},
         " 5 Mbit/s",
         "Unkown",
         "Unkown"},
        {"line end CRLF", {"Upload: 3 Mbit/s\r\n"}, "Unkown", " 3 Mbit/s", "Unkown"},
    };
    for (const auto& c : cases) {
        SpeedTestResults r;
        // All chunks of a case go into one SpeedTestResults, so later chunks can overwrite earlier
        // figures.
        for (const char* chunk : c.chunks) r.handleChunk(chunk);
        EXPECT_EQ(r.download, c.download) << c.name;
        EXPECT_EQ(r.upload, c.upload) << c.name;
        EXPECT_EQ(r.delay, c.delay) << c.name;
    }
}

TEST(SpeedTestRunnerTest, Arguments) {
    // Default Options produce no flags at all. Filled Options produce server, duration and streams
    // flags in that order, with the numbers as decimal text.
    EXPECT_TRUE(SpeedTestRunner::arguments({}).empty());
    EXPECT_EQ(SpeedTestRunner::arguments({"http://127.0.0.1:9", 2, 3}),
              (std::vector<std::string>{"--server", "http://127.0.0.1:9", "--duration", "2",
                                        "--streams", "3"}));
    platform::UserDefaults defaults(test::TempDir().path() + "/none.plist");
    // The defaults file does not exist here, so the setting falls back to kDefaultServer.
    EXPECT_EQ(SpeedTestRunner::serverSetting(defaults, "Clarimond"),
              SpeedTestRunner::kDefaultServer);
}

namespace {

struct TestRun {
    std::vector<SpeedTestResults> updates;
    bool ended = false;
    // -99 shows that the end callback never set a code.
    int exitCode = -99;
    std::string errors;
};

bool runScript(SpeedTestRunner& runner, const std::string& script,
               const SpeedTestRunner::Options& options, TestRun& run) {
    bool started = runner.start(
        script, options, [&](const SpeedTestResults& r) { run.updates.push_back(r); },
        [&](int code, const std::string& errors) {
            run.ended = true;
            run.exitCode = code;
            run.errors = errors;
        });
    // The callbacks are only seen while the main queue is pumped. The helper pumps it until the
    // end callback sets ended or 60 seconds pass. If start fails, nothing is pumped and false is
    // returned.
    if (started) platform::MainQueue::shared().runUntil([&] { return run.ended; }, 60s);
    return started;
}

}  // namespace

TEST(SpeedTestRunnerTest, MeasuresAgainstALoopbackServer) {
    test::SpeedServer server;
    ASSERT_GT(server.port(), 0);
    auto script = SpeedTestRunner::scriptPath(platform::Bundle(CLARIMOND_SOURCE_DIR "/resources"));
    ASSERT_TRUE(script);
    SpeedTestRunner runner;
    TestRun run;
    // The test runs for one second with two streams against the local server.
    ASSERT_TRUE(runScript(runner, *script, {server.url(), 1, 2}, run));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(runner.isTesting());
    auto r = runner.results();
    // The patterns fix the printed format: a leading space, one decimal for the delay in ms, and
    // two decimals for Mbit/s.
    EXPECT_TRUE(std::regex_match(r.delay, std::regex(R"( \d+\.\d ms)"))) << r.delay;
    EXPECT_TRUE(std::regex_match(r.download, std::regex(R"( \d+\.\d\d Mbit/s)"))) << r.download;
    EXPECT_TRUE(std::regex_match(r.upload, std::regex(R"( \d+\.\d\d Mbit/s)"))) << r.upload;
    // std::stod skips the leading space, so this checks that the measured rate is positive.
    EXPECT_GT(std::stod(r.download), 0);
    EXPECT_GT(std::stod(r.upload), 0);
    // The figures arrived one after another, the delay first.
    ASSERT_GE(run.updates.size(), 3u);
    EXPECT_NE(run.updates.front().delay, "Unkown");
    EXPECT_EQ(run.updates.front().download, "Unkown");
}

TEST(SpeedTestRunnerTest, AFailingServerLeavesTheFiguresUnknown) {
    // This server answers with status 500, so the script has to exit 1 and mention 500 in its
    // error output.
    test::SpeedServer server(500);
    ASSERT_GT(server.port(), 0);
    auto script = SpeedTestRunner::scriptPath(platform::Bundle(CLARIMOND_SOURCE_DIR "/resources"));
    ASSERT_TRUE(script);
    SpeedTestRunner runner;
    TestRun run;
    ASSERT_TRUE(runScript(runner, *script, {server.url(), 1, 1}, run));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("500"), std::string::npos) << run.errors;
    auto r = runner.results();
    EXPECT_EQ(r.download, "Unkown");
    EXPECT_EQ(r.upload, "Unkown");
    EXPECT_EQ(r.delay, "Unkown");
}

TEST(SpeedTestRunnerTest, AMissingScriptStartsNothing) {
    test::TempDir tmp;
    EXPECT_FALSE(SpeedTestRunner::scriptPath(platform::Bundle(tmp.path())));
    SpeedTestRunner runner;
    TestRun run;
    // The script is absent, so start returns false and no callback ever runs.
    EXPECT_FALSE(runScript(runner, tmp / "speedtest.py", {}, run));
    EXPECT_FALSE(runner.isTesting());
    EXPECT_EQ(runner.results().download, "Unkown");
}

TEST(SpeedTestRunnerTest, StoppingEndsTheTest) {
    test::SpeedServer server;
    ASSERT_GT(server.port(), 0);
    auto script = SpeedTestRunner::scriptPath(platform::Bundle(CLARIMOND_SOURCE_DIR "/resources"));
    ASSERT_TRUE(script);
    SpeedTestRunner runner;
    TestRun run;
    // stop is called from the first update callback. The duration is 30 seconds, so the run only
    // ends within the 20-second wait if stop works.
    ASSERT_TRUE(runner.start(
        *script, {server.url(), 30, 1}, [&](const SpeedTestResults&) { runner.stop(); },
        [&](int code, const std::string&) {
            run.ended = true;
            run.exitCode = code;
        }));
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return run.ended; }, 20s));
    EXPECT_NE(run.exitCode, 0);
    // The delay arrives first, so it is already set when stop is called. The upload never arrives.
    EXPECT_NE(runner.results().delay, "Unkown");
    EXPECT_EQ(runner.results().upload, "Unkown");
}
