// The opt-in units of the user's own systemd: the Trash watcher's service and the scheduled
// junk clean. Tested by the units they write (checked by systemd-analyze where it is there)
// and by running what the clean's unit runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// Each Tree is a fresh temp root with the home already made. units() is the folder where the
// user's systemd units are written.
struct Tree {
    TempDir t;
    std::string home() const { return t / "home/anna"; }
    std::string units() const { return home() + "/.config/systemd/user"; }
    std::vector<std::string> args(std::vector<std::string> rest) const {
        return onMachine("linux", t.path(), std::move(rest), "anna");
    }
    Tree() { makeDir(home()); }
};

// Reads a whole file into a string. A file that cannot be opened gives an empty string.
std::string text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the value of each ExecStart= line. substr(10) drops the 10 characters of "ExecStart=".
std::vector<std::string> execLines(const std::string& unit) {
    std::vector<std::string> out;
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ExecStart=", 0) == 0) out.push_back(line.substr(10));
    return out;
}

bool contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

}  // namespace

TEST(UserUnitsCli, AScheduledCleanRunsTheChosenFeaturesWithoutTheHelper) {
    Tree tree;
    std::string cache = makeFile(tree.home() + "/.cache/app/blob", 3000);
    std::string trashed = makeFile(tree.home() + "/.local/share/Trash/files/old.txt", 40);
    // Two features give two ExecStart lines, one clean per feature.
    auto r = runClarimond(tree.args({"schedule", "weekly", "--feature", "system,trash-bins"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    std::string service = text(tree.units() + "/clarimond-clean.service");
    std::string timer = text(tree.units() + "/clarimond-clean.timer");
    // The trailing newline makes these exact-value matches rather than prefix matches.
    EXPECT_TRUE(contains(timer, "OnCalendar=weekly\n"));
    EXPECT_TRUE(contains(timer, "Persistent=true\n"));
    auto exec = execLines(service);
    ASSERT_EQ(exec.size(), 2u) << service;
    for (const auto& e : exec) {
        EXPECT_TRUE(contains(e, " --yes --no-helper")) << e;
        // A tree under another root is the tree the unit cleans, never the real one.
        EXPECT_TRUE(contains(e, "--root " + tree.t.path())) << e;
    }
    // The units are checked by systemd-analyze only where it is installed. The cd lets it find
    // them by bare name.
    if (!clarimond::platform::findProgram("systemd-analyze").empty()) {
        auto verify = clarimond::platform::runCommand(
            "/bin/sh", {"-c", "cd '" + tree.units() +
                                  "' && systemd-analyze verify clarimond-clean.service "
                                  "clarimond-clean.timer"});
        EXPECT_EQ(verify.exitCode, 0) << verify.output << verify.errorOutput;
    }
    // What the timer would start: each clean runs and says what it removed (the journal's).
    for (const auto& e : exec) {
        // Runs each ExecStart line through a shell as the timer would start it, with only the
        // resource bundle added to the environment.
        auto run = clarimond::platform::runCommand(
            "/bin/sh", {"-c", "CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources " + e});
        EXPECT_EQ(run.exitCode, 0) << e << "\n" << run.output << run.errorOutput;
        EXPECT_TRUE(contains(run.output, "Removed ")) << run.output;
    }
    // Both chosen features really cleaned the fake tree.
    EXPECT_FALSE(exists(cache));
    EXPECT_FALSE(exists(trashed));

    auto state = runClarimond(tree.args({"schedule", "--json"}));
    auto j = nlohmann::json::parse(state.output);
    EXPECT_EQ(j["period"], "weekly");
    // The feature given as "system" is reported as "system-junk".
    EXPECT_EQ(j["features"], nlohmann::json({"system-junk", "trash-bins"}));
    // "off" deletes both unit files, and the schedule's period then reads as null.
    EXPECT_EQ(runClarimond(tree.args({"schedule", "off"})).exitCode, 0);
    EXPECT_FALSE(exists(tree.units() + "/clarimond-clean.service"));
    EXPECT_FALSE(exists(tree.units() + "/clarimond-clean.timer"));
    EXPECT_TRUE(
        nlohmann::json::parse(runClarimond(tree.args({"schedule", "--json"})).output)["period"]
            .is_null());
}

TEST(UserUnitsCli, TheWatcherServiceIsWrittenAndRemoved) {
    Tree tree;
    auto on = runClarimond(tree.args({"watch", "--enable", "--json"}));
    ASSERT_EQ(on.exitCode, 0) << on.errorOutput;
    auto j = nlohmann::json::parse(on.output);
    // Under another root the unit is written but not registered with systemd.
    EXPECT_FALSE(j["registered"].get<bool>());  // another root: written, not registered
    std::string unit = text(tree.units() + "/clarimond-watch.service");
    auto exec = execLines(unit);
    ASSERT_EQ(exec.size(), 1u);
    EXPECT_TRUE(contains(exec[0], " watch")) << exec[0];
    EXPECT_TRUE(contains(unit, "WantedBy=default.target"));
    // The schedule's JSON also reports whether the watcher is on.
    EXPECT_TRUE(
        nlohmann::json::parse(runClarimond(tree.args({"schedule", "--json"})).output)["watch"]
            .get<bool>());
    EXPECT_EQ(runClarimond(tree.args({"watch", "--disable"})).exitCode, 0);
    EXPECT_FALSE(exists(tree.units() + "/clarimond-watch.service"));
}

// Each wrong request exits with its code and its message on standard error, and leaves no units
// folder behind.
TEST(UserUnitsCli, WrongRequestsChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"schedule", "weekly"}, 2, "--feature"},
        {{"schedule", "hourly", "--feature", "system"}, 2, "hourly"},
        {{"schedule", "weekly", "--feature", "nonsense"}, 2, "nonsense"},
        {{"schedule", "off", "--feature", "system"}, 2, "no --feature"},
        {{"watch", "--enable", "--disable"}, 2, "--disable"},
    };
    for (const auto& c : cases) {
        // A fresh tree per case means a units folder found afterwards can only come from that
        // case.
        Tree tree;
        auto r = runClarimond(tree.args(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
        EXPECT_TRUE(contains(r.errorOutput, c.says)) << r.errorOutput;
        EXPECT_FALSE(exists(tree.units())) << c.args[1];
    }
    // The macOS layout has no user units.
    TempDir mac;
    // Only the home folder exists in the macOS tree, which is enough for the command to get past
    // the user lookup and then refuse with exit code 1.
    makeDir(mac / "Users/anna");
    auto r = runClarimond(
        onMachine("macos", mac.path(), {"schedule", "weekly", "--feature", "system"}, "anna"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.errorOutput, "Linux")) << r.errorOutput;
}
