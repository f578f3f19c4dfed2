// The similar-image finder over real pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/Services.h"
#include "finders/SimilarService.h"
#include "platform/run/Dispatch.h"
#include "platform/system/UserDefaults.h"
#include "scan/ScanningFramework.h"
#include "support/FakeMachine.h"
#include "support/Pictures.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Each call reloads the catalog, so every caller gets a feature with no results from an earlier
// run; null if the finder is absent.
FeatureInfoPtr similarFeature() {
    auto modules = ModuleInformation::getModule(std::string(CLARIMOND_SOURCE_DIR) +
                                                "/resources/ClarimondFeature.plist");
    return ModuleInformation::featureWithFinder(modules, kSimilarFeatureFinder);
}

// Paths of a category's details, in the order the engine stored them.
std::vector<std::string> paths(const CategoryInfo& c) {
    std::vector<std::string> out;
    for (const auto& d : c.details) out.push_back(d->url.path());
    return out;
}

// A photo, a half-size copy, a copy re-encoded at quality 60, an unrelated photo, two copies of
// one PNG, an unreadable "JPEG", and pictures the filter or the walk leaves out.
struct Album {
    // Seven files pass the picture filter: both photo JPEGs, photo-q60.jpg, other.jpg, both PNGs
    // and broken.jpg. The thumbnail is dropped by name, the hidden folder by the walk, and
    // photo.gif by its extension, since the filter test below rejects ".gif".
    explicit Album(const std::string& dir) : dir(dir) {
        makeDir(dir + "/trip");
        makeDir(dir + "/.hidden");
        const auto photo = scene(800, 600, 11);
        writeJpeg(dir + "/trip/photo.jpg", photo);
        writeJpeg(dir + "/trip/photo small.JPEG", halfSize(photo));
        writeJpeg(dir + "/photo-q60.jpg", photo, {.quality = 60});
        writeJpeg(dir + "/other.jpg", scene(800, 600, 12));
        writePng(dir + "/trip/logo.png", scene(200, 100, 13));
        std::filesystem::copy_file(dir + "/trip/logo.png", dir + "/logo copy.png");
        writeText(dir + "/broken.jpg", "not a picture");
        writeJpeg(dir + "/photo_thumb_.jpg", photo);  // thumbnails are left out
        writeJpeg(dir + "/.hidden/photo.jpg", photo);
        writeJpeg(dir + "/photo.gif", photo);  // accepted by name only
    }
    std::string dir;
};

}  // namespace

TEST(SimilarService, PictureFilterUsesCaseSensitiveSubstrings) {
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"IMG_1.jpg", true},     {"IMG_1.JPG", true},
        {"scan.JPEG", true},     {"scan.jpeg", true},
        {"a.png", true},         {"a.PNG", true},
        {"photo.jpg.txt", true}, {"IMG_1_thumb_.jpg", false},
        {"x_mini_.png", false},  {"IMG_1.gif", false},
        {"a.Jpg", false},        {"jpg", false},
    };
    // Acceptance is by case-sensitive substring: ".jpg", ".JPG", ".jpeg", ".JPEG", ".png" and
    // ".PNG" anywhere in the name pass (so "photo.jpg.txt" does), "_thumb_" or "_mini_" reject,
    // and "a.Jpg" or a bare "jpg" fail.
    for (const auto& c : cases) EXPECT_EQ(isAcceptedPicture(c.name), c.accepted) << c.name;
}

TEST(SimilarService, LevelStartsAtFiveAndTextThatIsNoNumberGivesThree) {
    EXPECT_EQ(similarityLevel(), 5);
    struct Case {
        const char* text;
        int64_t level;
    } cases[] = {{"5", 5}, {"10", 10}, {"0", 0},  {" 7 ", 7},
                 {"", 3},  {"abc", 3}, {"4x", 3}, {"-1", 3}};
    // Surrounding spaces are trimmed; empty text, letters, trailing junk and negative numbers all
    // fall back to 3.
    for (const auto& c : cases) EXPECT_EQ(similarityLevelFromText(c.text), c.level) << c.text;

    FakeMachine m;
    auto& defaults = platform::UserDefaults::standard();
    // An absent key loads as 5, a stored integer loads as itself, and a stored string that is no
    // number loads as 3.
    EXPECT_EQ(loadSimilarityLevel(), 5);  // nothing stored
    ASSERT_EQ(defaults.set(kSimilarityLevelKey, platform::PlistValue(int64_t{8})), "");
    EXPECT_EQ(loadSimilarityLevel(), 8);
    ASSERT_EQ(defaults.set(kSimilarityLevelKey, platform::PlistValue(std::string("lots"))), "");
    EXPECT_EQ(loadSimilarityLevel(), 3);
    // Removing the key and setting 5 puts the level back where the first assertion of this test
    // expects it.
    defaults.remove(kSimilarityLevelKey);
    setSimilarityLevel(5);
}

