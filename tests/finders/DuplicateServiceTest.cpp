#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "finders/DuplicateService.h"
#include "finders/FileHash.h"
#include "support/FakeMachine.h"
#include "support/Pictures.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

const char* const kTitles[] = {"All", "Medias", "Picutre", "Document", "Other", "File", "Folder"};

FeatureInfoPtr duplicateFeature(const platform::Layout& layout) {
    std::vector<platform::PlistValue> cats;
    for (int i = 0; i < 7; ++i) cats.push_back(catalogCategory(i, kTitles[i], "Duplicate", {}));
    return catalogFeature(layout, 7, cats);
}

// size bytes of a repeated pattern; the byte at flipAt (if any) differs.
std::string makeContent(const std::string& path, size_t size, char seed = 'a',
                        long long flipAt = -1) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 % 23));
    if (flipAt >= 0) s[static_cast<size_t>(flipAt)] ^= 1;
    return writeText(path, s);
}

CategoryInfoPtr category(const FeatureInfo& f, const std::string& title) {
    for (const auto& c : f.categoryInfo)
        if (c->title == title) return c;
    return nullptr;
}

// Each group of a category as the set of its members' paths relative to base.
std::set<std::set<std::string>> groupsOf(const FeatureInfo& f, const std::string& title,
                                         const std::string& base) {
    std::set<std::set<std::string>> out;
    for (const auto& g : category(f, title)->details) {
        std::set<std::string> members;
        for (const auto& m : g->children) members.insert(m->url.path().substr(base.size() + 1));
        out.insert(members);
    }
    return out;
}

using Groups = std::set<std::set<std::string>>;

struct Fixture : ::testing::Test {
    FakeMachine m;
    FeatureInfoPtr feature = duplicateFeature(m.layout());
    std::string base = m.root() + "/data";
    bool stopped = false;  // the last scan's completion said so

    DuplicateOutcome scan(std::vector<std::string> roots = {},
                          DuplicateVariant v = DuplicateVariant::Pro) {
        DuplicateRequest r;
        r.feature = feature;
        r.variant = v;
        r.roots = roots.empty() ? std::vector<std::string>{base} : roots;
        r.layoutRoot = m.root();
        auto done = DuplicateService::run(r);
        stopped = done.stopped;
        return std::move(done.results);
    }
};

constexpr size_t kBig = 600 * 1024;

}  // namespace

TEST_F(Fixture, EqualContentGroupsAndNearMissesDoNot) {
    makeContent(base + "/a/one.bin", kBig);
    makeContent(base + "/b/two.bin", kBig);
    makeContent(base + "/b/three.bin", kBig);
    // Same size, differing only in the last byte, or only in the middle (the ends match).
    makeContent(base + "/c/last.bin", kBig, 'a', kBig - 1);
    makeContent(base + "/c/middle.bin", kBig, 'a', kBig / 2);
    makeContent(base + "/c/middle2.bin", kBig, 'a', kBig / 2 + 1);
    // Below the floor, identical: never found.
    makeContent(base + "/small/x", 500 * 1024, 'q');
    makeContent(base + "/small/y", 500 * 1024, 'q');
    makeContent(base + "/unique", kBig + 1, 'z');
    auto out = scan();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(groupsOf(*feature, "All", base), (Groups{{"a/one.bin", "b/three.bin", "b/two.bin"}}));
    EXPECT_EQ(groupsOf(*feature, "File", base), groupsOf(*feature, "All", base));
    EXPECT_TRUE(category(*feature, "Folder")->details.empty());
    const auto& g = category(*feature, "All")->details.at(0);
    EXPECT_EQ(g->size, static_cast<int64_t>(3 * kBig));
    EXPECT_EQ(g->childrenInfos.totalNumber, 3);
    EXPECT_EQ(g->children[2]->findex, 2);
    EXPECT_EQ(out.total, static_cast<int64_t>(3 * kBig));
    EXPECT_EQ(category(*feature, "All")->size, out.total);
}

