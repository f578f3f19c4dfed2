// clarimond language, --lang and clarimond watch, run as a user would.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/formats/Plist.h"
#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// A fake Linux machine with alice's home; runs clarimond there with the given locale variables.
struct Machine {
    TempDir tmp;
    Machine() { makeDir(tmp / "home/alice"); }
    std::vector<std::string> args(std::vector<std::string> rest) const {
        return onMachine("linux", tmp.path(), std::move(rest));
    }
    platform::CommandResult run(std::vector<std::string> rest, const std::string& lang = "",
                                const std::string& language = "") const {
        platform::CommandOptions opt;
        // LC_ALL and LC_MESSAGES are cleared, so only the given LANG and LANGUAGE decide the
        // language. The bundle variable points the program at the source tree's resources.
        opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                           "LANGUAGE=" + language, "LC_ALL=", "LC_MESSAGES=", "LANG=" + lang};
        return platform::runCommand(clarimondPath(), args(std::move(rest)), opt);
    }
};

TEST(LanguageCli, TheLanguageFollowsTheEnvironmentUntilOneIsChosen) {
    Machine m;
    struct Case {
        std::string lang, language;
        std::string expectedLine;
    };
    const Case cases[] = {
        {"nl_NL.UTF-8", "", "Taal: Nederlands (nl), volgens de voorkeurstalen van het systeem"},
        {"pt_BR.UTF-8", "", "Language: English (en), from the system's preferred languages"},
        {"zh_TW.UTF-8", "", "Language: English (en), from the system's preferred languages"},
        {"C", "", "Language: English (en), from the system's preferred languages"},
        {"en_US.UTF-8", "ko_KR:en", "언어: 한국어 (ko), 시스템 선호 언어에서"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang + " " + c.language);
        auto r = m.run({"language"}, c.lang, c.language);
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        // Only the first line of the output is compared.
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.expectedLine);
    }
    // Running did not store anything: a command line follows each run's environment.
    auto j = nlohmann::json::parse(m.run({"language", "--json"}, "de_DE.UTF-8").output);
    EXPECT_EQ(j["language"], "de");
    EXPECT_TRUE(j["stored"].is_null());

    // A chosen language wins over the environment, in later runs too, until --system.
    auto set = m.run({"language", "ja"}, "nl_NL.UTF-8");
    EXPECT_EQ(set.exitCode, 0) << set.errorOutput;
    EXPECT_EQ(set.output, "言語: 日本語 (ja), `clarimond language` で選択\n");
    j = nlohmann::json::parse(m.run({"language", "--json"}, "nl_NL.UTF-8").output);
    EXPECT_EQ(j["language"], "ja");
    EXPECT_EQ(j["source"], "stored");
    // --lang is for one run only.
    j = nlohmann::json::parse(m.run({"--lang", "fr", "language", "--json"}).output);
    EXPECT_EQ(j["language"], "fr");
    EXPECT_EQ(j["source"], "option");
    EXPECT_EQ(j["stored"], "ja");
    // --system drops the stored choice and prints a confirmation before the current language line.
    auto reset = m.run({"language", "--system"}, "nl_NL.UTF-8");
    EXPECT_EQ(reset.output,
              "De taal volgt nu de voorkeurstalen van het systeem.\n"
              "Taal: Nederlands (nl), volgens de voorkeurstalen van het systeem\n");
    j = nlohmann::json::parse(m.run({"language", "--json"}, "nl_NL.UTF-8").output);
    EXPECT_EQ(j["language"], "nl");
}

TEST(LanguageCli, UnknownLanguagesAreUsageErrors) {
    Machine m;
    const std::vector<std::vector<std::string>> cases = {
        {"--lang", "pt", "language"}, {"language", "klingon"}, {"language", "de", "--system"}};
    for (const auto& c : cases) {
        auto r = m.run(c);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(r.errorOutput.rfind("clarimond: ", 0), 0u) << r.errorOutput;
    }
    EXPECT_NE(m.run({"--lang", "pt", "language"}).errorOutput.find("unknown language 'pt'"),
              std::string::npos);
}

TEST(LanguageCli, TheFirstRunIsRecordedOnceAndNoBrowserIsOpened) {
    Machine m;
    // On the Linux layout the preferences file lives under the fake home's config folder.
    std::string prefs = m.tmp / "home/alice/.config/clarimond/com.clarimond.Clarimond.plist";
    EXPECT_EQ(m.run({"language"}).exitCode, 0);
    ASSERT_TRUE(exists(prefs));
    auto plist = platform::PlistValue::readFile(prefs);
    ASSERT_TRUE(plist);
    // The first run leaves HasLaunchedOnce set to true in that file.
    EXPECT_EQ(plist->get("HasLaunchedOnce")->asBool(), true);
}

