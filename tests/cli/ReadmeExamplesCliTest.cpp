// The README's examples are what the program prints: every code block that starts with
// "$ clarimond ..." (or "$ NAME=VALUE clarimond ...") runs against a small made-up machine
// (--layout linux --root TMP --user alice, in alice's home folder) and its output must match
// the lines shown. Sizes and dates are placeholders (the machine's files are small), a line
// "..." stands for any number of lines, and a line ending in "..." for any line that begins so.
// A block that cannot run here says why in an HTML comment just above it:
// <!-- example not run: REASON -->.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/system/CommandRunner.h"
#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/FakeNmcli.h"
#include "support/NtfsMachine.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

struct Step {
    std::string command;  // as written after "$ "
    std::vector<std::string> expected;
};

struct Block {
    int line = 0;  // of the opening fence, 1-based
    std::string skipReason;
    std::vector<Step> steps;
};

const char* kSkipMarker = "<!-- example not run:";

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The code blocks of a Markdown text that show commands; fails the test when a fence is left
// open (the rest of the file would render as code).
std::vector<Block> exampleBlocks(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line, lastText;
    int number = 0;
    bool inside = false;
    Block current;
    std::vector<std::string> body;
    auto close = [&] {
        size_t first = 0;
        while (first < body.size() && trimmed(body[first]).empty()) ++first;
        if (first == body.size() || body[first].rfind("$ ", 0) != 0) return;
        for (size_t i = first; i < body.size(); ++i) {
            if (body[i].rfind("$ ", 0) == 0)
                current.steps.push_back({body[i].substr(2), {}});
            else
                current.steps.back().expected.push_back(body[i]);
        }
        blocks.push_back(current);
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (inside) {
                close();
            } else {
                current = Block{};
                current.line = number;
                if (lastText.rfind(kSkipMarker, 0) == 0) {
                    size_t end = lastText.find("-->");
                    current.skipReason = trimmed(lastText.substr(
                        std::strlen(kSkipMarker), end == std::string::npos
                                                      ? std::string::npos
                                                      : end - std::strlen(kSkipMarker)));
                }
                body.clear();
            }
            inside = !inside;
            continue;
        }
        if (inside)
            body.push_back(line);
        else if (!trimmed(line).empty())
            lastText = trimmed(line);
    }
    EXPECT_FALSE(inside) << "README.md: the code block opened at line " << current.line
                         << " is never closed";
    return blocks;
}

// A command line split as the shell would (quotes, a trailing # comment), ~ as home.
std::vector<std::string> words(const std::string& line, const std::string& home) {
    std::vector<std::string> out;
    std::string word;
    bool have = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) out.push_back(word);
            word.clear();
            have = false;
        } else if (c == '#' && !have) {
            break;
        } else {
            if (c == '~' && !have && (i + 1 == line.size() || line[i + 1] == '/')) {
                word += home;
            } else {
                word += c;
            }
            have = true;
        }
    }
    if (have) out.push_back(word);
    return out;
}

// A line as compared: the made-up root left out, sizes and dates as placeholders, runs of
// blanks as one.
std::string normalized(std::string line, const std::string& root) {
    for (size_t at; (at = line.find(root)) != std::string::npos;) line.erase(at, root.size());
    static const std::regex size(R"(-?\b\d+(\.\d+)? (bytes|byte|KB|MB|GB|TB|PB)\b)");
    static const std::regex date(R"(\b\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}:\d{2}Z?)?)");
    static const std::regex blanks(R"([ \t]+)");
    line = std::regex_replace(line, size, "<size>");
    line = std::regex_replace(line, date, "<date>");
    line = std::regex_replace(line, blanks, " ");
    return trimmed(line);
}

bool lineMatches(const std::string& expected, const std::string& actual) {
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        return actual.rfind(expected.substr(0, expected.size() - 3), 0) == 0;
    return expected == actual;
}

// Whether actual[a..] is what expected[e..] shows ("..." takes any number of lines).
bool linesMatch(const std::vector<std::string>& expected, size_t e,
                const std::vector<std::string>& actual, size_t a) {
    if (e == expected.size()) return a == actual.size();
    if (expected[e] == "...") {
        for (size_t k = a; k <= actual.size(); ++k)
            if (linesMatch(expected, e + 1, actual, k)) return true;
        return false;
    }
    return a < actual.size() && lineMatches(expected[e], actual[a]) &&
           linesMatch(expected, e + 1, actual, a + 1);
}