TEST_F(Fixture, HardLinksAreOneFileAndLinksAreNeverFollowedNorMembers) {
    makeContent(base + "/orig.bin", kBig);
    ASSERT_EQ(::link((base + "/orig.bin").c_str(), (base + "/hard.bin").c_str()), 0);
    makeLink(base + "/orig.bin", base + "/soft.bin");
    scan();
    EXPECT_TRUE(groupsOf(*feature, "All", base).empty()) << "hard links alone are no duplicates";

    makeContent(base + "/copy.bin", kBig);
    makeContent(m.root() + "/outside/elsewhere.bin", kBig);
    makeLink(m.root() + "/outside", base + "/to-outside");
    scan();
    // One path per inode (the first in byte order), the copy, nothing through links.
    EXPECT_EQ(groupsOf(*feature, "All", base), (Groups{{"copy.bin", "hard.bin"}}));
    EXPECT_EQ(category(*feature, "All")->details.at(0)->size, static_cast<int64_t>(2 * kBig));
}

// A copy whose file has another name (outside the searched folder) frees nothing when it goes:
// the freeable figure keeps such a copy where the group has one, and the clean's count of freed
// bytes leaves it out.
TEST_F(Fixture, CopiesWithOtherNamesFreeNothing) {
    struct Case {
        std::vector<const char*> members;
        std::set<std::string> linked;  // these also have a name in outside/
        int64_t freeable;              // in units of the group's file size
    };
    const Case cases[] = {
        {{"a1", "a2"}, {}, 1},
        {{"b1", "b2"}, {"b1"}, 1},
        {{"c1", "c2"}, {"c1", "c2"}, 0},
        {{"d1", "d2", "d3"}, {"d2"}, 2},
    };
    std::map<std::string, size_t> sizeOf;
    for (size_t k = 0; k < std::size(cases); ++k) {
        for (const char* name : cases[k].members) {
            size_t size = kBig + k;
            sizeOf[name] = size;
            makeContent(base + "/" + name, size, static_cast<char>('a' + k));
            if (cases[k].linked.count(name)) {
                std::filesystem::create_directories(m.root() + "/outside");
                ASSERT_EQ(
                    ::link((base + "/" + name).c_str(), (m.root() + "/outside/" + name).c_str()),
                    0);
            }
        }
    }
    scan();
    auto all = category(*feature, "All");
    ASSERT_EQ(all->details.size(), std::size(cases));
    int64_t total = 0;
    for (const auto& c : cases) {
        auto g = std::find_if(all->details.begin(), all->details.end(), [&](const auto& d) {
            return d->children.front()->title == c.members.front();
        });
        ASSERT_NE(g, all->details.end()) << c.members.front();
        int64_t expected = c.freeable * static_cast<int64_t>(sizeOf[c.members.front()]);
        EXPECT_EQ(DuplicateService::freeableKeepingOne({*g}), expected) << c.members.front();
        total += expected;
    }
    EXPECT_EQ(DuplicateService::freeableKeepingOne(all->details), total);
    // Keeping the first of each: b2, c2, d2 and d3 go; c2 and d2 have other names.
    KeepChoice choice = chooseCopiesToRemove(*feature, KeepRule::First);
    EXPECT_EQ(choice.ticked, 5);
    EXPECT_EQ(choice.bytes, static_cast<int64_t>(sizeOf["a2"] + sizeOf["b2"] + sizeOf["d3"]));
}

TEST_F(Fixture, SkippedNamesHiddenItemsAndPackagesAreLeftAlone) {
    makeContent(base + "/keep1.bin", kBig);
    for (const char* p : {"/Foo.app/x.bin", "/MyApplications/x.bin", "/.hidden/x.bin", "/.dot.bin",
                          "/Lib.photoslibrary/x.bin"})
        makeContent(base + p, kBig);
    scan();
    EXPECT_TRUE(groupsOf(*feature, "File", base).empty());
}

