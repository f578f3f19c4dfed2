// The shredder screen's controller with the real helper (installed on demand under the
// temporary root): the dictionary it sends, its guards and messages, and the final removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filetools/ShredService.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Dispatch.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::FileURL;
using platform::MainQueue;
using platform::PlistValue;
using test::exists;
using test::makeDir;
using test::writeText;
using namespace std::chrono_literals;

// Screen records every View callback in order, so tests can check the exact sequence of messages,
// prompts and processed paths. answer decides what confirm returns, and asked counts how often
// confirmation was requested.
struct Screen {
    std::vector<std::string> messages;
    std::vector<bool> failures;
    std::vector<std::string> prompts;
    std::vector<std::string> processed;
    int finishedCalls = 0;
    bool answer = true;
    int asked = 0;

    // Every lambda captures this, so the Screen must outlive the controller and any callback still
    // pending. confirm also checks the exact question text on each call.
    std::shared_ptr<ShredController> controller() {
        ShredController::View v;
        v.show = [this](const std::string& m, bool failure) {
            messages.push_back(m);
            failures.push_back(failure);
        };
        v.confirm = [this](const std::string& q) {
            EXPECT_EQ(q, "Are you sure to delete the selected files?");
            ++asked;
            return answer;
        };
        v.prompt = [this](const std::string& p) { prompts.push_back(p); };
        v.processed = [this](const std::string& p, int64_t) { processed.push_back(p); };
        v.finished = [this](bool, const PlistValue::Dict&) { ++finishedCalls; };
        return std::make_shared<ShredController>(v);
    }
    // finished is only observed while the main queue runs, so assertions about the helper's
    // outcome must come after this pump. It fails the test if nothing finishes within 20 seconds.
    void waitForAnswer() {
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return finishedCalls > 0; }, 20s));
    }
};

// After an overwrite, a file's bytes are expected to be all NUL, with its length unchanged.
std::string zeros(size_t n) { return std::string(n, '\0'); }

TEST(ShredController, AFolderIsShreddedHiddenFilesTooAndThenRemoved) {
    test::HelperSession s;
    std::string home = s.dir / "Users/alice";
    std::string folder = home + "/Shred Me";
    std::string blank = writeText(folder + "/a b.txt", "first secret");
    std::string hidden = writeText(folder + "/.hidden", "second secret");
    std::string deep = writeText(folder + "/sub/deep.bin", "third secret!");
    makeDir(folder + "/empty");
    std::string target = writeText(s.dir / "outside/target.txt", "not mine");
    // The link leads outside the folder, so the test can show that shredding neither follows it
    // nor counts it.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/link").c_str()), 0);
    // A second name of the hidden file shows whether its content was overwritten.
    makeDir(s.dir / "keep");
    ASSERT_EQ(::link(hidden.c_str(), (s.dir / "keep/hidden").c_str()), 0);

    Screen screen;
    auto c = screen.controller();
    auto url = FileURL::fromPath(folder, true);
    c->choose(url);
    // The sizes are 12 for "first secret", 13 for "second secret" and 13 for "third secret!". The
    // empty folder and the link add nothing.
    EXPECT_EQ(c->deleteSize(), 12 + 13 + 13);

    auto folders = ShredController::foldersFor(url);
    std::vector<std::string> keys;
    for (const auto& [k, v] : folders) {
        keys.push_back(k);
        // Every file maps to the same two-element array of 0 and 2, whatever its content.
        EXPECT_EQ(v, PlistValue(PlistValue::Array{PlistValue(0LL), PlistValue(2LL)})) << k;
    }
    // A real blank, not "%20"; no folder and no link.
    EXPECT_EQ(keys, (std::vector<std::string>{hidden, blank, deep}));

    ASSERT_TRUE(c->shred());
    // isShredding is static, so it is shared by all controllers and stays true until the helper
    // answers.
    EXPECT_TRUE(ShredController::isShredding());
    screen.waitForAnswer();
    EXPECT_FALSE(ShredController::isShredding());
    EXPECT_EQ(screen.messages, (std::vector<std::string>{"File shredding...", "Shred Success"}));
    EXPECT_EQ(screen.prompts, (std::vector<std::string>{"Drag the file to here and shred it."}));
    // Exactly one processed callback arrives for each regular file, which makes three here.
    EXPECT_EQ(screen.processed.size(), 3u);
    EXPECT_FALSE(exists(folder));
    // After a success the chosen item is cleared, unlike after a failure.
    EXPECT_FALSE(c->shredFile());
    // The hard link shares the hidden file's data, so 13 zeros prove it was overwritten in place
    // before the name was removed.
    EXPECT_EQ(platform::readWholeFile(s.dir / "keep/hidden").value_or(""), zeros(13));
    EXPECT_EQ(platform::readWholeFile(target).value_or(""), "not mine");
}

