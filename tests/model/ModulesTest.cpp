/*
 * Checks the catalog model: kind lookups from type strings, expansion of file URLs against a
 * layout's root and home, and parsing of catalog plists into modules, features and categories
 * sorted by finder. The builders below produce dictionaries with every key the parser requires, so
 * each malformed case removes or retypes exactly one key. Parse errors must name both the file and
 * the offending key, and the shipped resources must load for both the macOS and Linux layouts. The
 * older AppModuleService format is checked alongside, as is a catalog nested far past the parser's
 * depth limit.
 */
#include <gtest/gtest.h>

#include "model/Modules.h"
#include "support/TempDir.h"

using namespace clarimond;
using platform::Layout;
using platform::PlistValue;

namespace {

// An enabled Folder location for the given file URL, in the shape that categories list under urls.
PlistValue location(const std::string& url) {
    PlistValue l = PlistValue::dict();
    l.set("status", 1);
    l.set("url", url);
    l.set("type", "Folder");
    return l;
}

// The title is derived from the finder, so finder 3 gives "cat3". The urls key is set only when
// locations are given, so a category without locations has no urls key at all.
PlistValue category(int finder, const std::string& type, PlistValue::Array urls = {}) {
    PlistValue c = PlistValue::dict();
    c.set("finder", finder);
    c.set("status", 1);
    c.set("title", "cat" + std::to_string(finder));
    c.set("image", "img");
    c.set("description", "d");
    c.set("type", type);
    if (!urls.empty()) c.set("urls", PlistValue(urls));
    return c;
}

// A null cats leaves the category key out entirely rather than setting an empty array, and type is
// set only when given; this lets the parser's handling of both absent keys be tested.
PlistValue feature(int finder, std::optional<PlistValue::Array> cats, const char* type = nullptr) {
    PlistValue f = PlistValue::dict();
    f.set("finder", finder);
    f.set("status", 1);
    f.set("image", "i");
    f.set("title", "f" + std::to_string(finder));
    f.set("description", "d");
    if (cats) f.set("category", PlistValue(*cats));
    if (type) f.set("type", type);
    return f;
}

// Features are stored under the key "module", and the title is "m" plus the finder, which lets the
// sorting test tell modules apart.
PlistValue module(int finder, const std::string& type, PlistValue::Array features) {
    PlistValue m = PlistValue::dict();
    m.set("finder", finder);
    m.set("type", type);
    m.set("title", "m" + std::to_string(finder));
    m.set("image", "i");
    m.set("description", "d");
    m.set("version", "pro");
    m.set("module", PlistValue(features));
    return m;
}

}  // namespace

// Unknown module type strings fall back to Status, and an empty feature type falls back to Clean.
TEST(Modules, KindMappingsTable) {
    EXPECT_EQ(Modules::moduleKind("Cleaner"), ModuleKind::SizeAndCapacity);
    EXPECT_EQ(Modules::moduleKind("ToolKit"), ModuleKind::Feature);
    EXPECT_EQ(Modules::moduleKind("Status"), ModuleKind::Status);
    EXPECT_EQ(Modules::moduleKind("whatever"), ModuleKind::Status);
    EXPECT_EQ(Modules::featureKind("Duplicate"), FeatureKind::Duplicate);
    EXPECT_EQ(Modules::featureKind(""), FeatureKind::Clean);
    EXPECT_EQ(Modules::categoryKind("LargeAndOldFilesOldThan30Days"),
              CategoryKind::LargeAndOldFilesOldThan30Days);
    EXPECT_EQ(Modules::categoryKind("systemcache"), CategoryKind::Clean);  // case-sensitive
    EXPECT_EQ(Modules::categoryKind("OtherDiskTrashBins"),
              CategoryKind::Clean);  // never from the catalog
}

TEST(Modules, HomePrefixAndRoot) {
    Layout mac = Layout::macOS("/", "alice");
    EXPECT_EQ(Modules::expandLocation("file://~/Library/Caches/", mac).path(),
              "/Users/alice/Library/Caches");
    EXPECT_EQ(Modules::expandLocation("file:///Library/a~/b/", mac).path(), "/Library/a~/b");
    EXPECT_EQ(Modules::expandLocation("not a url", mac).path(), "");
    Layout rooted = Layout::macOS("/tmp/my root", "alice");
    EXPECT_EQ(Modules::expandLocation("file://~/Library/Caches/", rooted).path(),
              "/tmp/my root/Users/alice/Library/Caches");
    EXPECT_EQ(Modules::expandLocation("file:///Library/Logs/", rooted).path(),
              "/tmp/my root/Library/Logs");
}

