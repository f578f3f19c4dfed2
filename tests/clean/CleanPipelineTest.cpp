// The clean pipeline on real files under a temporary root, with the real helper for the
// entries the user may not remove.
#include <gtest/gtest.h>
#include <unistd.h>

#include "clean/CleanServices.h"
#include "clean/HelpToolCleanManager.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/run/Dispatch.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"
#include "support/TreeBuilders.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using platform::PlistValue;
using test::exists;
using test::makeCategory;
using test::makeFile;
using test::makeNode;
using namespace std::chrono_literals;

// Records every callback from the clean so the tests can check what the pipeline reported. count
// and bytes start at -1 so that a finished call that never arrived is told apart from one that
// reported zero.
class Client : public CleanServiceProtocol {
  public:
    void finished(const std::vector<CategoryInfoPtr>& c, int64_t n, double b) override {
        // This is a count, not a flag, so cleanAndWait can assert that exactly one finished call
        // came, even when both halves of a clean run.
        ++finishedCalls;
        categories = c;
        count = n;
        bytes = b;
    }
    void processed(int64_t size, const std::string& path) override {
        // Each removed entry is kept as its size and path in arrival order; the tests only check
        // how many arrived.
        removed.emplace_back(size, path);
    }
    void progress(double increment) override { increments.push_back(increment); }

    int finishedCalls = 0;
    std::vector<CategoryInfoPtr> categories;
    int64_t count = -1;
    double bytes = -1;
    std::vector<std::pair<int64_t, std::string>> removed;
    std::vector<double> increments;
};

// Cleans and drives the main queue until the client hears back, then a little longer so a
// second finished call would be seen.
std::shared_ptr<HelpToolCleanManager> cleanAndWait(const std::shared_ptr<Client>& client,
                                                   std::vector<CategoryInfoPtr> categories) {
    // Returns the manager so tests can inspect doubleCleanMode, finshDoneCount and leftBehind
    // after the run.
    auto manager = CleanServices::clean(client, std::move(categories), 2);
    // Fails the test instead of hanging if no finished call arrives within 15 seconds.
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return client->finishedCalls > 0; }, 15s));
    // The predicate never holds, so this just keeps the main queue running for 100 ms. A stray
    // second finished call would land in that window and trip the next check.
    MainQueue::shared().runUntil([] { return false; }, 100ms);
    EXPECT_EQ(client->finishedCalls, 1);
    return manager;
}

// Collects each detail's findex and also checks that hashValue was renumbered along with it, so
// both values must agree on every surviving detail.
std::vector<int64_t> findexes(const std::vector<DetailInfoPtr>& list) {
    std::vector<int64_t> out;
    for (auto& d : list) {
        out.push_back(d->findex);
        EXPECT_EQ(d->hashValue, d->findex);
    }
    return out;
}