TEST(SimilarService, GroupsRescaledAndReencodedCopiesAndLeavesOthersAlone) {
    FakeMachine m;
    Album album(m.root() + "/album");
    auto feature = similarFeature();
    ASSERT_TRUE(feature);
    std::atomic<int> entries{0};
    SimilarRequest r;
    r.feature = feature;
    r.roots = {album.dir};
    r.level = 5;
    // The scan reports each top-level entry of the root once, always with the pair (-1, 0).
    r.entryDone = [&](int64_t a, int64_t b) {
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(int64_t{-1}, int64_t{0}));
        ++entries;
    };
    auto done = SimilarService::run(r);
    auto& out = done.results;
    EXPECT_FALSE(done.stopped);
    // Top-level entries: trip, photo-q60.jpg, other.jpg, logo copy.png, broken.jpg,
    // photo_thumb_.jpg, photo.gif (the hidden folder is skipped).
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(out.pictures, 7);
    // Only six of the seven pictures hash, because broken.jpg holds text and cannot be decoded; it
    // comes back as the single notDecoded problem.
    EXPECT_EQ(out.hashed, 6);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0].kind, platform::Problem::Kind::notDecoded);
    EXPECT_EQ(out.problems[0].path, album.dir + "/broken.jpg");

    const auto& cats = feature->categoryInfo;
    ASSERT_EQ(cats.size(), 2u);
    // In the order of the group map: by each group's first path.
    EXPECT_EQ(cats[0]->title, "logo copy");
    // Within a group, paths are sorted too: "/logo copy.png" precedes "/trip/logo.png" because 'l'
    // < 't'.
    EXPECT_EQ(paths(*cats[0]), (std::vector<std::string>{album.dir + "/logo copy.png",
                                                         album.dir + "/trip/logo.png"}));
    EXPECT_EQ(cats[1]->title, "photo-q60");
    EXPECT_EQ(paths(*cats[1]), (std::vector<std::string>{album.dir + "/photo-q60.jpg",
                                                         album.dir + "/trip/photo small.JPEG",
                                                         album.dir + "/trip/photo.jpg"}));
    int64_t total = 0;
    // Each category's finder is its position, and each detail's findex is its position in the
    // category; sizes match the files on disk, a category's size sums its details, and out.total
    // sums the categories.
    for (size_t i = 0; i < cats.size(); ++i) {
        const auto& c = *cats[i];
        EXPECT_EQ(c.finder, static_cast<int64_t>(i));
        EXPECT_EQ(c.type, CategoryKind::Similar);
        EXPECT_EQ(c.state, TickState::unticked);
        int64_t size = 0;
        for (size_t k = 0; k < c.details.size(); ++k) {
            EXPECT_EQ(c.details[k]->findex, static_cast<int64_t>(k));
            EXPECT_EQ(c.details[k]->size,
                      static_cast<int64_t>(std::filesystem::file_size(c.details[k]->url.path())));
            size += c.details[k]->size;
        }
        EXPECT_EQ(c.size, size);
        total += size;
    }
    EXPECT_EQ(out.total, total);
    ASSERT_EQ(feature->categoryURL.size(), 2u);
    EXPECT_EQ(feature->categoryURL[1].finder, 1);
    // The half-size copy is recorded at its decoded width: 800 / 2 = 400.
    EXPECT_EQ(out.dimensions.at(album.dir + "/trip/photo small.JPEG").width, 400);
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);

    // Level 0: only identical hashes, so the copies of the PNG; the block index and the tree
    // agree on the same pictures.
    for (auto index : {SimilarIndex::Blocks, SimilarIndex::BKTree}) {
        r.level = 0;
        r.index = index;
        r.entryDone = nullptr;
        out = SimilarService::run(r).results;
        // At level 0 only the byte-for-byte PNG copies share a hash, so no group key may contain
        // "/photo", whichever index groups them.
        ASSERT_GE(feature->categoryInfo.size(), 1u);
        EXPECT_EQ(feature->categoryInfo[0]->title, "logo copy");
        for (const auto& [key, members] : out.groups)
            EXPECT_EQ(key.find("/photo"), std::string::npos) << "photo variants at level 0";
    }
}