TEST_F(Fixture, FilesDeepBelowTheLevelRuleAreStillFound) {
    std::string deep = "1/2/3/4/5/6/7/8";
    makeContent(base + "/" + deep + "/a.bin", kBig);
    makeContent(base + "/" + deep + "/b.bin", kBig);
    scan();
    EXPECT_EQ(groupsOf(*feature, "File", base), (Groups{{deep + "/a.bin", deep + "/b.bin"}}));
}

TEST_F(Fixture, IdenticalFoldersFormFolderGroupsAndTheirFilesFileGroups) {
    for (const char* top : {"/x/A", "/y/B"}) {
        makeContent(base + top + "/big.bin", kBig);
        makeContent(base + top + "/sub/small.txt", 100, 's');
        makeContent(base + top + "/.hidden", 10, 'h');
    }
    // Same size and files, but one name differs: not the same folder.
    makeContent(base + "/z/C/big.bin", kBig);
    makeContent(base + "/z/C/sub/other.txt", 100, 's');
    makeContent(base + "/z/C/.hidden", 10, 'h');
    scan();
    EXPECT_EQ(groupsOf(*feature, "Folder", base), (Groups{{"x/A", "y/B"}}));
    EXPECT_EQ(groupsOf(*feature, "File", base),
              (Groups{{"x/A/big.bin", "y/B/big.bin", "z/C/big.bin"}}));
    // "All" holds both kinds.
    EXPECT_EQ(category(*feature, "All")->details.size(), 2u);
}

TEST_F(Fixture, TheLayoutRootPrefixDoesNotChangeTheLevelRule) {
    // The same tree below a short and a long root prefix gives the same folder groups.
    auto build = [](const std::string& home) {
        // Offered as folders at this depth...
        for (const char* top : {"/Documents/p/q/A", "/Documents/p/q/B"})
            makeContent(home + top + "/f.bin", kBig);
        // ...but not two levels deeper, whatever the prefix.
        for (const char* top : {"/Documents/p/q/r/s/A2", "/Documents/p/q/r/s/B2"})
            makeContent(home + top + "/g.bin", kBig + 1);
    };
    std::vector<Groups> results;
    for (const std::string& prefix :
         {std::string("/s"), std::string("/a/much/longer/prefix/than/before")}) {
        std::string root = m.root() + prefix;
        std::string home = root + "/Users/alice";
        build(home);
        DuplicateRequest r;
        r.feature = feature;
        r.roots = {home};
        r.layoutRoot = root;
        DuplicateService::run(r);
        results.push_back(groupsOf(*feature, "Folder", home));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], (Groups{{"Documents/p/q/A", "Documents/p/q/B"}}));
}

TEST_F(Fixture, AStopDeliversOnlyCompleteGroups) {
    for (int i = 0; i < 6; ++i)
        makeContent(base + "/d" + std::to_string(i) + "/f.bin", kBig + i % 3);
    DuplicateRequest r;
    r.feature = feature;
    r.roots = {base};
    r.stop = platform::StopToken::make();
    r.stop.requestStop();
    auto out = DuplicateService::run(r);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.results.groups, 0);
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);

    // Stopped once hashing has begun: whatever is delivered is a real, whole group.
    r.stop = platform::StopToken::make();
    r.progress = [stop = r.stop](const DuplicateProgress& p) {
        if (p.phase == "Hashing") stop.requestStop();
    };
    out = DuplicateService::run(r);
    EXPECT_TRUE(out.stopped);
    for (const auto& g : category(*feature, "All")->details) {
        EXPECT_EQ(g->children.size(), 2u);
        EXPECT_EQ(FileHash::md5HashOfFileAtPath(g->children[0]->url.path()),
                  FileHash::md5HashOfFileAtPath(g->children[1]->url.path()));
    }
}