// "second" is inserted before "first", yet the modules come out in finder order (1, then 2).
// Categories are sorted the same way, so finder 1 ("Nonsense", mapped to Clean) comes before
// finder 3 (SystemCache).
TEST(Modules, ParsesSortsAndDefaults) {
    PlistValue catalog = PlistValue::dict();
    catalog.set("second", module(2, "ToolKit", {feature(0, std::nullopt)}));
    catalog.set(
        "first",
        module(1, "Cleaner",
               {feature(0, PlistValue::Array{category(3, "SystemCache", {location("file://~/a/")}),
                                             category(1, "Nonsense")}),
                feature(1, std::nullopt, "Similar")}));
    auto r = Modules::parse(catalog, "test.plist", Layout::macOS("/", "alice"));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.modules.size(), 2u);
    EXPECT_EQ(r.modules[0]->title, "m1");
    EXPECT_EQ(r.modules[0]->typeID, "Cleaner");
    const auto& f0 = *r.modules[0]->featureInfo[0];
    ASSERT_EQ(f0.categoryInfo.size(), 2u);
    EXPECT_EQ(f0.categoryInfo[0]->finder, 1);
    EXPECT_EQ(f0.categoryInfo[0]->type, CategoryKind::Clean);
    EXPECT_EQ(f0.categoryInfo[1]->type, CategoryKind::SystemCache);
    EXPECT_EQ(f0.categoryURL[1].url[0].url.path(), "/Users/alice/a");
    EXPECT_EQ(f0.categoryURL[1].icon, "img");
    EXPECT_EQ(f0.kind, FeatureKind::Clean);
    const auto& f1 = *r.modules[0]->featureInfo[1];
    EXPECT_EQ(f1.kind, FeatureKind::Similar);
    EXPECT_TRUE(f1.categoryInfo.empty());
    EXPECT_TRUE(f1.categoryURL.empty());
}

// Each case breaks one key: the title is removed from the module, the type is removed from a
// nested category, and the finder is given as a string where an integer is expected. The error
// must contain both the file name and the quoted key.
TEST(Modules, MalformedCatalogNamesFileAndKey) {
    PlistValue noTitle = module(1, "Cleaner", {feature(0, std::nullopt)});
    noTitle.remove("title");
    PlistValue badCat = module(1, "Cleaner", {feature(0, PlistValue::Array{category(0, "Clean")})});
    // Goes through module, feature and category arrays, so the missing key sits two levels below
    // the module.
    badCat.get("module")->asArray()->at(0).get("category")->asArray()->at(0).remove("type");
    PlistValue wrongType = module(1, "Cleaner", {});
    wrongType.set("finder", "one");
    struct Case {
        PlistValue module;
        std::string key;
    } cases[] = {{noTitle, "\"title\""}, {badCat, "\"type\""}, {wrongType, "\"finder\""}};
    for (const auto& c : cases) {
        PlistValue catalog = PlistValue::dict();
        catalog.set("m", c.module);
        auto r = Modules::parse(catalog, "Broken.plist", Layout::macOS("/", "alice"));
        EXPECT_NE(r.error.find("Broken.plist"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.key), std::string::npos) << r.error;
    }
}

