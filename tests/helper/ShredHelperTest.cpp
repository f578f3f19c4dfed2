// The shred operation (type 2) of the real helper process, over its socket: what a file's
// inode holds afterwards (seen through a second hard link), the passes setting, and the files
// it must refuse untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Processes.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::PlistValue;
using test::exists;
using namespace std::chrono_literals;

using test::ServedHelper;

struct Answer {
    std::vector<std::string> progress;  // paths, in reply order
    PlistValue::Dict folders;
    bool ok = false;
    bool answered = false;
    int64_t statusOf(const std::string& path) const {
        for (const auto& [k, v] : folders)
            if (k == path && v.asArray()) return v.asArray()->back().asInteger().value_or(-1);
        return -1;
    }
};

Answer shred(const std::string& socket, const std::vector<std::string>& paths) {
    PlistValue::Dict folders;
    for (const auto& p : paths)
        folders.emplace_back(p, PlistValue(PlistValue::Array{PlistValue(0LL), PlistValue(2LL)}));
    PlistValue request = PlistValue::dict();
    request.set("op", "operationWithFolders");
    request.set("folders", PlistValue(folders));
    request.set("type", 2);
    request.set("moduleIndex", 0);

    // The socket's file shows up just before the helper listens on it.
    auto conn = platform::XPCConnection::create(socket);
    for (int i = 0; i < 300 && !conn->resume(0ms); ++i) {
        std::this_thread::sleep_for(10ms);
        conn = platform::XPCConnection::create(socket);
    }
    Answer a;
    std::mutex m;
    bool done = false;
    conn->send(
        request,
        [&](const PlistValue& r) {
            std::lock_guard l(m);
            if (const auto* p = r.get("progress"); p && p->asArray() && !p->asArray()->empty())
                a.progress.push_back((*p->asArray())[0].asString().value_or(""));
            if (const auto* res = r.get("result"); res && res->asArray()) {
                const auto& arr = *res->asArray();
                a.ok = arr.size() > 0 && arr[0].asBool().value_or(false);
                if (arr.size() > 1 && arr[1].asDict()) a.folders = *arr[1].asDict();
                a.answered = done = true;
            }
        },
        [&](const std::string&) {
            std::lock_guard l(m);
            done = true;
        });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard l(m);
            if (done) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    conn->invalidate();
    std::lock_guard l(m);
    return a;
}

std::string secretText(size_t size) {
    std::string s;
    const std::string line = "account 4711, password hunter2, PIN 0815\n";
    while (s.size() < size) s += line;
    s.resize(size);
    return s;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct PassCase {
    const char* setting;  // --shred-passes, or null for the default
    char fill;            // what every byte reads afterwards; 0 with random for "random last"
    bool randomLast;
};

class ShredPasses : public ::testing::TestWithParam<PassCase> {};

// The file has a second hard link outside the home folder: the shred goes through the name it
// was given, and the other name, on the same inode, must show none of what was there.
TEST_P(ShredPasses, TheSurvivingHardLinkShowsNoneOfTheOriginalBytes) {
    const PassCase& c = GetParam();
    test::TempDir root;
    // Larger than one write block, and not a multiple of it.
    const std::string original = secretText((1 << 20) * 2 + 4321);
    std::string secret = test::writeText(root / "Users/alice/Documents/secret.txt", original);
    std::string survivor = root / "keep/survivor.txt";
    test::makeDir(root / "keep");
    ASSERT_EQ(::link(secret.c_str(), survivor.c_str()), 0);
    std::string empty = test::writeText(root / "Users/alice/Documents/empty", "");
    ino_t inode = inodeOf(survivor);

    std::vector<std::string> extra;
    if (c.setting) extra = {"--shred-passes", c.setting};
    ServedHelper h(root, extra);
    Answer a = shred(h.socket, {secret, empty});
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.statusOf(secret), 1);
    EXPECT_EQ(a.statusOf(empty), 1);
    EXPECT_EQ(a.progress.size(), 2u);

    EXPECT_FALSE(exists(secret));
    // Renamed, then unlinked: no entry of any name is left in the folder.
    EXPECT_TRUE(platform::directoryEntryNames(root / "Users/alice/Documents").empty());
    ASSERT_EQ(inodeOf(survivor), inode);
    auto after = platform::readWholeFile(survivor);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), original.size());
    if (c.randomLast) {
        size_t same = 0;
        for (size_t i = 0; i < after->size(); ++i) same += (*after)[i] == original[i];
        EXPECT_LT(same, original.size() / 50);  // chance alone: 1 in 256
        EXPECT_EQ(after->find("hunter2"), std::string::npos);
    } else {
        EXPECT_EQ(*after, std::string(original.size(), c.fill));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ShredPasses,
                         ::testing::Values(PassCase{nullptr, '\0', false},
                                           PassCase{"random,random,ones", '\xff', false},
                                           PassCase{"zeros,random", '\0', true}));