std::vector<std::string> lines(const std::string& text, const std::string& root) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(normalized(l, root));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

void setAge(const std::string& path, int days) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

std::string sparseFile(const std::string& path, int64_t size, int days) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, static_cast<uintmax_t>(size));
    setAge(path, days);
    return path;
}

// The machine the README's examples describe: alice's home with a little of everything.
void buildMachine(const std::string& root) {
    const std::string home = root + "/home/alice";
    // Junk: a cache, a downloaded package, a file in the Trash, a name that is not UTF-8.
    makeFile(home + "/.cache/ccache/0/a1.o", 30000);
    makeFile(home + "/.cache/ccache/0/b2.o", 12000);
    writeText(home + "/.cache/bad\xff%name", "x");
    makeFile(root + "/var/cache/apt/archives/libssl3_3.0.22-1~deb12u1_amd64.deb", 2040);
    makeFile(home + "/.local/share/Trash/files/old.txt", 7);
    // Documents: a note, letters, copies of a report, a folder to archive.
    writeText(home + "/notes.txt",
              "Buy milk and eggs.\nCall the plumber on Monday.\nWater the plants.\n\n");
    writeText(home + "/Letters/.draft", "Dear ");
    writeText(home + "/Letters/one.txt", "Dear Bob,\n");
    makeFile(home + "/Letters/scan.pdf", 300000);
    makeFile(home + "/Documents/report.pdf", 600000, 'r');
    makeFile(home + "/Downloads/report.pdf", 600000, 'r');
    makeFile(home + "/Documents/old/report (1).pdf", 600000, 'r');
    writeText(home + "/my notes/shopping.txt", "milk\n");
    // Large and old files.
    sparseFile(home + "/Movies/holiday-2022.mov", 210'000'000, 730);
    sparseFile(home + "/Downloads/ubuntu.iso", 157'000'000, 0);
    sparseFile(home + "/Movies/clip.mov", 21'000'000, 40);
    sparseFile(home + "/Documents/tax-2023.pdf", 1'050'000, 500);
    // Pictures: one scene three times (one half size), a logo twice, one of its own.
    makeDir(home + "/Pictures/trip");
    const auto scene = test::scene(320, 240, 412);
    test::writeJpeg(home + "/Pictures/IMG_0412 (edited).jpg", scene);
    test::writeJpeg(home + "/Pictures/trip/IMG_0412.jpg", scene, {.quality = 95});
    test::writeJpeg(home + "/Pictures/trip/IMG_0412 small.jpg", test::halfSize(scene));
    const auto logo = test::horizontalGradient(64, 48, 10, 240);
    test::writePng(home + "/Pictures/logo.png", logo);
    test::writePng(home + "/Pictures/trip/logo copy.png", logo);
    test::writeJpeg(home + "/Pictures/beach.jpg", test::scene(320, 240, 7));
    // An AppImage and what it left behind.
    writeText(home + "/Applications/Editor-x86_64.AppImage", std::string(12000, 'e'));
    writeText(home + "/.config/Editor/settings.json", std::string(3000, 's'));
    writeText(home + "/.local/share/Editor/recent", std::string(500, 'r'));
    // Chrome's history and cookies.
    const std::string chrome = home + "/.config/google-chrome/Default";
    {
        FixtureDb h(chrome + "/History", "chrome_history");
        const int64_t t0 = 1'765'000'000;
        addChromeVisit(h, 1, "https://news.example/", "News", chromeTime(t0 + 100));
        addChromeVisit(h, 2, "https://plain.example/", "Plain", chromeTime(t0 + 200));
        addChromeVisit(h, 3, "https://search.example/?q=kittens", "kittens - Search",
                       chromeTime(t0 + 400));
        h.run("insert into keyword_search_terms values (1, 3, 'kittens', 'kittens')", {});
        FixtureDb c(chrome + "/Network/Cookies", "chrome_cookies");
        addChromeCookie(c, ".a.example", "sid", chromeTime(t0 + 10));
        addChromeCookie(c, ".b.example", "sid", chromeTime(t0 + 20));
    }
    // NetworkManager's client and an NTFS disk.
    installFakeNmcli(root);
    installFakeProcNet(root);
    installNtfsMachine(root);
}

