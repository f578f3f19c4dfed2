// The one removal routine and folder sizing: never through a link, never outside the location
// that was scanned, and with a bounded number of descriptors however deep the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/fs/Exclusions.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

using test::exists;
using test::makeDir;
using test::makeFile;
using test::makeLink;
using test::TempDir;

// A chain of depth folders "d/d/d/..." below root with a 3-byte file at every level; built
// from descriptors since its path is longer than any path the system takes.
void makeDeepTree(const std::string& root, int depth) {
    makeDir(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(::write(f, "abc", 3), 3);
        ::close(f);
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}

// Runs body in a child whose descriptor limit (soft and hard, as a shell's ulimit -n sets
// them) is limit; the child's exit code.
int inChildWithDescriptorLimit(rlim_t limit, const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(DeepTree, SizedAndRemovedWithFewDescriptors) {
    TempDir t;
    const int depth = 400;  // far deeper than the limit below
    makeDeepTree(t / "deep", depth);
    EXPECT_EQ(inChildWithDescriptorLimit(64,
                                         [&] {
                                             bool complete = false;
                                             int64_t n = totalFileSize(t / "deep", {}, &complete);
                                             return complete && n == 3 * depth;
                                         }),
              0);
    EXPECT_EQ(inChildWithDescriptorLimit(64, [&] { return removeItem(t / "deep").empty(); }), 0);
    EXPECT_FALSE(exists(t / "deep"));
}

TEST(DeepTree, ASizeCutShortIsNeverReportedWhole) {
    TempDir t;
    makeDeepTree(t / "deep", 50);
    StopToken stop = StopToken::make();
    stop.requestStop();
    bool complete = true;
    totalFileSize(t / "deep", stop, &complete);
    EXPECT_FALSE(complete);
}

// What a removal below a scanned location does when the tree changed after the scan.
struct SwapCase {
    const char* name;
    // Changes the tree after the scan; returns the relative path to remove.
    std::function<std::string(const TempDir& t)> change;
    bool removed;
    int code;
};

const SwapCase kSwaps[] = {
    {"LocationSwappedForALink",
     [](const TempDir& t) {
         ::rename((t / "loc").c_str(), (t / "loc.old").c_str());
         makeLink(t / "outside", t / "loc");
         return std::string("a/victim");
     },
     false, ESTALE},
    {"ParentBelowTheLocationSwappedForALink",
     [](const TempDir& t) {
         ::rename((t / "loc/a").c_str(), (t / "a.old").c_str());
         makeLink(t / "outside/a", t / "loc/a");
         return std::string("a/victim");
     },
     false, ELOOP},
    {"LastComponentALinkGoesItself",
     [](const TempDir& t) {
         ::unlink((t / "loc/a/victim").c_str());
         makeLink(t / "outside/a/victim", t / "loc/a/victim");
         return std::string("a/victim");
     },
     true, 0},
    {"Unchanged", [](const TempDir&) { return std::string("a/victim"); }, true, 0},
};

class RemoveBelowAnchor : public ::testing::TestWithParam<SwapCase> {};

TEST_P(RemoveBelowAnchor, NeverReachesOutside) {
    TempDir t;
    makeFile(t / "loc/a/victim", 5);
    std::string outside = makeFile(t / "outside/a/victim", 7);
    auto id = directoryIdentity(t / "loc");
    ASSERT_TRUE(id);
    LocationAnchor anchor{t / "loc", *id};
    std::string relative = GetParam().change(t);
    RemoveOutcome out = removeBelowAnchor(anchor, relative);
    EXPECT_EQ(out.ok(), GetParam().removed) << out.error;
    EXPECT_EQ(out.code, GetParam().code) << out.error;
    EXPECT_TRUE(exists(outside));
    EXPECT_EQ(itemFileSize(outside), 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveBelowAnchor, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveBelowAnchor, RefusesPathsThatStepOut) {
    TempDir t;
    makeDir(t / "loc");
    std::string outside = makeFile(t / "x", 1);
    LocationAnchor anchor{t / "loc", *directoryIdentity(t / "loc")};
    for (const char* rel : {"../x", "/x", "a/../../x", "./x"})
        EXPECT_FALSE(removeBelowAnchor(anchor, rel).ok()) << rel;
    EXPECT_TRUE(exists(outside));
}

// The guarded removal: what the scan saw is what goes; anything else put in its place stays,
// whether reached from a location or by its own path.
TEST(GuardedRemoval, RemovesOnlyTheObjectTheScanSaw) {
    struct Case {
        const char* name;
        bool folder;                                     // the scanned item is a folder
        std::function<void(const std::string&)> change;  // done between scan and removal
        bool removed;
    };
    auto rewrite = [](const std::string& p) { makeFile(p, 3, 'w'); };  // same size
    const Case cases[] = {
        {"untouched file", false, [](const std::string&) {}, true},
        {"untouched folder", true, [](const std::string&) {}, true},
        {"folder whose contents changed", true,
         [](const std::string& p) { makeFile(p + "/new", 4); }, true},
        {"file grown", false, [](const std::string& p) { makeFile(p, 9); }, false},
        {"file rewritten in place", false, rewrite, false},
        {"file swapped for a folder", false,
         [](const std::string& p) {
             ::unlink(p.c_str());
             makeFile(p + "/inside", 5);
         },
         false},
        {"folder swapped for a link", true,
         [](const std::string& p) {
             std::filesystem::remove_all(p);
             makeLink("/", p);
         },
         false},
        {"folder swapped for another folder", true,
         [](const std::string& p) {
             makeFile(p + ".new/other", 5);
             std::filesystem::remove_all(p);
             std::filesystem::rename(p + ".new", p);
         },
         false},
        {"deleted", false, [](const std::string& p) { ::unlink(p.c_str()); }, false},
    };
    for (const auto& c : cases) {
        for (bool anchored : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (anchored ? ", below a location" : ", by path"));
            TempDir t;
            std::string item = t / "loc/item";
            if (c.folder)
                makeFile(item + "/a", 3);
            else
                makeFile(item, 3);
            auto values = resourceValues(item);
            ASSERT_TRUE(values);
            ItemIdentity seen = itemIdentityOf(*values);
            // A clock tick, so that a rewrite of the same size shows in the time.
            ::usleep(20000);
            c.change(item);
            RemoveOutcome out;
            if (anchored) {
                LocationAnchor loc{t / "loc", *directoryIdentity(t / "loc")};
                out = removeBelowAnchor(loc, "item", &seen);
            } else {
                out = removeGuarded(item, seen);
            }
            EXPECT_EQ(out.ok(), c.removed) << out.error;
            if (c.removed) {
                EXPECT_FALSE(exists(item));
            } else if (std::string(c.name) != "deleted") {
                EXPECT_TRUE(out.changed) << out.error;
                EXPECT_EQ(out.error, kChangedSinceScan);
                EXPECT_TRUE(exists(item));
            }
        }
    }
    EXPECT_TRUE(exists("/etc"));
}

TEST(GuardedRemoval, TheScanAndANewReadAgreeOnAnUntouchedItem) {
    TempDir t;
    for (const std::string& p : {makeFile(t / "f", 10), t.path()}) {
        auto values = resourceValues(p);
        ASSERT_TRUE(values);
        EXPECT_EQ(itemIdentityOf(*values), *itemIdentityNoFollow(p)) << p;
    }
    makeLink(t / "f", t / "l");
    EXPECT_EQ(itemIdentityOf(*resourceValues(t / "l")), *itemIdentityNoFollow(t / "l"));
}

// Every way in refuses an excluded place and a folder holding one, whatever the caller.
TEST(GuardedRemoval, AnExcludedPlaceAndAFolderHoldingOneStay) {
    TempDir t;
    makeFile(t / "top/keep/x", 10);
    makeFile(t / "top/other", 10);
    setExcludedPaths({t / "top/keep"});
    LocationAnchor anchor{t.path(), *directoryIdentity(t.path())};
    const std::vector<std::pair<std::string, std::function<RemoveOutcome()>>> ways = {
        {"below anchor, the folder", [&] { return removeBelowAnchor(anchor, "top"); }},
        {"below anchor, the place", [&] { return removeBelowAnchor(anchor, "top/keep"); }},
        {"below anchor, inside", [&] { return removeBelowAnchor(anchor, "top/keep/x"); }},
        {"no follow, the folder", [&] { return removeLastComponentNoFollow(t / "top"); }},
        {"guarded, inside",
         [&] { return removeGuarded(t / "top/keep/x", *itemIdentityNoFollow(t / "top/keep/x")); }},
    };
    for (const auto& [name, remove] : ways) {
        auto out = remove();
        EXPECT_TRUE(out.changed) << name;
        EXPECT_EQ(out.error, kExcludedFromEveryTool) << name;
    }
    EXPECT_NE(removeItemNoFollow(t / "top"), "");
    EXPECT_TRUE(exists(t / "top/keep/x"));
    EXPECT_TRUE(removeBelowAnchor(anchor, "top/other").ok());
    setExcludedPaths({});
    EXPECT_TRUE(removeBelowAnchor(anchor, "top").ok());
}

}  // namespace
}  // namespace clarimond::platform
