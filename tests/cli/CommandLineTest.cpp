// The command line as a new user meets it: errors that name the wrong word, checked global
// options, names for features and categories, the file-by-file preview, the installed program,
// and Ctrl-C in a real terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/formats/Plist.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Plain substring test used by every output check below.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A Linux tree under a temporary root with one user the real system does not know.
struct LinuxRoot {
    TempDir tmp;
    // This user name exists only inside the temporary root, so a passing run shows --user is
    // resolved against --root, not against the real system's users.
    std::string user = "zed-not-on-this-system";
    std::string home() const { return tmp.path() + "/home/" + user; }
    // Creates the home folder up front, since --user is rejected when no home folder exists under
    // the root.
    LinuxRoot() { makeDir(home()); }
    std::vector<std::string> args(std::vector<std::string> rest) const {
        // Wraps the command through onMachine with the linux layout, this root and this user.
        return onMachine("linux", tmp.path(), std::move(rest), user);
    }
};

// Every stderr line must start with "clarimond: "; rfind at position 0 only matches a prefix.
void expectEveryLineNamed(const std::string& errors) {
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        EXPECT_EQ(line.rfind("clarimond: ", 0), 0u) << "error line: " << line;
}

// Each case runs the program once. It must exit with the listed code, name the offending word or
// path in its error, and prefix every error line.
TEST(CommandLine, ErrorsNameTheProblemAndExitWithTheirCode) {
    LinuxRoot r;
    std::string aFile = writeText(r.tmp / "plain.txt", "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string fragment;
    };
    const Case cases[] = {
        {{"bogus"}, 2, "unknown command 'bogus'"},
        {{"--bogus", "scan"}, 2, "unknown option '--bogus'"},
        {{"junk", "bogus"}, 2, "unknown command 'bogus' for 'clarimond junk'"},
        {{"junk", "scan", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"junk"}, 2, "'clarimond junk' needs a command: list, scan, clean"},
        {{}, 2, "needs a command"},
        {{"status", "extra"}, 2, "unexpected argument 'extra'"},
        {{"--layout", "windows", "scan"}, 2, "--layout must be macos or linux"},
        {{"scan", "--root", r.tmp / "missing"}, 2, "/missing: no such folder"},
        {{"--root", aFile, "scan"}, 2, "plain.txt: not a folder"},
        {{"scan", "--root", r.tmp.path(), "--user", "nobody-here"},
         2,
         "--user nobody-here: no home folder at " + r.tmp.path() + "/home/nobody-here"},
        {{"scan", "--bundle", r.tmp / "missing"}, 2, "missing does not exist"},
        {{"scan", "--bundle", r.tmp.path()}, 2, "has no Info.plist"},
        {r.args({"junk", "scan", "--feature", "bogus"}), 2,
         "no junk feature 'bogus'; junk features: 0 system-junk"},
        {r.args({"junk", "clean", "--category", "nope", "--dry-run"}), 2,
         "no category 'nope' in System Junk; categories: 0 user-cache-files"},
    };
    for (const auto& c : cases) {
        std::string line;
        // Joins the arguments into one string so a failing case shows which command line it came
        // from.
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        auto result = runClarimond(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errorOutput;
        EXPECT_TRUE(contains(result.errorOutput, c.fragment)) << result.errorOutput;
        expectEveryLineNamed(result.errorOutput);
    }
}

// --version must print exactly the short version string from the bundle's Info.plist, followed by
// a newline.
TEST(CommandLine, VersionIsTheBundlesAndHelpEndsWithExamples) {
    auto version = runClarimond({"--version"});
    ASSERT_EQ(version.exitCode, 0);
    auto info = platform::PlistValue::readFile(CLARIMOND_SOURCE_DIR "/resources/Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(version.output,
              "clarimond " + info->get("CFBundleShortVersionString")->asString().value() + "\n");

    for (std::vector<std::string> path : {std::vector<std::string>{},
                                          {"scan"},
                                          {"junk"},
                                          {"junk", "list"},
                                          {"junk", "clean"},
                                          {"hide", "add"},
                                          {"helper", "install"},
                                          {"status"}}) {
        // Each help page must exit 0, show the usage line and all four global options, and end
        // with an Examples section, so no Options heading may follow it.
        path.push_back("--help");
        auto help = runClarimond(path);
        SCOPED_TRACE(path.front());
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(contains(help.output, "Usage: clarimond")) << help.output;
        for (const char* global : {"--layout", "--root", "--user", "--bundle"})
            EXPECT_TRUE(contains(help.output, global)) << help.output;
        auto examples = help.output.find("Examples:\n  clarimond");
        ASSERT_NE(examples, std::string::npos) << help.output;
        EXPECT_EQ(help.output.find("Options:", examples), std::string::npos);
    }
}

TEST(CommandLine, GlobalOptionsAcceptAUserOnlyTheFakeRootKnows) {
    LinuxRoot r;
    // The scan runs under the fake user and must still print JSON with a features array.
    auto scan = runClarimond(r.args({"scan", "--json"}));
    EXPECT_EQ(scan.exitCode, 0) << scan.errorOutput;
    EXPECT_TRUE(nlohmann::json::parse(scan.output)["features"].is_array());
}

TEST(CommandLine, FeaturesAndCategoriesAnswerToTheirNames) {
    LinuxRoot r;
    auto list = runClarimond(r.args({"junk", "list", "--json"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    auto features = nlohmann::json::parse(list.output);
    // At least two features are listed. The first must be system-junk, and its first category's
    // first location must be the fake user's .cache.
    ASSERT_GE(features.size(), 2u);
    EXPECT_EQ(features[0]["name"], "system-junk");
    EXPECT_EQ(features[0]["title"], "System Junk");
    EXPECT_EQ(features[0]["categories"][0]["name"], "user-cache-files");
    EXPECT_EQ(features[0]["categories"][0]["locations"][0], r.home() + "/.cache");

    auto human = runClarimond(r.args({"junk", "list"}));
    // Human listing lines show the index, the name, the short name in parentheses and the title.
    EXPECT_TRUE(contains(human.output, "0  system-junk (system)  System Junk")) << human.output;
    EXPECT_TRUE(contains(human.output, "5  trash-bins (trash)  Trash Bins")) << human.output;

    // A feature resolves by its index, short name, name in any case, or title in any case; each
    // spelling must reach finder 5.
    for (const char* name : {"5", "trash", "TRASH-BINS", "Trash Bins", "trash bins"}) {
        auto scan = runClarimond(r.args({"junk", "scan", "--feature", name, "--json"}));
        ASSERT_EQ(scan.exitCode, 0) << name << ": " << scan.errorOutput;
        EXPECT_EQ(nlohmann::json::parse(scan.output)["finder"], 5) << name;
    }

    makeFile(r.home() + "/.cache/app/blob", 1000);
    // The Xorg log lies outside .cache, so with only User Cache Files chosen it must not enter the
    // plan.
    makeFile(r.home() + "/.local/share/xorg/Xorg.0.log", 10);
    auto clean = runClarimond(r.args(
        {"junk", "clean", "--category", "User Cache Files", "--dry-run", "--json", "--details"}));
    ASSERT_EQ(clean.exitCode, 0) << clean.errorOutput;
    auto cleanJson = nlohmann::json::parse(clean.output);
    auto plan = cleanJson["plan"];
    ASSERT_EQ(plan.size(), 1u);
    // The planned entry is the cache folder app, not its blob, and it is removed without the
    // helper.
    EXPECT_EQ(plan[0]["path"], r.home() + "/.cache/app");
    EXPECT_EQ(plan[0]["viaHelper"], false);
    auto categories = cleanJson["planCategories"];
    EXPECT_EQ(categories[0]["count"], 1);
    // Sums the counts of every category after the first; all must be zero.
    int64_t others = 0;
    for (size_t i = 1; i < categories.size(); ++i) others += categories[i]["count"].get<int64_t>();
    EXPECT_EQ(others, 0);
}

TEST(CommandLine, DryRunDetailsListEveryFileWithItsSize) {
    LinuxRoot r;
    std::string a = makeFile(r.home() + "/.cache/one/a.bin", 1500);
    std::string b = makeFile(r.home() + "/.cache/two/b.bin", 20);
    std::string trash = makeFile(r.home() + "/.local/share/Trash/files/old.txt", 7);
    auto dry = runClarimond(r.args({"junk", "clean", "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // 1500 + 20 = 1520 bytes prints as 1.52 KB, so these sizes use units of 1000 with two
    // decimals.
    EXPECT_TRUE(contains(dry.output, "User Cache Files: 2 items, 1.52 KB")) << dry.output;
    // Each folder line shows its size, then a tab, then the folder path; the 1500-byte folder
    // reads 1.50 KB.
    EXPECT_TRUE(contains(dry.output, "1.50 KB\t" + r.home() + "/.cache/one/")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "20 bytes\t" + r.home() + "/.cache/two/")) << dry.output;
    EXPECT_TRUE(exists(a) && exists(b));

    auto trashDry =
        runClarimond(r.args({"junk", "clean", "--feature", "trash", "--dry-run", "--details"}));
    ASSERT_EQ(trashDry.exitCode, 0) << trashDry.errorOutput;
    // Trash entries are listed by the full path of the file itself, not by a folder.
    EXPECT_TRUE(contains(trashDry.output, "7 bytes\t" + trash)) << trashDry.output;
    EXPECT_TRUE(exists(trash));
}

TEST(CommandLine, HideAddOfAMissingFileSaysNoSuchFile) {
    LinuxRoot r;
    // The passcode goes on stdin twice for set and once for add.
    auto set = runClarimond(r.args({"hide", "passcode", "set", "--passcode-stdin"}), "pw\npw\n");
    ASSERT_EQ(set.exitCode, 0) << set.errorOutput;
    auto add =
        runClarimond(r.args({"hide", "add", "--passcode-stdin", r.tmp / "gone.txt"}), "pw\n");
    // Exit code 1, not the usage code 2: the arguments parse, but the file is missing.
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_TRUE(contains(add.errorOutput, "gone.txt: No such file")) << add.errorOutput;
    expectEveryLineNamed(add.errorOutput);
}

// Installs the built tree into a prefix of its own, moves the prefix, and runs from there:
// nothing may point back into the checkout or the build folder.
TEST(CommandLine, InstalledProgramRunsFromAMovedPrefix) {
    TempDir tmp;
    // Installs with cmake into first, then renames the prefix, so any path fixed at install time
    // would point at a folder that no longer exists.
    auto install = platform::runCommand(
        CLARIMOND_CMAKE_COMMAND, {"--install", CLARIMOND_BINARY_DIR, "--prefix", tmp / "first"});
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errorOutput;
    std::filesystem::rename(tmp / "first", tmp / "moved");
    const std::string prefix = tmp / "moved";
    // The binary, helper, Info.plist, man page and bash completion must all sit under the moved
    // prefix.
    for (const char* file :
         {"/bin/clarimond", "/libexec/clarimond/clarimond-helper", "/share/clarimond/Info.plist",
          "/share/man/man1/clarimond.1.gz", "/share/bash-completion/completions/clarimond"})
        EXPECT_TRUE(exists(prefix + file)) << file;

    LinuxRoot r;
    makeFile(r.home() + "/.cache/app/blob", 300);
    platform::CommandOptions opt;
    // CLARIMOND_BUNDLE is passed empty so the resources cannot come from a bundle path in the
    // environment.
    opt.environment = {"CLARIMOND_BUNDLE="};
    auto scan = platform::runCommand(prefix + "/bin/clarimond", r.args({"scan", "--json"}), opt);
    ASSERT_EQ(scan.exitCode, 0) << scan.errorOutput;
    auto features = nlohmann::json::parse(scan.output)["features"];
    // The only file under the fake user's cache is 300 bytes, so the first feature's total must be
    // 300.
    EXPECT_EQ(features[0]["total"], 300);
}

// tmux gives the program a real terminal: the progress line shows, Ctrl-C stops the scan, the
// results gathered are still printed, and the exit code is 130.
class TerminalSession {
  public:
    explicit TerminalSession(const std::string& command)
        : socket_("clarimond-test-" + std::to_string(::getpid())) {
        // The pane stays after the command so that its last lines and exit code can be read;
        // the shell outlives Ctrl-C (the program gets the default action back on exec).
        tmux({"new-session", "-d", "-x", "160", "-y", "50", "sh", "-c",
              "trap true INT; " + command + "; echo \"exit=$?\"; sleep 60"});
    }
    // Killing the server ends the pane and its 60-second sleep once the test is done.
    ~TerminalSession() { tmux({"kill-server"}); }
    // capture-pane -p prints the pane's visible text to standard output.
    std::string screen() { return tmux({"capture-pane", "-p"}).output; }
    void pressCtrlC() { tmux({"send-keys", "C-c"}); }
    // Polls the screen until it shows text; false after the time limit.
    bool waitFor(const std::string& text, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (contains(screen(), text)) return true;
            // Polls every 20 ms until the text appears or the limit passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    platform::CommandResult tmux(std::vector<std::string> args) {
        // -L gives this session a server socket of its own, named after the pid, and -f /dev/null
        // keeps any user tmux config out.
        args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
        return platform::runCommand(platform::findProgram("tmux"), args);
    }
    std::string socket_;
};

TEST(CommandLine, CtrlCInATerminalStopsTheScanWithExitCode130) {
    if (platform::findProgram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    LinuxRoot r;
    // The bundle path is set in the command itself so the program run inside tmux finds its
    // resources; each argument is single-quoted for sh.
    std::string command = "CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources " + clarimondPath();
    for (const auto& a : r.args({"scan"})) command += " '" + a + "'";
    // Enough files that the scan is still walking when the key arrives. On a busy machine the
    // key can come late: a scan that ended first proves nothing, so it is tried again with
    // more files.
    std::string screen;
    // Each attempt adds 200 folders of 300 one-byte files, growing the tree by 60000 files per
    // attempt, up to 240000 on the fourth. made records where the previous attempt stopped, so no
    // file is made twice.
    for (int attempt = 0, made = 0; attempt < 4; ++attempt) {
        for (int d = made; d < made + 200; ++d)
            for (int f = 0; f < 300; ++f)
                makeFile(r.home() + "/.cache/app" + std::to_string(d) + "/f" + std::to_string(f),
                         1);
        made += 200;
        TerminalSession human(command);
        // A line with "% System Junk" shows the progress display is up and the scan is under way
        // before the key is sent.
        ASSERT_TRUE(human.waitFor("% System Junk", std::chrono::seconds(30))) << human.screen();
        human.pressCtrlC();
        ASSERT_TRUE(human.waitFor("exit=", std::chrono::seconds(60))) << human.screen();
        screen = human.screen();
        // exit=0 means the scan finished before Ctrl-C arrived; any other code ends the retries
        // and is checked below.
        if (!contains(screen, "exit=0")) break;
    }
    // 130 is 128 plus SIGINT's number 2, the shell's code for a program stopped by Ctrl-C, and the
    // totals gathered so far must still be printed.
    EXPECT_TRUE(contains(screen, "exit=130")) << screen;
    EXPECT_TRUE(contains(screen, "Stopped: Total:")) << screen;
}

}  // namespace
