// A clean removes what the user ticked and nothing else: links inside or around scan
// locations, overlapping locations of two categories and the Trash's records.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond::test;

namespace {

// The expected outcome of one case: the clean's arguments, the paths that must disappear and those
// that must remain, plus counts from the JSON report that can be skipped.
struct Fixture {
    std::vector<std::string> args;  // after the layout options
    std::vector<std::string> gone;  // removed by the clean
    std::vector<std::string> kept;  // still there afterwards
    int64_t removed = -1;           // the report's count (-1: not checked)
    int64_t freed = -1;
};

// One parameterized case holds its test name, the layout passed to the program, and a setup that
// fills the temporary root and returns the expectations.
struct Case {
    const char* name;
    const char* layout;
    std::function<Fixture(const std::string& root, const std::string& home)> setup;
};

const Case kCases[] = {
    {"LinkInsidePhotoLibraryIsNotFollowed", "macos",
     [](const std::string& root, const std::string& home) {
         // The first library's resources folder is a link to a folder outside the home. The
         // portrait behind that link must survive, while the real library's 300-byte file is
         // removed, giving 1 item and 300 bytes.
         std::string outside = root + "/Elsewhere/resources";
         makeFile(outside + "/media/face/portrait.jpg", 500);
         makeLink(outside, home + "/Pictures/Photos Library.photoslibrary/resources");
         std::string real = home + "/Pictures/Real.photoslibrary/resources/media/face/f.jpg";
         makeFile(real, 300);
         return Fixture{{"junk", "clean", "--feature", "1", "--yes", "--json"},
                        {real},
                        {outside + "/media/face/portrait.jpg"},
                        1,
                        300};
     }},
    {"OnlyTheTickedOfTwoOverlappingCategories", "macos",
     [](const std::string&, const std::string& home) {
         // The crash report lies inside the log folder, so categories 1 and 3 overlap. Ticking
         // only 1 takes app.log (6 bytes) and leaves the crash report.
         std::string log = makeFile(home + "/Library/Logs/app.log", 6);
         std::string crash = makeFile(home + "/Library/Logs/DiagnosticReports/a.crash", 10);
         return Fixture{
             {"junk", "clean", "--category", "1", "--yes", "--json"}, {log}, {crash}, 1, 6};
     }},
    {"BothOverlappingCategoriesCountEachFileOnce", "macos",
     [](const std::string&, const std::string& home) {
         std::string log = makeFile(home + "/Library/Logs/app.log", 6);
         std::string crash = makeFile(home + "/Library/Logs/DiagnosticReports/a.crash", 10);
         // With both categories ticked, each file is removed once: 2 items and 6 + 10 = 16 bytes,
         // not counted twice. The DiagnosticReports folder itself stays.
         return Fixture{{"junk", "clean", "--category", "1", "--category", "3", "--yes", "--json"},
                        {log, crash},
                        {home + "/Library/Logs/DiagnosticReports"},
                        2,
                        16};
     }},
    {"LocationThatIsALinkIsEmptiedNotUnlinked", "macos",
     [](const std::string& root, const std::string& home) {
         std::string target = root + "/OtherDisk/cache";
         std::string blob = makeFile(target + "/com.app/blob", 700);
         makeDir(home + "/Library");
         // Caches is a link to a folder on another disk. The clean empties the target, removing
         // the blob and its com.app folder, but keeps both the link and the target folder.
         makeLink(target, home + "/Library/Caches");
         return Fixture{{"junk", "clean", "--category", "0", "--yes", "--json"},
                        {blob, target + "/com.app"},
                        {home + "/Library/Caches", target},
                        1,
                        700};
     }},
    {"TrashEntriesTakeTheirRecords", "linux",
     [](const std::string&, const std::string& home) {
         std::string trash = home + "/.local/share/Trash";
         // The Trash holds a 40-byte file entry and a folder entry holding 60 bytes. Each entry
         // takes its matching .trashinfo record with it, so 2 are removed and 100 bytes freed. A
         // record with no entry and both Trash folders stay.
         std::string file = makeFile(trash + "/files/old.txt", 40);
         std::string folder = makeFile(trash + "/files/dir/inner", 60);
         std::string info1 = writeText(trash + "/info/old.txt.trashinfo", "[Trash Info]\n");
         std::string info2 = writeText(trash + "/info/dir.trashinfo", "[Trash Info]\n");
         std::string other = writeText(trash + "/info/kept.trashinfo", "[Trash Info]\n");
         return Fixture{{"junk", "clean", "--feature", "5", "--yes", "--json"},
                        {file, folder, info1, info2},
                        {other, trash + "/files", trash + "/info"},
                        2,
                        100};
     }},
};

class JunkSafetyCli : public ::testing::TestWithParam<Case> {};

TEST_P(JunkSafetyCli, RemovesWhatWasTickedAndNothingElse) {
    const Case& c = GetParam();
    TempDir root;
    // Only two layouts are used here; anything but macos gets a Linux-style home.
    bool mac = std::string(c.layout) == "macos";
    std::string home = root.path() + (mac ? "/Users/alice" : "/home/alice");
    // The home exists before setup runs, so every case has one even when it writes nothing
    // directly under it.
    makeDir(home);
    Fixture s = c.setup(root.path(), home);
    auto r = runClarimond(onMachine(c.layout, root.path(), s.args));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    for (const auto& p : s.gone) EXPECT_FALSE(exists(p)) << p;
    for (const auto& p : s.kept) EXPECT_TRUE(exists(p)) << p;
    // A count of -1 in the fixture skips that check.
    if (s.removed >= 0) {
        EXPECT_EQ(j["removed"], s.removed) << r.output;
    }
    if (s.freed >= 0) {
        EXPECT_EQ(j["freed"], s.freed) << r.output;
    }
    // leftBehind is checked in every case, whatever counts the fixture gives.
    EXPECT_TRUE(j["leftBehind"].empty()) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, JunkSafetyCli, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A file name that is not UTF-8 (byte 0xFF, and a "%") never stops the JSON output: the
// texts carry U+FFFD and the object carries the exact bytes as pathBytes.
TEST(JsonNames, InvalidUtf8NamesAreReplacedAndKeptExactly) {
    TempDir root;
    std::string caches = root.path() + "/Users/alice/Library/Caches";
    // The name mixes a byte that is not UTF-8 with a percent sign, which pathBytes must itself
    // escape.
    std::string odd = makeFile(caches + "/bad\xff%name", 12);
    auto r = runClarimond(onMachine("macos", root.path(), {"junk", "scan", "--json", "--all"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    std::string dumped = nlohmann::json::parse(r.output).dump();
    // The dumped text must show three forms: the name with the replacement character, a pathBytes
    // string, and the exact bytes with 0xFF written as %FF and % as %25.
    EXPECT_NE(dumped.find("bad\xef\xbf\xbd%name"), std::string::npos);
    EXPECT_NE(dumped.find("\"pathBytes\":\""), std::string::npos);
    EXPECT_NE(dumped.find("bad%FF%25name"), std::string::npos);
    // The clean removes it and still reports.
    auto c = runClarimond(
        onMachine("macos", root.path(), {"junk", "clean", "--category", "0", "--yes", "--json"}));
    ASSERT_EQ(c.exitCode, 0) << c.errorOutput;
    // Category 0 holds only the odd file, so exactly one item is removed.
    EXPECT_EQ(nlohmann::json::parse(c.output)["removed"], 1);
    EXPECT_FALSE(exists(odd));
}

}  // namespace
