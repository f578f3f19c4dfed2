// The one removal routine and folder sizing: never through a link, never outside the location
// that was scanned, and with a bounded number of descriptors however deep the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/FileSystem.h"
#include "platform/NoFollowRemove.h"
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

}  // namespace
}  // namespace clarimond::platform
