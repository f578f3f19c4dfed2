// Folders and files a person asks the junk clean to always offer (clarimond custom): a folder's
// contents go and the folder stays, a file goes itself; the disk, the home folder and excluded
// places are refused, and nothing outside the named places is ever removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// Every command in this file runs against the macOS layout under the fake machine's root; the
// caller's arguments are moved into onMachine after the platform name and that root.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// True when what occurs anywhere in text; std::string::find makes an empty what match every text.
bool mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Single quotes make the shell command run at the prompt take each path as one word, even when the
// path holds spaces.
std::string q(const std::string& path) { return "'" + path + "'"; }

// The paths the custom feature's scan lists.
std::set<std::string> listed(const FakeMachine& m) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value; a failed run still goes on to parse the output.
    auto r = runClarimond(args(m, {"junk", "scan", "--feature", "custom", "--json"}));
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    std::set<std::string> out;
    const auto scan = nlohmann::json::parse(r.output);
    // Collects the paths of every category's details into one set, so the order of categories and
    // entries does not matter and a path listed twice counts once.
    for (const auto& c : scan["categories"])
        for (const auto& d : c["details"]) out.insert(d["path"].get<std::string>());
    return out;
}

}  // namespace

// One cycle on a single machine: an empty list, two entries added, a scan, a clean with one place
// excluded for that run, then the removal of an entry.
TEST(CustomFoldersCli, AFoldersContentsAndAFileAreCleanedAndTheFolderStays) {
    FakeMachine m;
    const std::string dir = m.home() + "/Scratch";
    std::string blob = makeFile(dir + "/blob", 2000);
    std::string hidden = makeFile(dir + "/.hidden", 30);
    std::string nested = makeFile(dir + "/sub/inner", 400);
    // keep is the subfolder that the clean below excludes, so this file must survive it.
    std::string kept = makeFile(dir + "/keep/this", 50);
    std::string file = makeFile(m.home() + "/Documents/big.iso", 700);
    // A file beside the custom file in the same folder, never named, which must survive every
    // step.
    std::string beside = makeFile(m.home() + "/Documents/other", 80);

    auto none = runClarimond(args(m, {"custom"}));
    EXPECT_EQ(none.output, "No custom folder or file is cleaned.\n");
    // The folder is added with a trailing slash and listed without it; both --add values are taken
    // in one command and listed in the order given.
    auto added = runClarimond(args(m, {"custom", "--add", dir + "/", "--add", file}));
    ASSERT_EQ(added.exitCode, 0) << added.errorOutput;
    EXPECT_EQ(added.output, "Cleaned with the junk:\n  " + dir + "\n  " + file + "\n");
    auto json = nlohmann::json::parse(runClarimond(args(m, {"custom", "--json"})).output);
    EXPECT_EQ(json["custom"], nlohmann::json({dir, file}));

    // The scan lists the folder's direct children rather than the folder itself: both files, the
    // dot file included, and each subfolder as one entry, so sub/inner is absent; the custom file
    // is listed as itself and its neighbour not at all.
    EXPECT_EQ(listed(m), (std::set<std::string>{blob, hidden, dir + "/sub", dir + "/keep", file}));
    // The one-click scan runs it with the other junk features.
    auto all = runClarimond(args(m, {"scan", "--json"}));
    ASSERT_EQ(all.exitCode, 0) << all.errorOutput;
    EXPECT_TRUE(mentions(all.output, dir + "/blob")) << all.output;

    // --exclude comes before the junk subcommand and holds only for this run; keep was listed by
    // the scan above, so the clean itself must leave it out.
    auto clean = runClarimond(args(m, {"--exclude", dir + "/keep", "junk", "clean", "--feature",
                                       "custom", "--yes", "--json"}));
    ASSERT_EQ(clean.exitCode, 0) << clean.output << clean.errorOutput;
    // nested went with its listed folder sub, while dir survives because only its children were
    // listed.
    for (const auto& gone : {blob, hidden, nested, file}) EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(beside));

    auto removed = runClarimond(args(m, {"custom", "--remove", file}));
    EXPECT_EQ(removed.output, "Cleaned with the junk:\n  " + dir + "\n");
    // Removing the same file again, now that it is no longer listed, fails with exit code 2.
    EXPECT_EQ(runClarimond(args(m, {"custom", "--remove", file})).exitCode, 2);
}