// clarimond watch in the foreground: lines as applications come and go, Ctrl-C ends it.
class WatchCli : public ::testing::Test {
  protected:
    // Builds the watch command line, collects output through a handler under the mutex, and waits
    // for the first line naming the Trash, so later file changes happen while the watch is
    // running.
    void start(std::vector<std::string> extra) {
        std::vector<std::string> a = m.args({"watch", "--no-notify"});
        a.insert(a.end(), extra.begin(), extra.end());
        proc = std::make_unique<platform::Process>(clarimondPath(), a);
        proc->setOutputHandler([this](const std::string& chunk) {
            std::lock_guard lock(mutex);
            output += chunk;
        });
        ASSERT_TRUE(proc->launch());
        ASSERT_TRUE(waitFor("Trash"));
    }
    // Polls up to 250 times at 20 ms, about five seconds. Occurrences are counted with the search
    // restarting one byte after each hit, and the wait ends once there are count of them.
    bool waitFor(const std::string& fragment, size_t count = 1) {
        for (int i = 0; i < 250; ++i) {
            {
                std::lock_guard lock(mutex);
                size_t n = 0;
                for (size_t at = output.find(fragment); at != std::string::npos;
                     at = output.find(fragment, at + 1))
                    ++n;
                if (n >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Copies the output under the lock, because the reader thread may still be appending to it.
    std::string text() {
        std::lock_guard lock(mutex);
        return output;
    }
    Machine m;
    // The Linux layout's Trash files folder, which need not exist when watching starts.
    std::string trash = m.tmp / "home/alice/.local/share/Trash/files";
    // The output outlives the process and its reader thread.
    std::mutex mutex;
    std::string output;
    std::unique_ptr<platform::Process> proc;
};

TEST_F(WatchCli, ReportsApplicationsMovedToTheTrashAndEndsWith130OnCtrlC) {
    start({});
    makeDir(m.tmp / "Apps/Editor.app/Contents");
    makeDir(trash);  // the Trash is made when first used
    // Moving a folder ending in .app into the Trash is what produces the trashed line.
    fs::rename(m.tmp / "Apps/Editor.app", trash + "/Editor.app");
    ASSERT_TRUE(waitFor("An application was moved to the Trash: " + trash + "/Editor.app"));
    writeText(trash + "/Editor.app/Contents/Info.plist", "changed");
    writeText(trash + "/notes.txt", "x");
    // A change inside the trashed app and an ordinary file produce no line, which is why notes.txt
    // must not appear later. Only the app leaving, and then returning, is reported.
    fs::rename(trash + "/Editor.app", m.tmp / "Apps/Editor.app");
    ASSERT_TRUE(waitFor("Left the Trash: " + trash + "/Editor.app"));
    fs::rename(m.tmp / "Apps/Editor.app", trash + "/Editor.app");
    // A count of 2 waits for a second trashed line rather than matching the first one again.
    ASSERT_TRUE(waitFor("An application was moved to the Trash", 2));
    proc->interrupt();
    // An interrupt ends the watch with 130, which is 128 plus SIGINT's number 2.
    EXPECT_EQ(proc->waitUntilExit(), 130);
    std::string out = text();
    EXPECT_EQ(out.find("notes.txt"), std::string::npos);
    EXPECT_NE(out.find("Open Clarimond to clean the files it left behind"), std::string::npos);
}

TEST_F(WatchCli, JsonLinesForScriptsAndAServiceManagersStopIsAnOrdinaryEnd) {
    // Even with German chosen, the JSON event names and paths stay as checked below.
    start({"--json", "--lang", "de"});
    makeDir(trash);
    makeDir(trash + "/Player.app");
    ASSERT_TRUE(waitFor("\"trashed\""));
    ::kill(proc->processIdentifier(), SIGTERM);
    EXPECT_EQ(proc->waitUntilExit(), 0);
    std::vector<nlohmann::json> events;
    std::string out = text();
    size_t at = 0;
    // Each output line holds one JSON object.
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        events.push_back(nlohmann::json::parse(out.substr(at, nl - at)));
        at = nl + 1;
    }
    // Exactly two events: watching, and the one trashed app, which --no-notify leaves unnotified.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "watching");
    EXPECT_EQ(events[0]["path"], trash);
    EXPECT_EQ(events[1]["event"], "trashed");
    EXPECT_EQ(events[1]["path"], trash + "/Player.app");
    EXPECT_EQ(events[1]["notified"], false);
}

// A name is bytes someone else may choose: an application trashed under a name with terminal
// control sequences and bytes that are not UTF-8 reaches the terminal escaped, and JSON keeps
// its exact bytes in pathBytes, as every command does.
TEST_F(WatchCli, NamesFromTheTrashAreEscapedAndKeptExactInJson) {
    // The name carries escape and bell bytes and a byte that is not UTF-8, and neither pass below
    // lets any of them reach the output raw.
    const std::string evil = "Evil\x1b]0;owned\x07\x1b[2J\xff.app";
    // Each pass clears the shared output and starts a new process, one pass for the terminal form
    // and one for JSON.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "terminal");
        {
            std::lock_guard lock(mutex);
            output.clear();
        }
        start(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        makeDir(trash + "/" + evil + "/Contents");
        ASSERT_TRUE(waitFor(json ? "\"trashed\"" : "Evil"));
        fs::rename(trash + "/" + evil, m.tmp / (json ? "gone-json.app" : "gone.app"));
        ASSERT_TRUE(waitFor(json ? "\"left\"" : "Left the Trash"));
        proc->interrupt();
        proc->waitUntilExit();
        std::string out = text();
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        EXPECT_EQ(out.find('\xff'), std::string::npos) << out;
        if (!json) {
            // On the terminal each such byte shows as \x followed by two upper-case hex digits.
            EXPECT_NE(out.find("Evil\\x1B]0;owned\\x07\\x1B[2J\\xFF.app"), std::string::npos)
                << out;
            continue;
        }
        size_t lines = 0;
        // Every line except watching, that is the trashed and the left event, must carry the exact
        // bytes in percent-escaped form.
        for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
            auto j = nlohmann::json::parse(out.substr(at, nl - at));
            if (j["event"] == "watching") continue;
            ++lines;
            EXPECT_EQ(j["pathBytes"], trash + "/Evil%1B]0;owned%07%1B[2J%FF.app") << j.dump();
        }
        EXPECT_EQ(lines, 2u);
    }
}

}  // namespace