TEST(ShredHelper, AnUnknownPassesSettingIsAUsageError) {
    platform::Process p(test::builtHelperPath(), {"--serve", "--socket", "/nonexistent/s", "--uid",
                                                  "0", "--shred-passes", "random,gamma"});
    ASSERT_TRUE(p.launch());
    EXPECT_EQ(p.waitUntilExit(), 64);
}

// What the helper must refuse, leaving the file and whatever a link points to as they were.
TEST(ShredHelper, RefusesLinksLinkedFoldersAndWhatLiesOutside) {
    test::TempDir root;
    const std::string text = secretText(5000);
    std::string home = root / "Users/alice";
    std::string target = test::writeText(root / "outside/target.txt", text);
    std::string linkedFile = test::writeText(root / "outside/dir/inner.txt", text);
    std::string systemFile = test::writeText(root / "etc/passwd", text);
    std::string otherUser = test::writeText(root / "Users/bob/notes.txt", text);
    test::makeDir(home);
    ASSERT_EQ(::symlink(target.c_str(), (home + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((root / "outside/dir").c_str(), (home + "/linkdir").c_str()), 0);
    test::makeDir(home + "/Folder");
    std::string kept = test::writeText(home + "/kept.txt", text);

    struct Refused {
        std::string path;   // what is sent
        std::string check;  // the file whose content must be intact
    };
    const std::vector<Refused> cases = {
        {home + "/link.txt", target},               // a link given: neither it nor its target
        {home + "/linkdir/inner.txt", linkedFile},  // reached through a linked folder
        {systemFile, systemFile},                   // outside the home folder and the catalog
        {otherUser, otherUser},                     // another user's home
        {home + "/../bob/notes.txt", otherUser},    // ".." leads out
        {"Users/alice/kept.txt", kept},             // not absolute
        {home + "/Folder", kept},                   // a folder is no file to overwrite
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    ServedHelper h(root);
    Answer a = shred(h.socket, paths);
    ASSERT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.progress.size(), cases.size());
    for (const auto& c : cases) {
        EXPECT_EQ(a.statusOf(c.path), 0) << c.path;
        EXPECT_EQ(platform::readWholeFile(c.check).value_or(""), text) << c.path;
    }
    EXPECT_TRUE(exists(home + "/link.txt"));
    EXPECT_TRUE(exists(home + "/Folder"));
}

// Root may write any inode; through a hard link planted in the user's home it could reach
// another user's file. Such a file is left alone; the user's own linked files are not.
TEST(ShredHelper, ALinkedFileOfAnotherUserIsNotOverwritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    test::TempDir root;
    const std::string text = secretText(3000);
    std::string victim = test::writeText(root / "var/db/victim", text);
    ASSERT_EQ(::chown(victim.c_str(), 4242, 4242), 0);
    test::makeDir(root / "Users/alice");
    std::string planted = root / "Users/alice/planted";
    ASSERT_EQ(::link(victim.c_str(), planted.c_str()), 0);
    std::string own = test::writeText(root / "Users/alice/own", text);
    ServedHelper h(root);
    Answer a = shred(h.socket, {planted, own});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.statusOf(planted), 0);
    EXPECT_EQ(a.statusOf(own), 1);
    EXPECT_EQ(platform::readWholeFile(victim).value_or(""), text);
    EXPECT_TRUE(exists(planted));
    EXPECT_FALSE(exists(own));
}

}  // namespace
}  // namespace clarimond
