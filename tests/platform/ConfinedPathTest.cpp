// Resolving beneath a folder's descriptor, by the kernel (openat2) and by the component walk
// alike: a link anywhere on the way, or as the name itself, leads nowhere; and what dpkg's
// lists say a package owns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/ConfinedPath.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/PackageFiles.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

using test::exists;
using test::makeLink;
using test::writeText;

// Runs each test twice, once with resolution by openat2 and once by the component walk. SetUp
// switches the setting from the parameter, and TearDown puts it back to true so later tests do not
// inherit the walk.
class Beneath : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { setKernelResolve(GetParam()); }
    void TearDown() override { setKernelResolve(true); }
};

TEST_P(Beneath, ALinkOnTheWayOrAsTheNameIsRefused) {
    test::TempDir t;
    writeText(t / "outside/secret", "s");
    writeText(t / "root/a/file", "f");
    // linkdir points at a folder outside root and linkfile at a file outside it, so following
    // either would leave the confined tree.
    makeLink(t / "outside", t / "root/a/linkdir");
    makeLink(t / "outside/secret", t / "root/a/linkfile");
    int err = 0;
    UniqueFd root = openTrustedFolder(t / "root", err);
    ASSERT_TRUE(root.valid());

    struct Case {
        const char* relative;
        int error;  // 0: opens
    };
    // ELOOP marks a link met on the way or as the final name. "..", a leading slash and an empty
    // component are refused as EINVAL in both modes. A name that simply is not there gives ENOENT.
    const Case cases[] = {
        {"a/file", 0},           {"a/linkdir/secret", ELOOP}, {"a/linkfile", ELOOP},
        {"a/../a/file", EINVAL}, {"/a/file", EINVAL},         {"a//file", EINVAL},
        {"a/missing", ENOENT},
    };
    for (const auto& c : cases) {
        // Reset so that a code left from an earlier case cannot pass for this one.
        err = 0;
        UniqueFd fd = openBeneath(root.get(), c.relative, O_RDONLY, 0, err);
        EXPECT_EQ(fd.valid(), c.error == 0) << c.relative;
        EXPECT_EQ(err, c.error) << c.relative;
    }
    // A link in the folder part of the path still fails. A link as the last name does not, since
    // only its parent is opened and the name is handed back unresolved.
    auto parent = openParentBeneath(root.get(), "a/linkdir/secret");
    EXPECT_FALSE(parent.folder.valid());
    EXPECT_EQ(parent.error, ELOOP);
    parent = openParentBeneath(root.get(), "a/linkfile");
    ASSERT_TRUE(parent.folder.valid());
    EXPECT_EQ(parent.name, "linkfile");
    // The link goes, never its target.
    EXPECT_EQ(removeEntryAt(parent.folder.get(), parent.name), 0);
    EXPECT_FALSE(exists(t / "root/a/linkfile"));
    EXPECT_TRUE(exists(t / "outside/secret"));
}

TEST_P(Beneath, CreatingNeverReusesANameNorFollowsALink) {
    test::TempDir t;
    test::makeDir(t / "root");
    test::makeDir(t / "outside");
    makeLink(t / "outside", t / "root/linkdir");
    makeLink(t / "outside/planted", t / "root/dangling");
    writeText(t / "root/taken", "old");
    int err = 0;
    UniqueFd root = openTrustedFolder(t / "root", err);
    ASSERT_TRUE(root.valid());

    // Missing folders on the way to the new file are made with this mode, so both new and deeper
    // come out 0700.
    FolderCreation make;
    make.mode = 0700;
    UniqueFd made = createBeneath(root.get(), "new/deeper/file", O_WRONLY, 0600, err, &make);
    ASSERT_TRUE(made.valid()) << err;
    ASSERT_EQ(::write(made.get(), "x", 1), 1);
    struct stat st {};
    ASSERT_EQ(::stat((t / "root/new/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing file and a dangling link both count as taken names, so creation never writes
    // through the link into outside; a link in the folder part gives ELOOP.
    const std::pair<const char*, int> refused[] = {
        {"taken", EEXIST}, {"dangling", EEXIST}, {"linkdir/file", ELOOP}};
    for (const auto& [relative, error] : refused) {
        err = 0;
        EXPECT_FALSE(createBeneath(root.get(), relative, O_WRONLY, 0600, err, &make).valid());
        EXPECT_EQ(err, error) << relative;
    }
    // The refused attempts must leave the existing file's contents and the outside folder
    // untouched.
    EXPECT_EQ(readWholeFile(t / "root/taken"), "old");
    EXPECT_TRUE(directoryEntryNames(t / "outside").empty());
}

// The name function labels the two runs openat2 and walk in the test output.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Beneath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

TEST(PackageFiles, ListedPathsAndTheFoldersHoldingThemAreOwned) {
    test::TempDir t;
    // The list starts with "/." and bar's entry ends in a slash, so both forms must be read as
    // plain paths.
    writeText(t / "var/lib/dpkg/info/foo.list",
              "/.\n/opt\n/opt/foo\n/opt/foo/bin\n/opt/foo/bin/foo\n");
    // The file name carries an architecture suffix after the package name and is still read.
    writeText(t / "var/lib/dpkg/info/bar:amd64.list", "/usr/share/doc/bar/\n");
    // Only .list files are read, so a path found only in md5sums stays unowned.
    writeText(t / "var/lib/dpkg/info/foo.md5sums", "/opt/md5-only\n");
    auto owned = PackageFiles::of(Layout::linux(t.path(), "alice"));
    // foo-2 and foo.d share foo's prefix but not a whole component, so they are not owned. A path
    // outside the layout's root is not owned even when the root holds the same relative path.
    const std::pair<std::string, bool> cases[] = {
        {t / "opt/foo", true},
        {t / "opt/foo/bin", true},
        {t / "opt/foo/bin/foo", true},
        {t / "opt", true},  // holds a package's files
        {t / "usr/share/doc/bar", true},
        {t / "opt/foo/user-data", false},
        {t / "opt/foo-2", false},
        {t / "opt/foo.d", false},
        {t / "opt/bar", false},
        {t / "opt/md5-only", false},
        {"/opt/foo", false},  // the real system's, not this root's
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(owned->ownsOrHolds(path), expected) << path;
    // Read once: a list added later is not seen by this process.
    writeText(t / "var/lib/dpkg/info/bar2.list", "/opt/bar\n");
    EXPECT_FALSE(PackageFiles::of(Layout::linux(t.path(), "alice"))->ownsOrHolds(t / "opt/bar"));
}

}  // namespace
}  // namespace clarimond::platform