TEST(DuplicateClassify, ContentTypeTrees) {
    struct Case {
        std::vector<std::string> tree;
        int index;
    } cases[] = {
        {{"image/jpeg", "image/*"}, kDuplicatePicture},
        {{"public.jpeg", "public.image"}, kDuplicatePicture},
        {{"video/mp4", "video/*"}, kDuplicateMedias},
        {{"com.apple.quicktime-MOVIE"}, kDuplicateMedias},
        {{"application/vnd.oasis.opendocument.text"}, kDuplicateDocument},
        {{"inode/directory"}, kDuplicateFolder},
        {{"public.folder"}, kDuplicateFolder},
        {{"application/pdf"}, kDuplicateDocument},
        {{"text/plain", "application/octet-stream"}, kDuplicateDocument},
        {{"application/msword"}, kDuplicateDocument},
        {{"audio/mpeg", "audio/*"}, kDuplicateMedias},
        {{"application/x-cd-image", "application/x-raw-disk-image"}, kDuplicateOther},
        {{"application/zip"}, kDuplicateOther},
        {{"application/octet-stream"}, kDuplicateOther},
        {{}, kDuplicateOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DuplicateService::classify(c.tree), c.index) << (c.tree.empty() ? "" : c.tree[0]);
}

// Random data whose first bytes happen to look like the start of a picture or a sound (two or
// three bytes of a weak signature) is still no picture: each group is typed from its first
// member's name and bytes, and bytes no rule recognises leave only the name to go by.
TEST_F(Fixture, GroupsAreTypedFromTheFirstMemberAndRandomDataIsOther) {
    std::mt19937 random(33);
    auto randomBytes = [&](const std::string& start, size_t size) {
        std::string s(size, '\0');
        for (auto& ch : s) ch = static_cast<char>(random());
        return s.replace(0, start.size(), start);
    };
    struct Case {
        std::string name;  // of both copies
        std::string content;
        const char* category;
    } cases[] = {
        {"jpeg-like.bin", randomBytes("\xff\xd8\xff\xb2", 3000), "Other"},
        {"jpeg-like-noext", randomBytes("\xff\xd8\xfe", 3000), "Other"},
        {"3ds-like", randomBytes("MM", 2832), "Other"},
        {"mp3-like.bin", randomBytes("\xff\xf3", 5000), "Other"},
        {"ac3-like.bin", randomBytes("\x0b\x77", 70000), "Other"},
        {"plain.bin", randomBytes("", 9000), "Other"},
        {"named.jpg", randomBytes("", 4000), "Picutre"},  // the name is all there is to go by
        {"notes", std::string(3000, 'n') + "\n", "Document"},
        {"report.pdf.bin", "%PDF-1.7\n" + randomBytes("", 5000), "Document"},
    };
    for (const auto& c : cases) {
        writeText(base + "/one/" + c.name, c.content);
        writeText(base + "/two/" + c.name, c.content);
    }
    // A real picture without a name to tell it; its copy carries a misleading name, but the
    // first member in path order decides.
    std::filesystem::create_directories(base + "/a");
    auto picture = writePng(base + "/a/picture", scene(64, 48, 5));
    std::ifstream in(picture, std::ios::binary);
    writeText(base + "/b/picture.txt", std::string(std::istreambuf_iterator<char>(in), {}));

    DuplicateRequest r;
    r.feature = feature;
    r.roots = {base};
    r.layoutRoot = m.root();
    r.minSize = 1;
    DuplicateService::run(r);
    std::map<std::string, std::string> categoryOf;
    for (const char* title : {"Medias", "Picutre", "Document", "Other"})
        for (const auto& g : category(*feature, title)->details)
            categoryOf[g->children.front()->title] = title;
    for (const auto& c : cases) EXPECT_EQ(categoryOf[c.name], c.category) << c.name;
    EXPECT_EQ(categoryOf["picture"], "Picutre");
    EXPECT_EQ(category(*feature, "File")->details.size(), std::size(cases) + 1);
}

TEST_F(Fixture, ReorganizeDropsGroupsLeftWithOneCopy) {
    makeContent(base + "/a.bin", kBig);
    makeContent(base + "/b.bin", kBig);
    makeContent(base + "/c.bin", kBig + 5, 'c');
    makeContent(base + "/d.bin", kBig + 5, 'c');
    makeContent(base + "/e.bin", kBig + 5, 'c');
    scan();
    auto all = category(*feature, "All");
    ASSERT_EQ(all->details.size(), 2u);
    // The clean took one copy out of each group.
    for (const auto& g : all->details) g->children.pop_back();
    DuplicateService::reorganize(feature->categoryInfo, 0);
    EXPECT_EQ(groupsOf(*feature, "All", base), (Groups{{"c.bin", "d.bin"}}));
    EXPECT_EQ(groupsOf(*feature, "File", base), (Groups{{"c.bin", "d.bin"}}));
    EXPECT_EQ(all->size, static_cast<int64_t>(2 * (kBig + 5)));
    EXPECT_EQ(category(*feature, "File")->size, all->size);
}

// Folders whose copies are kept by one rule while their files are kept by another: the choice
// must still leave a copy of every content outside every removed folder.
TEST_F(Fixture, KeepRulesNeverRemoveTheLastCopy) {
    using namespace std::chrono;
    for (const char* top : {"/x/A", "/y/B"}) {
        makeContent(base + top + "/big.bin", kBig);
        makeContent(base + top + "/note.txt", 50, 'n');
    }
    makeContent(base + "/w/alone.bin", kBig + 9, 'w');
    makeContent(base + "/w/alone-copy.bin", kBig + 9, 'w');
    // B is the newer folder, but A's big.bin is the newer file.
    auto setTime = [](const std::string& p, int age) {
        std::filesystem::last_write_time(
            p, std::filesystem::file_time_type::clock::now() - hours(age));
    };
    setTime(base + "/y/B/big.bin", 50);
    setTime(base + "/x/A/big.bin", 10);
    setTime(base + "/x/A", 40);
    setTime(base + "/y/B", 5);
    for (KeepRule rule : {KeepRule::First, KeepRule::Newest, KeepRule::Oldest}) {
        scan();
        ASSERT_EQ(groupsOf(*feature, "Folder", base), (Groups{{"x/A", "y/B"}}));
        KeepChoice c = chooseCopiesToRemove(*feature, rule);
        EXPECT_TRUE(groupsWithoutSurvivor(*feature).empty());
        // One folder and one lone copy go; the other folder's big.bin is not removed on its own.
        EXPECT_EQ(c.ticked, 2) << static_cast<int>(rule);
        EXPECT_EQ(c.bytes,
                  static_cast<int64_t>(category(*feature, "Folder")->details[0]->children[0]->size +
                                       kBig + 9));
    }
    // Newest: the naive choice would remove folder A (older) and B's big.bin (older file).
    scan();
    KeepChoice c = chooseCopiesToRemove(*feature, KeepRule::Newest);
    EXPECT_EQ(c.keptForSafety, std::vector<std::string>{base + "/y/B/big.bin"});
    EXPECT_EQ(c.insideRemovedFolder, std::vector<std::string>{});
}

TEST(FileHash, DigestsAndEmptyOnFailure) {
    TempDir t;
    writeText(t / "abc", "abc");
    EXPECT_EQ(FileHash::md5HashOfFileAtPath(t / "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileHash::SHA512HashOfFileAtPath(t / "abc").size(), 128u);
    EXPECT_EQ(FileHash::md5HashOfFileAtPath(t / "absent"), "");
    EXPECT_EQ(FileHash::md5HashOfFileAtPath(t.path()), "");
    EXPECT_EQ(FileHash::md5HashOfFileAtPath(""), "");
}