TEST(ShredController, AFolderOfFoldersSendsNothingAndIsRemoved) {
    test::HelperSession s;
    std::string folder = s.dir / "Users/alice/Nested";
    makeDir(folder + "/a/b");
    makeDir(folder + "/c");
    Screen screen;
    auto c = screen.controller();
    c->choose(FileURL::fromPath(folder, true));
    // A folder holding only folders produces an empty dictionary, yet it is still removed.
    EXPECT_TRUE(ShredController::foldersFor(*c->shredFile()).empty());
    ASSERT_TRUE(c->shred());
    screen.waitForAnswer();
    EXPECT_EQ(screen.messages.back(), "Shred Success");
    EXPECT_FALSE(exists(folder));
}

TEST(ShredController, GuardsComeBeforeTheHelper) {
    test::HelperSession s;
    std::string file = writeText(s.dir / "Users/alice/one.txt", "keep me");
    std::string target = writeText(s.dir / "Users/alice/target.txt", "the target");
    std::string link = s.dir / "Users/alice/link.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    Screen screen;
    auto c = screen.controller();
    // With nothing chosen, shred fails with a message and never asks for confirmation.
    EXPECT_FALSE(c->shred());
    EXPECT_EQ(screen.messages.back(), "Please choose file or folder to shred");

    c->choose(FileURL::fromPath(link));
    EXPECT_FALSE(c->shred());
    EXPECT_EQ(screen.messages.back(), ShredController::kLinkRefused);
    EXPECT_TRUE(screen.failures.back());
    EXPECT_EQ(screen.asked, 0);

    // A place excluded from every tool is not shredded either, nor a folder holding one.
    for (const std::string& excluded : {file, std::string(s.dir / "Users/alice")}) {
        platform::setExcludedPaths({excluded});
        c->choose(FileURL::fromPath(s.dir / "Users/alice"));
        EXPECT_FALSE(c->shred());
        EXPECT_EQ(screen.messages.back(), platform::kExcludedFromEveryTool);
    }
    // The exclusion list is global, so it is cleared to keep it from affecting later steps or
    // tests.
    platform::setExcludedPaths({});
    EXPECT_EQ(screen.asked, 0);

    c->choose(FileURL::fromPath(file));
    EXPECT_EQ(c->deleteSize(), 7);
    // Declining the confirmation stops shredding before the helper is involved, and the busy flag
    // stays down.
    screen.answer = false;
    EXPECT_FALSE(c->shred());
    EXPECT_EQ(screen.asked, 1);
    EXPECT_FALSE(ShredController::isShredding());

    // Pressed twice before the helper answers.
    screen.answer = true;
    EXPECT_TRUE(c->shred());
    // A second press while the first is running is refused with "Shredding Files" and starts
    // nothing.
    EXPECT_FALSE(c->shred());
    EXPECT_EQ(screen.messages.back(), "Shredding Files");
    screen.waitForAnswer();
    EXPECT_EQ(screen.messages.back(), "Shred Success");
    EXPECT_FALSE(exists(file));
    // Only the chosen file is removed; the neighbouring link and the file it points to are left
    // alone.
    EXPECT_TRUE(exists(link));
    EXPECT_EQ(platform::readWholeFile(target).value_or(""), "the target");
}

// The helper refuses a file reached through a linked folder: the screen says so, the chosen
// item stays and what the link leads to is untouched.
TEST(ShredController, AFileThroughALinkedFolderFailsAndStays) {
    test::HelperSession s;
    std::string target = writeText(s.dir / "outside/dir/file.txt", "elsewhere");
    makeDir(s.dir / "Users/alice");
    // The chosen path resolves through this symlinked directory, which the helper refuses.
    ASSERT_EQ(::symlink((s.dir / "outside/dir").c_str(), (s.dir / "Users/alice/dir").c_str()), 0);
    std::string chosen = s.dir / "Users/alice/dir/file.txt";

    Screen screen;
    auto c = screen.controller();
    c->choose(FileURL::fromPath(chosen));
    ASSERT_TRUE(c->shred());
    screen.waitForAnswer();
    EXPECT_EQ(screen.messages.back(), "Shred Failed");
    EXPECT_TRUE(screen.failures.back());
    // The drag prompt is reset only on success, so after a failure no prompt is shown.
    EXPECT_TRUE(screen.prompts.empty());
    EXPECT_TRUE(c->shredFile());
    EXPECT_EQ(platform::readWholeFile(target).value_or(""), "elsewhere");
}

}  // namespace
}  // namespace clarimond