TEST(CustomFoldersCli, TheDiskTheHomeFolderAndExcludedPlacesAreRefused) {
    FakeMachine m;
    makeDir(m.home() + "/Projects");
    // A link under the root that leads to the home folder, for the case that adds home by way of
    // that link.
    makeLink(m.home(), m.root() + "/home-link");
    // Projects goes on the kept exclude list, so a place under it is refused below even though
    // that place is never created.
    ASSERT_EQ(runClarimond(args(m, {"exclude", "--add", m.home() + "/Projects"})).exitCode, 0);
    // Each case is a place to add and a phrase its error output must contain; Projects/../..
    // resolves to the home folder's parent, a folder that holds home, so it gets the home message.
    const struct {
        std::string place;
        const char* why;
    } cases[] = {
        {"/", "The whole disk cannot be cleaned"},
        {m.root(), "The home folder, or a folder that holds it, cannot be cleaned"},
        {m.home(), "The home folder, or a folder that holds it, cannot be cleaned"},
        {m.home() + "/", "The home folder, or a folder that holds it, cannot be cleaned"},
        {m.home() + "/Projects/../..",
         "The home folder, or a folder that holds it, cannot be cleaned"},
        {m.root() + "/home-link", "The home folder, or a folder that holds it, cannot be cleaned"},
        {m.home() + "/Projects/src", "A place excluded from every tool cannot be cleaned"},
    };
    for (const auto& c : cases) {
        auto r = runClarimond(args(m, {"custom", "--add", c.place}));
        EXPECT_EQ(r.exitCode, 2) << c.place << r.output;
        EXPECT_TRUE(mentions(r.errorOutput, c.why)) << c.place << ": " << r.errorOutput;
    }
    // None of the refused places was stored, so the list is still empty.
    EXPECT_EQ(runClarimond(args(m, {"custom"})).output, "No custom folder or file is cleaned.\n");
    // In the reader's language too.
    auto de = runClarimond(args(m, {"--lang", "de", "custom", "--add", m.home()}));
    EXPECT_TRUE(mentions(de.errorOutput, "Der persönliche Ordner")) << de.errorOutput;
}

// At the clean's question a planned file inside a custom folder becomes a link to a file
// outside, and a second custom folder becomes a link to a folder outside: nothing outside goes.
TEST(CustomFoldersCli, LinksSwappedInAtThePromptRemoveNothingOutside) {
    // Two custom folders: a holds one file that is swapped for a link and one that is left alone;
    // b is replaced as a whole by a link to a folder outside.
    FakeMachine m;
    const std::string a = m.home() + "/ScratchA";
    const std::string b = m.home() + "/ScratchB";
    std::string planned = makeFile(a + "/planned", 300);
    std::string gone = makeFile(a + "/gone", 200);
    makeFile(b + "/old", 100);
    std::string outsideFile = makeFile(m.root() + "/outside/precious", 300);
    std::string outsideDir = m.root() + "/outside/folder";
    std::string outsideInside = makeFile(outsideDir + "/old", 100);
    ASSERT_EQ(runClarimond(args(m, {"custom", "--add", a, "--add", b})).exitCode, 0);
    // Run at the prompt: planned is deleted and replaced by a link to outsideFile, then b is moved
    // aside to b.moved and a link to outsideDir takes its name.
    std::string atPrompt = "rm " + q(planned) + " && ln -s " + q(outsideFile) + " " + q(planned) +
                           " && mv " + q(b) + " " + q(b + ".moved") + " && ln -s " + q(outsideDir) +
                           " " + q(b);
    auto r = runClarimondAnsweringYes(args(m, {"junk", "clean", "--feature", "custom"}), atPrompt,
                                      m.root());
    // Exit code 1 because some planned entries were left behind, while the untouched file gone is
    // still removed.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // Neither link was followed: the outside file and the file in the outside folder keep their
    // sizes.
    EXPECT_EQ(fs::file_size(outsideFile), 300u);
    EXPECT_EQ(fs::file_size(outsideInside), 100u);
    // The link at planned is not removed either, and the real contents of b remain under b.moved.
    EXPECT_TRUE(fs::is_symlink(planned));
    EXPECT_TRUE(exists(b + ".moved/old"));
    EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(mentions(r.output, "changed since the scan")) << r.output;
    EXPECT_TRUE(mentions(r.output, b + " is no longer the folder that was scanned")) << r.output;
}