// Category 0 mixes ticked (1), unticked (0) and partly ticked (-1) nodes. Only the four ticked
// entries a, f0, f2 and folder g go, for 100 + 10 + 30 + 90 = 230 bytes. The node half is partly
// ticked with no children, so it is left alone.
TEST(CleanPipeline, PartlyTickedTreeRemovesExactlyWhatIsTicked) {
    test::HelperSession s;
    std::string c = s.dir / "Users/alice/Library/Caches";
    std::string a = makeFile(c + "/a.bin", 100);
    std::string b = makeFile(c + "/b.bin", 200);
    std::string f0 = makeFile(c + "/f/c0.bin", 10), f1 = makeFile(c + "/f/c1.bin", 20),
                f2 = makeFile(c + "/f/c2.bin", 30);
    std::string g1 = makeFile(c + "/g/deep/one.bin", 40), g2 = makeFile(c + "/g/.two", 50);
    std::string half = makeFile(c + "/half.bin", 60);
    std::string x = makeFile(s.dir / "Users/alice/Library/Logs/x.log", 70);
    std::string y0 = makeFile(s.dir / "Users/alice/Library/Logs/y/0.log", 80);

    // The folder itself is partly ticked, so it is not removed whole. Its ticked children c0 and
    // c2 go, and the unticked c1 keeps the folder listed.
    auto folderF =
        makeNode(2, c + "/f", 60, -1, true,
                 {makeNode(0, f0, 10, 1), makeNode(1, f1, 20, 0), makeNode(2, f2, 30, 1)});
    std::vector<CategoryInfoPtr> tree = {
        makeCategory(0, {makeNode(0, a, 100, 1), makeNode(1, b, 200, 0), folderF,
                         makeNode(3, c + "/g", 90, 1), makeNode(4, half, 60, -1)}),
        makeCategory(1, {makeNode(0, x, 70, 0), makeNode(1, s.dir / "Users/alice/Library/Logs/y",
                                                         80, 0, true, {makeNode(0, y0, 80, 0)})}),
    };
    auto client = std::make_shared<Client>();
    auto manager = cleanAndWait(client, tree);

    // Folder g was ticked as a whole, so its nested file, its dot file and the folder itself all
    // disappear.
    for (const auto& gone : {a, f0, f2, g1, g2, c + "/g"}) EXPECT_FALSE(exists(gone)) << gone;
    for (const auto& kept : {b, f1, c + "/f", half, x, y0}) EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(client->count, 4);
    EXPECT_EQ(client->bytes, 100 + 10 + 30 + 90);
    // Four entries are removed, so each progress step is 1/4 and the steps add up to 1.
    EXPECT_EQ(client->increments, std::vector<double>(4, 0.25));
    EXPECT_EQ(client->removed.size(), 4u);
    // No entry here needs the helper, so only one half runs and a single finish is joined.
    EXPECT_FALSE(manager->doubleCleanMode);
    EXPECT_EQ(manager->finshDoneCount, 1);

    ASSERT_EQ(client->categories.size(), 2u);
    const auto& left = client->categories[0]->details;
    // The survivors b, folderF and half keep their order and are renumbered 0, 1, 2 after a and g
    // left.
    EXPECT_EQ(findexes(left), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(left[1], folderF);
    // Inside the folder, f1 is the only child left and is renumbered from 1 to 0.
    ASSERT_EQ(folderF->children.size(), 1u);
    EXPECT_EQ(folderF->children[0]->findex, 0);
    EXPECT_EQ(folderF->children[0]->url.path(), f1);
    // Category 1 had nothing ticked and keeps both of its details.
    EXPECT_EQ(client->categories[1]->details.size(), 2u);
}

TEST(CleanPipeline, NothingTickedReportsNothing) {
    test::HelperSession s;
    std::string a = makeFile(s.dir / "a.bin", 10);
    auto client = std::make_shared<Client>();
    // There is only an unticked file and an empty category. Nothing is selected, so no progress
    // steps are sent and the finished call reports zeros instead of leaving -1.
    cleanAndWait(client, {makeCategory(0, {makeNode(0, a, 10, 0)}), makeCategory(1, {})});
    EXPECT_EQ(client->count, 0);
    EXPECT_EQ(client->bytes, 0);
    EXPECT_TRUE(client->increments.empty());
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(s.authorizer->prompts(), 0);  // no helper entries, no prompt
}

// The ticked entries split between a direct half (d0, d1 and the link dlink) and a helper half
// (h0, hk, hlink and a missing path). The clean therefore runs in double mode, and its finished
// report is joined from two halves.
TEST(CleanPipeline, BothHalvesJoinOnceWithHalvedProgress) {
    test::HelperSession s;
    std::string c = s.dir / "Users/alice/Library/Caches";
    std::string d0 = makeFile(c + "/d0", 1), d1 = makeFile(c + "/d1", 2);
    std::string h0 = makeFile(c + "/h0", 4), hk = makeFile(c + "/hk/child", 8),
                hk2 = makeFile(c + "/hk/other", 16);
    std::string outside = makeFile(s.dir / "elsewhere/target", 32);
    // hlink and dlink point outside the cache; removing them must delete only the links, so
    // outside and dirTarget are expected to survive.
    test::makeLink(outside, c + "/hlink");
    std::string dirTarget = makeFile(s.dir / "elsewhere2/keep", 5);
    test::makeLink(s.dir / "elsewhere2", c + "/dlink");
    // The hk folder is partly ticked: only its ticked child goes via the helper, and the unticked
    // hk2 keeps the folder listed.
    std::vector<CategoryInfoPtr> tree = {
        makeCategory(0, {makeNode(0, d0, 1, 1), makeNode(1, h0, 4, 1, false), makeNode(2, d1, 2, 1),
                         makeNode(3, c + "/hk", 24, -1, false,
                                  {makeNode(0, hk, 8, 1, false), makeNode(1, hk2, 16, 0, false)})}),
        makeCategory(
            1, {makeNode(0, c + "/hlink", 32, 1, false), makeNode(1, c + "/dlink", 5, 1, true),
                makeNode(2, c + "/missing", 64, 1, false)}),
    };
    auto client = std::make_shared<Client>();
    auto manager = cleanAndWait(client, tree);

    EXPECT_TRUE(manager->doubleCleanMode);
    // Each half reports done once, yet the client still sees exactly one finished call.
    EXPECT_EQ(manager->finshDoneCount, 2);
    // Three direct entries (d0, d1, dlink): each step is half of 1/3.
    ASSERT_EQ(client->increments.size(), 3u);
    // Only the direct half shows up in the increments; the helper half adds none.
    for (double inc : client->increments) EXPECT_DOUBLE_EQ(inc, 0.5 / 3);
    for (const auto& gone : {d0, d1, h0, hk, c + "/hlink", c + "/dlink"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const auto& kept : {hk2, outside, dirTarget}) EXPECT_TRUE(exists(kept)) << kept;
    // The missing path: the helper answers status 0, so the entry stays listed.
    EXPECT_EQ(client->count, 6);
    EXPECT_EQ(client->bytes, 1 + 4 + 2 + 8 + 32 + 5);
    ASSERT_EQ(client->categories[1]->details.size(), 1u);
    EXPECT_EQ(client->categories[1]->details[0]->url.path(), c + "/missing");
    EXPECT_EQ(client->categories[1]->details[0]->findex, 0);
    EXPECT_FALSE(client->categories[1]->details[0]->removeFromCategory);
    // The same missing path is the one entry recorded in leftBehind.
    ASSERT_EQ(manager->leftBehind.size(), 1u);
    EXPECT_EQ(manager->leftBehind[0].path, c + "/missing");
    ASSERT_EQ(client->categories[0]->details.size(), 1u);
    EXPECT_EQ(client->categories[0]->details[0]->children.size(), 1u);
    // The helper entries needed a single authorization prompt for the whole clean.
    EXPECT_EQ(s.authorizer->prompts(), 1);
}

// The authorizer is scripted to cancel, so the helper entries cannot be handed over. The direct
// file d still goes and is counted alone, while h stays listed, renumbered to findex 0, with a
// leftBehind reason naming the failed authorization.
TEST(CleanPipeline, InstallFailureKeepsTheHelpersEntries) {
    test::HelperSession s;
    s.authorizer->script(platform::ScriptedAuthorizer::Outcome::cancel);
    std::string d = makeFile(s.dir / "d", 3), h = makeFile(s.dir / "h", 7);
    auto client = std::make_shared<Client>();
    auto manager = cleanAndWait(
        client, {makeCategory(0, {makeNode(0, d, 3, 1), makeNode(1, h, 7, 1, false)})});
    EXPECT_FALSE(exists(d));
    EXPECT_TRUE(exists(h));
    EXPECT_EQ(client->count, 1);
    EXPECT_EQ(client->bytes, 3);
    ASSERT_EQ(client->categories[0]->details.size(), 1u);
    EXPECT_EQ(client->categories[0]->details[0]->url.path(), h);
    EXPECT_EQ(client->categories[0]->details[0]->findex, 0);
    ASSERT_EQ(manager->leftBehind.size(), 1u);
    EXPECT_EQ(manager->leftBehind[0].reason, "Get admain authorization fail!");
}

// Installs the helper for real, then edits its installed job description so the value after --uid
// names getuid() + 1. The clean must then remove nothing through that helper.
TEST(CleanPipeline, AHelperServingAnotherUserRemovesNothing) {
    test::HelperSession s;
    ASSERT_EQ(
        PrivilegeHelper::shared().installHelper(platform::ServiceManager::kSystemDomain, s.label()),
        "");
    // The installed job now names another user, as if installed for someone else.
    auto job = PlistValue::readFile(s.files().serviceDescription);
    ASSERT_TRUE(job);
    auto* args = job->get("ProgramArguments")->asArray();
    // Stopping before the last index keeps i + 1 in range even when --uid is the final argument.
    for (size_t i = 0; i + 1 < args->size(); ++i)
        if ((*args)[i].asString() == "--uid") (*args)[i + 1] = std::to_string(::getuid() + 1);
    ASSERT_EQ(job->writeFile(s.files().serviceDescription), "");

    std::string h = makeFile(s.dir / "h", 7);
    auto client = std::make_shared<Client>();
    auto manager = cleanAndWait(client, {makeCategory(0, {makeNode(0, h, 7, 1, false)})});
    EXPECT_TRUE(exists(h));
    EXPECT_EQ(client->count, 0);
    ASSERT_EQ(manager->leftBehind.size(), 1u);
    EXPECT_EQ(manager->leftBehind[0].reason, "the helper serves another user");
}

// The categories are handed in reverse finder order, and the pipeline sorts them by finder. The
// first category is dropped once both its entries are gone because removeCategory is set. The
// empty category that is not marked is kept, and the survivors are renumbered 0 and 1.
TEST(CleanPipeline, EmptiedCategoryMarkedForRemovalIsDroppedAndFindersRenumbered) {
    test::HelperSession s;
    std::string a = makeFile(s.dir / "a", 1), b = makeFile(s.dir / "b", 2),
                k = makeFile(s.dir / "k", 4);
    auto first = makeCategory(0, {makeNode(0, a, 1, 1), makeNode(1, b, 2, 1)});
    first->removeCategory = true;
    auto keptEmpty = makeCategory(1, {});
    auto third = makeCategory(2, {makeNode(0, k, 4, 0)});
    auto client = std::make_shared<Client>();
    cleanAndWait(client, {third, keptEmpty, first});  // sorted by finder first
    ASSERT_EQ(client->categories.size(), 2u);
    EXPECT_EQ(client->categories[0], keptEmpty);
    EXPECT_EQ(client->categories[1], third);
    EXPECT_EQ(keptEmpty->finder, 0);
    EXPECT_EQ(third->finder, 1);
    EXPECT_EQ(client->count, 2);
    EXPECT_TRUE(exists(k));
}

// Selection only, with no files. A ticked entry whose flag after the size is false goes to the
// helper list, and one whose flag is true goes to the direct list. Partly ticked entries without
// children are skipped, and partly ticked folders contribute their ticked children with childrenI
// set.
TEST(CleanPipeline, SelectionSplitsByCanModifyAndSkipsPartlyTicked) {
    auto tree = std::vector<CategoryInfoPtr>{
        makeCategory(3, {makeNode(0, "/p/a", 1, 1, false), makeNode(1, "/p/b", 1, -1),
                         makeNode(2, "/p/c", 1, -1, true,
                                  {makeNode(0, "/p/c/0", 1, 1, false),
                                   makeNode(1, "/p/c/1", 1, 1, true), makeNode(2, "/p/c/2", 1, 0)}),
                         makeNode(3, "/p/d", 1, 1, true, {makeNode(0, "/p/d/0", 1, 0)})})};
    auto s = CleanServices::select(tree);
    ASSERT_EQ(s.helper.size(), 2u);
    EXPECT_EQ(s.helper[0].ci, 3);
    EXPECT_EQ(s.helper[0].di, 0);
    EXPECT_FALSE(s.helper[0].childrenI);
    // The second helper entry is /p/c/0, the child at index 0 of the partly ticked /p/c.
    EXPECT_EQ(s.helper[1].childrenI, 0);
    // /p/d is ticked but holds an unticked child, and it is not taken, so the direct list holds
    // only /p/c/1 (di 2, childrenI 1).
    ASSERT_EQ(s.direct.size(), 1u);
    EXPECT_EQ(s.direct[0].di, 2);
    EXPECT_EQ(s.direct[0].childrenI, 1);
    // Every direct entry is selected with removeCi false and deleteState true.
    for (auto& e : s.direct) {
        EXPECT_FALSE(e.removeCi);
        EXPECT_TRUE(e.deleteState);
    }
}

}  // namespace
}  // namespace clarimond
