// What a person answers "y" to is what goes: every clean re-checks each entry right before it
// removes it, so an item changed, swapped or deleted while the question waits stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kBig = 600 * 1024;

std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string q(const std::string& path) { return "'" + path + "'"; }

bool mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

}  // namespace

TEST(GuardedRemovalCli, AFileSwappedForAFolderAtThePromptStaysWithEverythingInIt) {
    FakeMachine m;
    std::string film = m.home() + "/Movies/film.mov";
    makeFile(film, 0);
    fs::resize_file(film, 200 * 1024 * 1024);
    std::string inside = film + "/precious.txt";
    auto r = runClarimondAnsweringYes(
        args(m, {"large-old", "clean", "--category", "Larger than 100 MB"}),
        "rm " + q(film) + " && mkdir " + q(film) + " && echo keep > " + q(inside), m.root());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(contents(inside), "keep\n");
    EXPECT_TRUE(mentions(r.output, "Removed 0 files")) << r.output;
    EXPECT_TRUE(mentions(r.output, "changed since the scan")) << r.output;
}

TEST(GuardedRemovalCli, AnAutostartEntryRewrittenAtThePromptStays) {
    TempDir tmp;
    std::string entry = tmp / "home/alice/.config/autostart/mine.desktop";
    writeText(entry, "[Desktop Entry]\nName=Mine\n");
    auto r = runClarimondAnsweringYes(
        onMachine("linux", tmp.path(), {"maintenance", "remove", "mine"}),
        "printf '[Desktop Entry]\\nName=Mine\\nExec=other\\n' > " + q(entry), tmp.path());
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_EQ(contents(entry), "[Desktop Entry]\nName=Mine\nExec=other\n");
}

TEST(GuardedRemovalCli, JunkEntriesChangedAtThePromptStayAndTheRestGoes) {
    FakeMachine m;
    std::string keptLog = makeFile(m.home() + "/Library/Logs/app.log", 300);
    std::string goneLog = makeFile(m.home() + "/Library/Logs/old.log", 200);
    std::string cache = makeFile(m.home() + "/Library/Caches/com.app.one/blob", 2000);
    std::string elsewhere = makeFile(m.root() + "/elsewhere/blob", 70);
    // The log is rewritten; the cache folder is swapped for a link to another folder.
    std::string atPrompt = "printf 'written meanwhile' > " + q(keptLog) + " && rm -r " +
                           q(m.home() + "/Library/Caches/com.app.one") + " && ln -s " +
                           q(m.root() + "/elsewhere") + " " +
                           q(m.home() + "/Library/Caches/com.app.one");
    auto r = runClarimondAnsweringYes(
        args(m, {"junk", "clean", "--category", "0", "--category", "1", "--json"}), atPrompt,
        m.root());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(contents(keptLog), "written meanwhile");
    EXPECT_FALSE(exists(goneLog));
    EXPECT_TRUE(exists(m.home() + "/Library/Caches/com.app.one"));
    EXPECT_EQ(fs::file_size(elsewhere), 70u);
    EXPECT_FALSE(exists(cache) && !fs::is_symlink(m.home() + "/Library/Caches/com.app.one"));
    // The terminal shows the question, then the report.
    std::string after = r.output.substr(r.output.find("[y/N]"));
    auto json = after.substr(after.find('{'));
    auto j = nlohmann::json::parse(json.substr(0, json.rfind('}') + 1));
    EXPECT_EQ(j["removed"], 1);
    EXPECT_EQ(j["freed"], 200);
    ASSERT_EQ(j["leftBehind"].size(), 2u) << j.dump(1);
    for (const auto& l : j["leftBehind"]) EXPECT_EQ(l["reason"], "changed since the scan");
}