// Loads the real catalogs from the source tree for both layouts. The finder 1 module must map to
// SizeAndCapacity and have feature 7, whose category titles must match the shipped list exactly
// and in order.
TEST(Modules, ShippedCatalogsLoadForBothLayouts) {
    platform::Bundle bundle(CLARIMOND_SOURCE_DIR "/resources");
    for (const Layout& layout : {Layout::macOS("/", "alice"), Layout::linux("/", "alice")}) {
        auto r = Modules::load(bundle, layout);
        ASSERT_EQ(r.error, "") << layout.kindName();
        auto cleaner = Modules::moduleWithFinder(r.modules, 1);
        ASSERT_TRUE(cleaner);
        EXPECT_EQ(cleaner->kind, ModuleKind::SizeAndCapacity);
        auto dup = Modules::featureWithFinder(*cleaner, 7);
        ASSERT_TRUE(dup) << layout.kindName();
        std::vector<std::string> titles;
        for (const auto& c : dup->categoryInfo) titles.push_back(c->title);
        EXPECT_EQ(titles, (std::vector<std::string>{"All", "Medias", "Picutre", "Document", "Other",
                                                    "File", "Folder"}));
        // The older format must load from the same bundle, and the totals for modules 1 and 9 are
        // expected to be 0 right after loading.
        auto older = AppModuleService::load(bundle, layout);
        EXPECT_EQ(older.error, "");
        EXPECT_EQ(AppModuleService::totalSize(older.modules, 1), 0);
        EXPECT_EQ(AppModuleService::totalSize(older.modules, 9), 0);
    }
    // Only the macOS catalog must provide all cleaner features 0 through 7. The block runs only
    // when that load succeeded, which the loop above has already asserted.
    if (auto mac = Modules::load(bundle, Layout::macOS("/", "alice")); mac.error.empty()) {
        auto cleaner = Modules::moduleWithFinder(mac.modules, 1);
        for (int finder : {0, 1, 2, 3, 4, 5, 6, 7})
            EXPECT_TRUE(Modules::featureWithFinder(*cleaner, finder)) << finder;
    }
}

// In the older format, urls may be bare strings or location dictionaries. A category with no type
// is expected to default to Folder, and totalSize for module 0 adds the two category sizes, 40 + 2
// = 42.
TEST(AppModuleService, PlainLocationsAndTotals) {
    PlistValue cat = PlistValue::dict();
    cat.set("title", "t");
    cat.set("image", "i");
    cat.set("description", "d");
    cat.set("state", 1);
    cat.set("size", 40);
    cat.set("urls", PlistValue(PlistValue::Array{"file://~/x/", location("file:///y/")}));
    PlistValue m = PlistValue::dict();
    for (const char* k : {"title", "image", "tab", "description"}) m.set(k, "v");
    m.set("features", PlistValue::array());
    PlistValue cat2 = cat;
    cat2.set("size", 2);
    m.set("categories", PlistValue(PlistValue::Array{cat, cat2}));
    auto r = AppModuleService::parse(PlistValue(PlistValue::Array{m}), "M.plist",
                                     Layout::macOS("/", "bob"));
    ASSERT_EQ(r.error, "");
    const auto& c = r.modules[0].categories->at(0);
    EXPECT_EQ(c.type, "Folder");
    EXPECT_EQ(c.urls[0].url(), "file:///Users/bob/x/");
    EXPECT_EQ(c.urls[0].type, "Folder");
    EXPECT_EQ(AppModuleService::totalSize(r.modules, 0), 42);
}

// Copies the shipped Info.plist into a temporary bundle, then writes the same deep document under
// both catalog names for each layout's suffix. Both loaders must report the depth limit, and
// Modules must return no modules.
TEST(Modules, CatalogNestedPastTheLimitIsAnErrorNotACrash) {
    test::TempDir dir;
    test::writeText(
        dir / "Info.plist",
        platform::PlistValue::readFile(CLARIMOND_SOURCE_DIR "/resources/Info.plist")->toXML());
    // The 60000 nested dicts put the innermost value far beyond the 512 levels that the expected
    // error names.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>m</key>";
    for (int i = 0; i < 60000; ++i) deep += "<dict><key>k</key>";
    deep += "<true/>";
    for (int i = 0; i < 60000; ++i) deep += "</dict>";
    deep += "</dict></plist>";
    for (const Layout& layout : {Layout::macOS("/", "alice"), Layout::linux("/", "alice")}) {
        test::writeText(dir / ("ClarimondFeature" + layout.catalogSuffix() + ".plist"), deep);
        test::writeText(dir / ("ClarimondModules" + layout.catalogSuffix() + ".plist"), deep);
        platform::Bundle bundle(dir.path());
        auto r = Modules::load(bundle, layout);
        EXPECT_NE(r.error.find("nested deeper than 512 levels"), std::string::npos) << r.error;
        EXPECT_TRUE(r.modules.empty());
        auto older = AppModuleService::load(bundle, layout);
        EXPECT_NE(older.error.find("nested deeper than 512 levels"), std::string::npos)
            << older.error;
    }
}