TEST(SimilarService, VariantsScanPicturesOrDesktopAndTheFrameworkRunsOurEngine) {
    FakeMachine m;
    const auto photo = scene(400, 300, 21);
    for (const char* folder : {"/Pictures", "/Desktop"}) {
        makeDir(m.home() + folder);
        writeJpeg(m.home() + folder + "/a.jpg", photo);
        writeJpeg(m.home() + folder + "/b.jpg", photo);
    }
    writeJpeg(m.home() + "/Pictures/c.jpg", photo);
    // "pro" and "regular" name the two variants; any other text, such as "lite", yields none.
    EXPECT_EQ(similarVariantOf("pro"), SimilarVariant::Pro);
    EXPECT_EQ(similarVariantOf("regular"), SimilarVariant::Regular);
    EXPECT_FALSE(similarVariantOf("lite"));

    auto feature = similarFeature();
    for (auto [variant, count] :
         {std::pair{SimilarVariant::Pro, 3u}, {SimilarVariant::Regular, 2u}}) {
        // With no roots given, the variant picks the folder: Pro finds the three copies in
        // Pictures and Regular the two in Desktop, each as a single group.
        SimilarRequest r;
        r.feature = feature;
        r.variant = variant;
        SimilarService::run(r);
        ASSERT_EQ(feature->categoryInfo.size(), 1u);
        EXPECT_EQ(feature->categoryInfo[0]->details.size(), count);
    }

    // The second generation's call site: scan paths and thresholdValue are the engine's.
    app::registerServices();
    auto queue = platform::SerialQueue::create("ui");
    std::atomic<int> done{0};
    int64_t total = -1;
    std::vector<int64_t> singles;
    FrameworkCallbacks cb;
    // singleDone receives the index of each finished category; with one group, only index 0
    // arrives.
    cb.singleDone = [&](int64_t i, int64_t) { singles.push_back(i); };
    cb.done = [&](const FeatureInfoPtr&, int64_t t) {
        total = t;
        ++done;
        platform::MainQueue::shared().async([] {});  // done comes on the dispatch queue: wake
    };
    // The status is set to running the way a screen would before calling in; the scan must move it
    // to finished.
    Service::setScanStatus(feature->finder, kScanRunning);
    SimilarScanService::scanSimilar({m.home() + "/Desktop"}, feature, "pro", 5, cb, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 1; }));
    ASSERT_EQ(feature->categoryInfo.size(), 1u);
    // The framework's total equals the size of the one group found on Desktop.
    EXPECT_EQ(total, feature->categoryInfo[0]->size);
    EXPECT_EQ(singles, std::vector<int64_t>{0});
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);
}

TEST(SimilarService, StopThroughTheStatusTableStillCompletes) {
    FakeMachine m;
    makeDir(m.root() + "/p");
    const auto photo = scene(400, 300, 31);
    for (int i = 0; i < 6; ++i) writeJpeg(m.root() + "/p/" + std::to_string(i) + ".jpg", photo);
    auto feature = similarFeature();
    SimilarRequest r;
    r.feature = feature;
    r.roots = {m.root() + "/p"};
    r.progress = [feature](const SimilarProgress& p) {
        // Stopping at the first report of the Hashing phase leaves some of the six pictures
        // unhashed, yet the run returns and the status reads finished.
        if (p.phase == "Hashing") SuperScanService::stopScan(feature);
    };
    auto out = SimilarService::run(r);
    EXPECT_TRUE(out.stopped);
    EXPECT_LT(out.results.hashed, 6);
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanFinished);
}

TEST(SimilarService, KeepRulesTickAllButOnePicturePerGroup) {
    FakeMachine m;
    const std::string dir = m.root() + "/k";
    makeDir(dir);
    const auto photo = scene(800, 600, 41);
    writeJpeg(dir + "/a-small.jpg", halfSize(photo));
    writeJpeg(dir + "/b-large.jpg", photo, {.quality = 70});
    writeJpeg(dir + "/c-same-size.jpg", photo, {.quality = 95});  // more bytes, same pixels
    // Setting a-small's modification time an hour ahead makes it the newest file, although it has
    // the fewest pixels.
    std::filesystem::last_write_time(
        dir + "/a-small.jpg",
        std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    struct Case {
        SimilarKeepRule rule;
        bool allMembers;
        const char* kept;  // empty: none
    } cases[] = {
        {SimilarKeepRule::Largest, false, "c-same-size.jpg"},
        {SimilarKeepRule::Newest, false, "a-small.jpg"},
        {SimilarKeepRule::First, false, "a-small.jpg"},
        {SimilarKeepRule::Largest, true, ""},
    };
    // Each case starts from a freshly loaded feature and rescans, so no ticks carry over from the
    // previous rule.
    for (const auto& c : cases) {
        auto feature = similarFeature();
        SimilarRequest r;
        r.feature = feature;
        r.roots = {dir};
        auto out = SimilarService::run(r).results;
        ASSERT_EQ(feature->categoryInfo.size(), 1u);
        // Largest keeps c, which has b's pixels but more bytes; First keeps a, whose path sorts
        // first; with allMembers set, all three are ticked and none is kept.
        auto [ticked, bytes] =
            chooseSimilarToRemove(*feature, c.rule, out.dimensions, c.allMembers);
        std::string kept;
        int64_t keptBytes = 0;
        for (const auto& d : feature->categoryInfo[0]->details)
            if (d->state == TickState::unticked) {
                kept = d->url.lastPathComponent();
                keptBytes = d->size;
            }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ticked, c.allMembers ? 3 : 2);
        // The bytes reported are the group's size less the kept file's size, which is 0 when
        // nothing is kept; a partly ticked group shows partlyTicked.
        EXPECT_EQ(bytes, feature->categoryInfo[0]->size - keptBytes);
        EXPECT_EQ(feature->categoryInfo[0]->state,
                  c.allMembers ? TickState::ticked : TickState::partlyTicked);
    }
}