platform::CommandResult runStep(const std::string& root, const std::string& command) {
    const std::string home = root + "/home/alice";
    auto w = words(command, home);
    platform::CommandOptions opt;
    opt.workingDirectory = home;
    opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                       "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
    size_t at = 0;
    for (; at < w.size() && w[at].find('=') != std::string::npos; ++at) {
        const std::string name = w[at].substr(0, w[at].find('=') + 1);
        std::erase_if(opt.environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        opt.environment.push_back(w[at]);
    }
    EXPECT_TRUE(at < w.size() && w[at] == "clarimond") << command;
    std::vector<std::string> args;
    const std::vector<std::pair<std::string, std::string>> prefix = {
        {"--layout", "linux"}, {"--root", root}, {"--user", "alice"}};
    for (const auto& [option, value] : prefix)
        if (std::find(w.begin() + static_cast<long>(at), w.end(), option) == w.end()) {
            args.push_back(option);
            args.push_back(value);
        }
    args.insert(args.end(), w.begin() + static_cast<long>(at) + 1, w.end());
    return platform::runCommand(clarimondPath(), args, opt);
}

std::string readme() {
    std::ifstream in(CLARIMOND_SOURCE_DIR "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReadmeExamplesCli, EveryExampleWithOutputIsWhatTheProgramPrints) {
    auto blocks = exampleBlocks(readme());
    ASSERT_FALSE(blocks.empty());
    for (const auto& block : blocks) {
        SCOPED_TRACE("README.md:" + std::to_string(block.line));
        if (!block.skipReason.empty()) continue;
        // Each block on a machine of its own: an example that removes leaves the next one be.
        TempDir tmp;
        buildMachine(tmp.path());
        for (const auto& step : block.steps) {
            SCOPED_TRACE(step.command);
            auto r = runStep(tmp.path(), step.command);
            ASSERT_TRUE(r.launched);
            if (step.expected.empty()) continue;  // shown for what it does, not what it says
            std::vector<std::string> expected;
            for (const auto& l : step.expected) expected.push_back(normalized(l, tmp.path()));
            while (!expected.empty() && expected.back().empty()) expected.pop_back();
            auto actual = lines(r.output + r.errorOutput, tmp.path());
            std::string shown;
            for (const auto& l : actual) shown += l + "\n";
            EXPECT_TRUE(linesMatch(expected, 0, actual, 0)) << "printed (normalized):\n" << shown;
        }
    }
}

// The blocks that cannot run here say why; the reason is what a reader sees in the source.
TEST(ReadmeExamplesCli, ABlockLeftOutSaysWhy) {
    for (const auto& block : exampleBlocks(readme()))
        if (block.skipReason.empty())
            continue;
        else
            EXPECT_GT(block.skipReason.size(), 5u) << "README.md:" << block.line;
}

// The comparison itself: placeholders stand for sizes, dates and the root, "..." for lines.
TEST(ReadmeExamplesCli, PlaceholdersAndSkippedLines) {
    const std::string root = "/tmp/x";
    EXPECT_EQ(normalized("  1.33 GB\t/tmp/x/home/alice/.cache/ccache/", root),
              "<size> /home/alice/.cache/ccache/");
    EXPECT_EQ(normalized("Created:   2026-12-13 05:04:54", root), "Created: <date>");
    EXPECT_EQ(normalized("7 bytes and 1 byte", root), "<size> and <size>");
    std::vector<std::string> expected = {"a", "...", "d", "e..."};
    EXPECT_TRUE(linesMatch(expected, 0, {"a", "b", "c", "d", "eee"}, 0));
    EXPECT_TRUE(linesMatch(expected, 0, {"a", "d", "e"}, 0));
    EXPECT_FALSE(linesMatch(expected, 0, {"a", "d", "f"}, 0));
    EXPECT_FALSE(linesMatch(expected, 0, {"a", "d", "e", "more"}, 0));
    EXPECT_EQ(words("clarimond similar \"my notes\" ~/Pictures  # a comment", "/h"),
              (std::vector<std::string>{"clarimond", "similar", "my notes", "/h/Pictures"}));
}

}  // namespace