// The copy a group keeps is confirmed on disk right before its twin goes: changed or deleted
// at the prompt, the twin stays and no content is lost.
TEST(GuardedRemovalCli, ADuplicateGoesOnlyWhileTheKeptCopyStillHoldsItsBytes) {
    struct Case {
        const char* name;
        const char* atPrompt;  // done to the kept copy ($K)
    };
    const Case cases[] = {
        {"changed", "printf 'other bytes' >> \"$K\""},
        {"deleted", "rm \"$K\""},
        {"swapped for a link to the twin", "rm \"$K\" && ln -s \"$T\" \"$K\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        std::string d = m.root() + "/data";
        std::string older = makeFile(d + "/a/copy.bin", kBig, 'c');
        std::string newer = makeFile(d + "/b/copy.bin", kBig, 'c');
        std::string other1 = makeFile(d + "/a/other.bin", kBig + 1, 'o');
        std::string other2 = makeFile(d + "/b/other.bin", kBig + 1, 'o');
        makeFile(d + "/b/only-here.txt", 10);  // the two folders are no copies of each other
        auto now = fs::file_time_type::clock::now();
        fs::last_write_time(older, now - std::chrono::hours(20));
        fs::last_write_time(newer, now - std::chrono::hours(2));
        fs::last_write_time(other1, now - std::chrono::hours(20));
        fs::last_write_time(other2, now - std::chrono::hours(2));
        // Keeping the newest: b/copy.bin stays, a/copy.bin is its twin.
        std::string atPrompt = std::string("K=") + q(newer) + " T=" + q(older) + "; " + c.atPrompt;
        auto r = runClarimondAnsweringYes(args(m, {"duplicates", "clean", d, "--keep", "newest"}),
                                          atPrompt, m.root());
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(contents(older) == std::string(kBig, 'c'));
        EXPECT_TRUE(mentions(r.output, "changed since the scan")) << r.output;
        // The untouched group is cleaned as planned.
        EXPECT_FALSE(exists(other1));
        EXPECT_EQ(fs::file_size(other2), static_cast<uintmax_t>(kBig + 1));
    }
}

TEST(GuardedRemovalCli, AMemberThatWentWithARemovedFolderLeavesTheTree) {
    FakeMachine m;
    std::string d = m.root() + "/data";
    for (const char* top : {"/x/A", "/y/B"}) makeFile(d + top + "/big.bin", kBig, 'b');
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(d + "/x/A", now - std::chrono::hours(40));
    fs::last_write_time(d + "/y/B", now - std::chrono::hours(5));
    auto r =
        runClarimond(args(m, {"duplicates", "clean", d, "--keep", "newest", "--yes", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_FALSE(exists(d + "/x/A"));
    EXPECT_TRUE(exists(d + "/y/B/big.bin"));
    // Nothing under the removed folder is still listed as a copy.
    std::string remaining = nlohmann::json::parse(r.output)["remaining"].dump();
    EXPECT_FALSE(mentions(remaining, d + "/x/A/")) << remaining;
}

// A folder group and the file group inside it name the same bytes: the headline counts them
// once.
TEST(GuardedRemovalCli, TheDuplicatesHeadlineCountsEachFileOnce) {
    FakeMachine m;
    std::string d = m.root() + "/data";
    makeFile(d + "/x/A/big.bin", 1'000'000, 'b');
    makeFile(d + "/y/B/big.bin", 1'000'000, 'b');
    auto r = runClarimond(args(m, {"duplicates", d}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_TRUE(mentions(r.output,
                         "2 groups of duplicates; removing all but one copy of each "
                         "would free 1.00 MB."))
        << r.output;
}

// Copies are filed by what the platform's content types say they are: a PDF and a text file
// are documents, an MP3 is media.
TEST(DuplicatesCategories, DocumentsAndMediaAreFiledByTheirContentType) {
    FakeMachine m;
    std::string d = m.root() + "/data";
    std::string pdf = "%PDF-1.4\n" + std::string(700000, 'p');
    std::string mp3 = std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(700000, 'm');
    std::string txt;
    for (int i = 0; i < 50000; ++i) txt += "hello world line\n";
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"a.pdf", pdf},
                                                          {"b.pdf", pdf},
                                                          {"a.mp3", mp3},
                                                          {"b.mp3", mp3},
                                                          {"a.txt", txt},
                                                          {"b.txt", txt}})
        writeText(d + "/" + name, bytes);
    auto r = runClarimond(args(m, {"duplicates", d, "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    std::map<std::string, std::set<std::string>> filed;
    auto j = nlohmann::json::parse(r.output);
    for (const auto& c : j["categories"])
        for (const auto& g : c["details"])
            filed[c["title"].get<std::string>()].insert(g["path"].get<std::string>());
    EXPECT_EQ(filed["Document"], (std::set<std::string>{d + "/a.pdf", d + "/a.txt"}));
    EXPECT_EQ(filed["Medias"], (std::set<std::string>{d + "/a.mp3"}));
    EXPECT_TRUE(filed["Other"].empty());
}
