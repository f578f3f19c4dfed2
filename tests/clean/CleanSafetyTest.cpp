// A clean removes what a scan found where the scan found it: a location swapped for a link
// after the scan (while the confirmation waits) is refused, and a folder swapped below the
// location is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "clean/CleanPlan.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/CommandRunner.h"
#include "scan/FolderServices.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using test::exists;
using test::makeFile;
using test::makeLink;
using namespace std::chrono_literals;

// The details a walk of location finds (every item, descending, when deep).
std::vector<CategoryInfoPtr> scanned(const std::string& location, bool deep) {
    std::vector<DetailInfoPtr> details;
    int options = deep ? 0 : 7;
    FolderServices::walk(
        platform::FileURL::fromPath(location, true), TickState::ticked, options, {},
        [deep](const platform::ResourceValues& item, platform::DirectoryEnumerator*) {
            return !deep || !item.isDirectory;
        },
        [&](FolderServices::Found f) {
            f.detail->findex = f.detail->hashValue = static_cast<int64_t>(details.size());
            details.push_back(f.detail);
        },
        {});
    return {std::make_shared<CategoryInfo>(TickState::ticked, 0, "C", "", std::nullopt, 0, "",
                                           CategoryKind::Clean, details)};
}

CleanReport clean(const std::vector<CategoryInfoPtr>& tree) {
    CleanPlan plan = CleanPlan::fromTicked(tree, 0);
    std::optional<CleanReport> report;
    platform::RunObserver<CleanReport> o;
    o.done = [&](platform::Completion<CleanReport> c) { report = std::move(c.results); };
    auto handle = startClean(plan, tree, std::move(o));
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return report.has_value(); }, 15s));
    return report.value_or(CleanReport{});
}

struct SwapCase {
    const char* name;
    bool deep;
    // After the scan: replaces part of the tree with a link to the outside.
    void (*swap)(const test::TempDir& t);
};

const SwapCase kSwaps[] = {
    {"LocationSwappedWhileTheQuestionWaits", false,
     [](const test::TempDir& t) {
         ::rename((t / "Caches").c_str(), (t / "Caches.moved").c_str());
         makeLink(t / "Outside", t / "Caches");
     }},
    {"FolderBelowTheLocationSwapped", true,
     [](const test::TempDir& t) {
         ::rename((t / "Caches/app").c_str(), (t / "app.moved").c_str());
         makeLink(t / "Outside/app", t / "Caches/app");
     }},
};

class CleanAfterSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(CleanAfterSwap, LeavesTheOutsideAlone) {
    test::TempDir t;
    makeFile(t / "Caches/app/blob", 10);
    std::string outside = makeFile(t / "Outside/app/blob", 20);
    auto tree = scanned(t / "Caches", GetParam().deep);
    ASSERT_EQ(tree[0]->details.size(), 1u);
    GetParam().swap(t);
    CleanReport r = clean(tree);
    EXPECT_TRUE(exists(outside));
    EXPECT_EQ(r.removed, 0);
    ASSERT_EQ(r.leftBehind.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanAfterSwap, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

// What a user may not remove (a root-owned file in his cache, from "sudo pip") is named in
// the report with the way to let it go. Run for real: as root the test runs itself again as
// an unprivileged user, so the EACCES case happens even in CI.
TEST(CleanDenied, TheReportNamesWhatTheUserMayNotRemove) {
    const char* root = std::getenv("CLARIMOND_DENIED_ROOT");
    if (!root) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a root-owned file";
        test::TempDir t;
        ::chmod(t.path().c_str(), 0755);
        std::string loc = t / "cache";
        makeFile(loc + "/mine/a", 10);
        makeFile(loc + "/pip/own", 20);
        std::string rootOwned = makeFile(loc + "/pip/root/wheel", 30);
        for (const auto& p : {loc, loc + "/mine", loc + "/mine/a", loc + "/pip", loc + "/pip/own"})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        platform::CommandOptions opt;
        opt.environment = {"CLARIMOND_DENIED_ROOT=" + t.path()};
        auto r = platform::runCommand(platform::currentExecutablePath(),
                                      {"--gtest_filter=CleanDenied.*"}, opt);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
        EXPECT_TRUE(exists(rootOwned));
        EXPECT_FALSE(exists(loc + "/mine"));
        return;
    }
    ASSERT_EQ(::setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
    std::string loc = std::string(root) + "/cache";
    auto tree = scanned(loc, false);
    ASSERT_EQ(tree[0]->details.size(), 2u);
    CleanReport r = clean(tree);
    EXPECT_EQ(r.removed, 1);
    // The folder went in part: its own file is freed with "mine", and the one file it could
    // not remove is named, not the whole folder.
    EXPECT_EQ(r.freed, 10 + 20);
    ASSERT_EQ(r.leftBehind.size(), 1u);
    EXPECT_EQ(r.leftBehind[0].path, loc + "/pip/root/wheel");
    EXPECT_EQ(r.leftBehind[0].size, 30);
    EXPECT_NE(r.leftBehind[0].reason.find("clarimond helper install"), std::string::npos)
        << r.leftBehind[0].reason;
    EXPECT_TRUE(r.passedToHelper.empty());
    // The tree keeps the folder with what it still holds.
    ASSERT_EQ(tree[0]->details.size(), 1u);
    EXPECT_EQ(tree[0]->details[0]->url.path(), loc + "/pip");
    EXPECT_EQ(tree[0]->details[0]->size, 30);
}

}  // namespace
}  // namespace clarimond
