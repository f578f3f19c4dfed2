/*
 * Runs the junk scan and the one-click scan of the built program on a fake macOS machine filled by
 * fillMac, then checks the JSON sums, the text output, and the usage and catalog errors. fillMac
 * writes five files, but the totals the tests expect leave out the hidden 99-byte cache file: 2000
 * + 500 + 300 + 40 = 2840. The one-click test adds a Trash file and a photo library file and
 * checks the total each feature reports.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeMachine.h"

using namespace clarimond::test;

namespace {
// The bundled macOS catalog's system-junk locations, filled with known sizes.
void fillMac(const FakeMachine& m) {
    makeFile(m.home() + "/Library/Caches/com.app.one/blob", 2000);
    makeFile(m.home() + "/Library/Caches/com.app.two/blob", 500);
    // None of the expected totals below include these 99 bytes.
    makeFile(m.home() + "/Library/Caches/.hidden", 99);
    makeFile(m.home() + "/Library/Logs/app.log", 300);
    makeFile(m.at("/Library/Logs/system.log"), 40);
}
}  // namespace

TEST(JunkScanCli, JsonDescribesTheFeatureAndAddsUp) {
    FakeMachine m;
    fillMac(m);
    // Global options may come before or after the subcommand.
    for (auto args : {onMachine("macos", m.root(), {"junk", "scan", "--json"}),
                      std::vector<std::string>{"junk", "scan", "--json", "--layout", "macos",
                                               "--root", m.root(), "--user", "alice"}}) {
        auto r = runClarimond(args);
        ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
        auto j = nlohmann::json::parse(r.output);
        EXPECT_EQ(j["finder"], 0);
        // The total, 2840, leaves out the hidden file.
        EXPECT_EQ(j["total"], 2000 + 500 + 300 + 40);
        int64_t sum = 0;
        for (const auto& c : j["categories"]) {
            int64_t csum = 0;
            for (const auto& d : c["details"]) {
                csum += d["size"].get<int64_t>();
                for (const char* key :
                     {"findex", "title", "path", "kind", "state", "canModify", "date", "children"})
                    EXPECT_TRUE(d.contains(key)) << key;
            }
            // Each category's size must equal the sum of its details, and together the categories
            // must give the total.
            EXPECT_EQ(c["size"], csum) << c["title"];
            EXPECT_TRUE(c["type"].is_string());
            sum += csum;
        }
        EXPECT_EQ(sum, j["total"]);
    }
}

TEST(JunkScanCli, HumanOutputAndErrors) {
    FakeMachine m;
    fillMac(m);
    auto r = runClarimond(onMachine("macos", m.root(), {"junk", "scan"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("com.app.one"), std::string::npos);
    EXPECT_NE(r.output.find("Nothing was deleted"), std::string::npos);
    EXPECT_TRUE(exists(m.home() + "/Library/Caches/com.app.one/blob"));

    EXPECT_EQ(
        runClarimond(onMachine("macos", m.root(), {"junk", "scan", "--feature", "3"})).exitCode, 2);
    EXPECT_EQ(runClarimond({"junk", "scan", "--layout", "windows"}).exitCode, 2);
    EXPECT_EQ(runClarimond({"junk", "scan", "--bogus"}).exitCode, 2);

    // A catalog missing a key stops the program with a message naming the file and the key.
    TempDir bundle;
    // A minimal bundle whose feature catalog lacks the "type" key, so the run fails with 1 and its
    // message names both the file and the key.
    writeText(bundle / "Info.plist",
              "<plist version=\"1.0\"><dict><key>File "
              "Name</key><string>Clarimond</string></dict></plist>");
    writeText(bundle / "ClarimondFeature.plist",
              "<plist "
              "version=\"1.0\"><dict><key>M</key><dict><key>finder</key><integer>1</integer></"
              "dict></dict></plist>");
    auto b =
        runClarimond(onMachine("macos", m.root(), {"--bundle", bundle.path(), "junk", "scan"}));
    EXPECT_EQ(b.exitCode, 1);
    EXPECT_NE(b.errorOutput.find("ClarimondFeature.plist"), std::string::npos) << b.errorOutput;
    EXPECT_NE(b.errorOutput.find("\"type\""), std::string::npos) << b.errorOutput;
}

TEST(OneClickScanCli, EveryJunkFeatureInOneArray) {
    FakeMachine m;
    fillMac(m);
    makeFile(m.home() + "/.Trash/old.zip", 5000);
    makeFile(m.home() + "/Pictures/P.photoslibrary/resources/Version/v.jpg", 70);
    auto r = runClarimond(onMachine("macos", m.root(), {"scan", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    ASSERT_TRUE(j["features"].is_array());
    // 2840 from system junk, 70 from the photo library and 5000 from the Trash make 7910 bytes.
    EXPECT_EQ(j["total"], 2840 + 70 + 5000);
    EXPECT_EQ(j["stopped"], false);
    std::vector<int> finders;
    std::map<int, int64_t> totals;
    for (const auto& f : j["features"]) {
        finders.push_back(f["finder"]);
        totals[f["finder"]] = f["total"];
    }
    // The features come in this order, and 3, 6 and 7 are not among them.
    EXPECT_EQ(finders, (std::vector<int>{0, 1, 2, 4, 5, 8}));
    EXPECT_EQ(totals[0], 2840);
    EXPECT_EQ(totals[1], 70);
    EXPECT_EQ(totals[5], 5000);

    auto human = runClarimond(onMachine("macos", m.root(), {"scan"}));
    // 7910 bytes shows as 7.91 KB, so the text divides by 1000, not 1024.
    EXPECT_NE(human.output.find("Total: 7.91 KB could be cleaned"), std::string::npos)
        << human.output;
}
