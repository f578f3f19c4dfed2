/*
 * Checks the directory walk, folder sizes, removal, the deletable test and file identity on a
 * small temporary tree. makeTree builds the same tree for each test: a hidden file, a package
 * folder, nested files, an empty file and a link to a folder. The walk helper records each entry's
 * path relative to the root, together with the level the enumerator reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/fs/FileSystem.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using namespace clarimond::test;

namespace {
// root/
//   a.txt (10)         .hidden (7)        App.app/Contents/x (5)
//   sub/b (20)          sub/deep/c (30)    sub/.h (1)
//   link -> sub         empty (0)
void makeTree(const TempDir& t) {
    makeFile(t / "a.txt", 10);
    makeFile(t / ".hidden", 7);
    makeFile(t / "App.app/Contents/x", 5);
    makeFile(t / "sub/b", 20);
    makeFile(t / "sub/deep/c", 30);
    makeFile(t / "sub/.h", 1);
    makeFile(t / "empty", 0);
    makeLink(t / "sub", t / "link");
}

std::map<std::string, int> walk(const std::string& root, int options) {
    std::map<std::string, int> seen;  // relative path -> level
    DirectoryEnumerator e(root, options);
    while (const ResourceValues* v = e.next()) seen[v->path.substr(root.size() + 1)] = e.level();
    return seen;
}
}  // namespace

TEST(DirectoryEnumerator, OptionsTable) {
    TempDir t;
    makeTree(t);
    using M = std::map<std::string, int>;
    // As the table shows, bit 1 stops descent into folders, bit 2 stops descent into packages, and
    // bit 4 leaves out hidden names, sub/.h included. In no case is the link followed.
    struct Case {
        int options;
        M expected;
    } cases[] = {
        {7, M{{"a.txt", 1}, {"App.app", 1}, {"sub", 1}, {"empty", 1}, {"link", 1}}},
        {4, M{{"a.txt", 1},
              {"App.app", 1},
              {"App.app/Contents", 2},
              {"App.app/Contents/x", 3},
              {"sub", 1},
              {"sub/b", 2},
              {"sub/deep", 2},
              {"sub/deep/c", 3},
              {"empty", 1},
              {"link", 1}}},
        {2 | 4, M{{"a.txt", 1},
                  {"App.app", 1},
                  {"sub", 1},
                  {"sub/b", 2},
                  {"sub/deep", 2},
                  {"sub/deep/c", 3},
                  {"empty", 1},
                  {"link", 1}}},
        {1, M{{"a.txt", 1}, {".hidden", 1}, {"App.app", 1}, {"sub", 1}, {"empty", 1}, {"link", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(walk(t.path(), c.options), c.expected) << "options " << c.options;
}

TEST(DirectoryEnumerator, SkipDescendantsAndResourceValues) {
    TempDir t;
    makeTree(t);
    // Option 4 descends everywhere but leaves out hidden names.
    DirectoryEnumerator e(t.path(), 4);
    std::vector<std::string> seen;
    while (const ResourceValues* v = e.next()) {
        seen.push_back(v->name);
        if (v->name == "sub") {
            EXPECT_TRUE(v->isDirectory);
            // Skipping at sub keeps b, deep and c from appearing, which is checked after the loop.
            e.skipDescendants();
        }
        if (v->name == "link") {
            EXPECT_TRUE(v->isSymbolicLink);
            // The values describe the link itself, so it is a link and not a folder.
            EXPECT_FALSE(v->isDirectory);
        }
        if (v->name == "App.app") {
            EXPECT_TRUE(v->isPackage);
        }
        if (v->name == "a.txt") {
            EXPECT_TRUE(v->isRegularFile);
            EXPECT_EQ(v->fileSize, 10);
            EXPECT_TRUE(v->contentAccessDate.has_value());
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "b"), 0);
    // A missing root gives an enumerator that is not valid rather than an empty walk.
    EXPECT_FALSE(DirectoryEnumerator(t / "absent", 0).valid());
}

TEST(FolderSize, CountsHiddenAndPackageContentsButNeverFollowsLinks) {
    TempDir t;
    makeTree(t);
    // 10 + 7 + 5 + 20 + 30 + 1 = 73: hidden files and package contents count, while the empty file
    // and the link add nothing.
    EXPECT_EQ(totalFileSize(t.path()), 10 + 7 + 5 + 20 + 30 + 1);
    // A link given as the root is not followed, so it sizes as 0; a missing path also gives 0.
    EXPECT_EQ(totalFileSize(t / "link"), 0);
    EXPECT_EQ(totalFileSize(t / "a.txt"), 10);
    EXPECT_EQ(totalFileSize(t / "absent"), 0);
}

TEST(RemoveItem, RemovesLinkNotTargetAndWholeFolders) {
    TempDir t;
    makeTree(t);
    makeFile(t / "outside/keep", 3);
    // sub/deep/escape points outside the tree, so removing sub must delete the link without
    // entering it.
    makeLink(t / "outside", t / "sub/deep/escape");
    // Success is an empty string. A failure, as for the missing path, is a non-empty message.
    EXPECT_EQ(removeItem(t / "link"), "");
    EXPECT_TRUE(exists(t / "sub/b"));
    EXPECT_EQ(removeItem(t / "sub"), "");
    EXPECT_FALSE(exists(t / "sub"));
    EXPECT_TRUE(exists(t / "outside/keep"));
    EXPECT_NE(removeItem(t / "absent"), "");
}

TEST(IsDeletable, FollowsFolderPermissions) {
    // Root can remove entries whatever the folder's mode, so the check would not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
    TempDir t;
    makeFile(t / "locked/f", 1);
    EXPECT_TRUE(isDeletableFile(t / "locked/f"));
    ::chmod((t / "locked").c_str(), 0555);
    EXPECT_FALSE(isDeletableFile(t / "locked/f"));
    ::chmod((t / "locked").c_str(), 0755);
}

TEST(ResourceValuesIdentity, HardLinksShareDeviceAndInode) {
    TempDir t;
    makeFile(t / "a", 4);
    makeFile(t / "other", 4);
    ASSERT_EQ(::link((t / "a").c_str(), (t / "b").c_str()), 0);
    auto a = resourceValues(t / "a"), b = resourceValues(t / "b"), o = resourceValues(t / "other");
    ASSERT_TRUE(a && b && o);
    EXPECT_EQ(a->device, b->device);
    EXPECT_EQ(a->inode, b->inode);
    // Two names for one file give a link count of 2, and device and inode must match what stat
    // reports.
    EXPECT_EQ(a->linkCount, 2u);
    EXPECT_EQ(o->linkCount, 1u);
    EXPECT_EQ(o->device, a->device);
    EXPECT_NE(o->inode, a->inode);
    struct stat st {};
    ASSERT_EQ(::stat((t / "a").c_str(), &st), 0);
    EXPECT_EQ(a->device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(a->inode, static_cast<uint64_t>(st.st_ino));
}
