#include <gtest/gtest.h>

#include <map>

#include "platform/system/Volumes.h"
#include "scan/JunkScanners.h"
#include "scan/MediaJunkServices.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;
using platform::PlistValue;

namespace {
// Maps each detail's title to its size. A later detail with the same title overwrites an earlier
// one, so duplicates collapse to one entry.
std::map<std::string, int64_t> titles(const std::vector<DetailInfoPtr>& details) {
    std::map<std::string, int64_t> out;
    for (const auto& d : details) out[d->title] = d->size;
    return out;
}
}  // namespace

TEST(PhotoJunk, ImagesOfEveryLibraryByCaseSensitiveName) {
    FakeMachine m;
    std::string pics = m.home() + "/Pictures";
    // Both libraries get the same files, so every expected count and sum below is doubled.
    for (const char* lib : {"Photos Library.photoslibrary", "Old.photoslibrary"}) {
        std::string l = pics + "/" + lib;
        makeFile(l + "/resources/media/face/f1.png", 11);
        // Counted, although the name ends in .bak; only the upper-case name further down is left
        // out.
        makeFile(l + "/resources/media/master/2019/a.jpeg.bak", 13);
        makeFile(l + "/resources/media/master/2019/IMG.JPG", 999);  // upper case: not kept
        makeFile(l + "/resources/Version/v.jpg", 17);
        makeFile(l + "/resources/Version/.hidden.jpg", 5);  // hidden: skipped
        makeFile(l + "/resources/other/x.png", 1000);       // not one of the three
    }
    makeFile(pics + "/loose.jpg", 50);  // not in a library
    ModuleInfoPtr module;
    auto f = catalogFeature(
        m.layout(), 1,
        {catalogCategory(0, "Photo Caches", "PhotoCache", {catalogLocation("file://~/Pictures/")}),
         catalogCategory(1, "Ignored", "Clean", {catalogLocation("file://~/Pictures/")})},
        "pro", &module);
    auto scanner = junkScannerFor(*module, *f);
    ASSERT_TRUE(scanner);
    auto rec = runScan(*scanner, f);
    // The scanner reports nothing at all for category 1, not even an empty list.
    ASSERT_EQ(rec.results.count(1), 0u);  // no work for other categories
    const auto& details = rec.results.at(0).first;
    // Three kept files per library (f1.png, a.jpeg.bak, v.jpg) times two libraries gives 6.
    EXPECT_EQ(details.size(), 6u);
    int64_t sum = 0;
    for (const auto& d : details) {
        sum += d->size;
        EXPECT_EQ(d->url.path().find("IMG.JPG"), std::string::npos);
    }
    // 2 × (11 + 13 + 17) = 82 bytes.
    EXPECT_EQ(sum, 2 * (11 + 13 + 17));
    // Category 0 is reported done exactly once, carrying the same 82-byte total.
    EXPECT_EQ(rec.categoryDone, (std::vector<std::pair<int64_t, int64_t>>{{0, sum}}));
}

TEST(MailJunk, OnlyAttachmentsOfListedAccounts) {
    FakeMachine m;
    std::string store = m.home() + "/Library/Mail/V10";
    PlistValue info = PlistValue::dict();
    PlistValue accounts = PlistValue::array();
    // Accounts may be listed as a bare folder name, as a dict whose AccountPath starts with ~, or
    // as a relative path.
    accounts.append("IMAP-alice@example.com");
    PlistValue dict = PlistValue::dict();
    dict.set("AccountPath", "~/Library/Mail/V10/POP-bob");
    accounts.append(dict);
    // Climbs out of the store. No file is placed there, and the expected results hold only the two
    // listed accounts.
    accounts.append("../escape");
    info.set("Accounts", accounts);
    makeDir(store);
    // writeFile returns an empty string on success.
    ASSERT_EQ(info.writeFile(store + "/PersistenceInfo.plist"), "");
    makeFile(store + "/IMAP-alice@example.com/Data/Attachments/1/2/report.pdf", 700);
    makeFile(store + "/POP-bob/Data/Attachments/photo.jpg", 300);
    // Has an Attachments folder but is not in the list, so its 5000 bytes stay out despite being
    // the largest.
    makeFile(store + "/Stranger/Data/Attachments/not-listed.pdf", 5000);
    // Message files of a listed account are not attachments and are not counted.
    makeFile(store + "/IMAP-alice@example.com/Data/Messages/1.emlx", 80);
    makeFile(m.home() + "/Library/Mail Downloads/file.zip", 40);
    ModuleInfoPtr module;
    auto f =
        catalogFeature(m.layout(), 2,
                       {catalogCategory(0, "Attachments", "EmailAttachment",
                                        {catalogLocation("file://~/Library/Mail/V10/")}),
                        catalogCategory(1, "Downloads", "Clean",
                                        {catalogLocation("file://~/Library/Mail%20Downloads/")})},
                       "pro", &module);
    auto rec = runScan(*junkScannerFor(*module, *f), f);
    EXPECT_EQ(titles(rec.results.at(0).first),
              (std::map<std::string, int64_t>{{"report.pdf", 700}, {"photo.jpg", 300}}));
    EXPECT_EQ(titles(rec.results.at(1).first), (std::map<std::string, int64_t>{{"file.zip", 40}}));
}

TEST(MailJunk, MissingStoreListGivesNothing) {
    FakeMachine m;
    makeFile(m.home() + "/Library/Mail/V10/A/Data/Attachments/x", 10);
    // With no PersistenceInfo.plist, no account folders are found, so the existing Attachments
    // folder below is never scanned.
    EXPECT_TRUE(EmailJunkService::accountFolders(m.home() + "/Library/Mail/V10").empty());
    ModuleInfoPtr module;
    auto f = catalogFeature(m.layout(), 2,
                            {catalogCategory(0, "Attachments", "EmailAttachment",
                                             {catalogLocation("file://~/Library/Mail/V10/")})},
                            "pro", &module);
    auto rec = runScan(*junkScannerFor(*module, *f), f);
    EXPECT_TRUE(rec.results.at(0).first.empty());
}

TEST(MusicJunk, BackupsTitledByDisplayName) {
    FakeMachine m;
    std::string backups = m.home() + "/Library/Application Support/MobileSync/Backup";
    makeFile(backups + "/00008030-AAAA/Manifest.db", 4000);
    PlistValue named = PlistValue::dict();
    named.set("Display Name", "Alice's iPhone");
    ASSERT_EQ(named.writeFile(backups + "/00008030-AAAA/Info.plist"), "");
    // With no Info.plist, the backup is titled by its folder name.
    makeFile(backups + "/00008030-BBBB/Manifest.db", 1000);  // no Info.plist at all
    PlistValue unnamed = PlistValue::dict();
    unnamed.set("Product Type", "iPad8,1");
    makeFile(backups + "/00008030-CCCC/Manifest.db", 10);
    // This Info.plist has no Display Name, so the folder name is used here too.
    ASSERT_EQ(unnamed.writeFile(backups + "/00008030-CCCC/Info.plist"), "");
    ModuleInfoPtr module;
    auto f = catalogFeature(
        m.layout(), 4,
        {catalogCategory(
            0, "Backups", "Clean",
            {catalogLocation("file://~/Library/Application%20Support/MobileSync/Backup/")})},
        "pro", &module);
    auto rec = runScan(*junkScannerFor(*module, *f), f);
    auto t = titles(rec.results.at(0).first);
    EXPECT_EQ(t.count("Alice's iPhone"), 1u);
    EXPECT_EQ(t.count("00008030-BBBB"), 1u);
    EXPECT_EQ(t.count("00008030-CCCC"), 1u);
}

TEST(TrashJunk, VolumeTrashesJoinTheUsersTrash) {
    FakeMachine m;
    makeFile(m.home() + "/.Trash/old.doc", 123);
    auto volume = [&](const std::string& name, const std::string& type, bool removable,
                      bool unmountable) {
        platform::MountedVolume v;
        // Volume roots are placed under the fake machine through m.at, so their trash folders are
        // made by makeFile.
        v.path = m.at("/Volumes/" + name);
        v.name = name;
        v.type = type;
        v.removable = removable;
        v.unmountable = unmountable;
        v.writable = true;
        return v;
    };
    makeFile(m.at("/Volumes/STICK/.Trashes/501/photo.jpg"), 2000);
    makeFile(m.at("/Volumes/MacDisk/.Trashes/501/x"), 9);
    platform::setVolumeProvider([&](const platform::Layout&) {
        return std::vector<platform::MountedVolume>{
            volume("STICK", "exfat", true, true),
            volume("STICK", "exfat", true, true),  // listed twice
            volume("MacDisk", "hfs", true, true), volume("Internal", "apfs", false, false)};
    });
    ModuleInfoPtr module;
    auto f = catalogFeature(
        m.layout(), 5,
        {catalogCategory(0, "Trash", "Clean", {catalogLocation("file://~/.Trash/")})}, "pro",
        &module);
    auto rec = runScan(*junkScannerFor(*module, *f), f);
    platform::setVolumeProvider({});
    // Of the four listed volumes, only STICK is added as a category; MacDisk's trash file appears
    // nowhere in the results.
    ASSERT_EQ(f->categoryInfo.size(), 2u);
    const auto& added = *f->categoryInfo[1];
    EXPECT_EQ(added.title, "STICK");
    EXPECT_EQ(added.type, CategoryKind::OtherDiskTrashBins);
    EXPECT_EQ(added.finder, 1);
    // Added volume trash categories and their details start unticked, unlike the user's own trash.
    EXPECT_EQ(added.state, TickState::unticked);
    EXPECT_EQ(added.image, "SystemTrash");
    EXPECT_EQ(f->categoryURL[1].finder, 1);
    EXPECT_EQ(f->categoryURL[1].url[0].type, "Folder");
    EXPECT_EQ(titles(rec.results.at(0).first), (std::map<std::string, int64_t>{{"old.doc", 123}}));
    EXPECT_EQ(rec.results.at(1).first.size(), 1u);
    EXPECT_EQ(rec.results.at(1).first[0]->size, 2000);
    EXPECT_EQ(rec.results.at(1).first[0]->state, TickState::unticked);

    // A second scan of the same feature adds no second STICK category.
    TrashBinService::addVolumeTrashBins(*f, m.layout());
    EXPECT_EQ(f->categoryInfo.size(), 2u);
}

TEST(TrashJunk, LinuxLayoutUsesFreedesktopTrashFolders) {
    TempDir root;
    auto layout = platform::Layout::linux(root.path(), "alice");
    // rfind at position 0 is a prefix test: the volume trash name must begin with ".Trash-".
    EXPECT_EQ(layout.volumeTrashName().rfind(".Trash-", 0), 0u);
    EXPECT_EQ(layout.trash(), root.path() + "/home/alice/.local/share/Trash/files");
}

TEST(MailJunk, StoreListNestedPastTheLimitIsSkippedWithAReason) {
    FakeMachine m;
    std::string store = m.home() + "/Library/Mail/V10";
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Accounts</key>";
    // 60000 nested arrays, well-formed but far past the 512-level limit that the reader enforces.
    for (int i = 0; i < 60000; ++i) deep += "<array>";
    for (int i = 0; i < 60000; ++i) deep += "</array>";
    writeText(store + "/PersistenceInfo.plist", deep + "</dict></plist>");
    makeFile(store + "/A/Data/Attachments/x", 10);
    std::string problem;
    // accountFolders gives up with no folders and writes the reason, naming the file and the
    // limit, into problem.
    EXPECT_TRUE(EmailJunkService::accountFolders(store, &problem).empty());
    EXPECT_NE(problem.find("PersistenceInfo.plist: nested deeper than 512 levels"),
              std::string::npos)
        << problem;
    ModuleInfoPtr module;
    auto f = catalogFeature(m.layout(), 2,
                            {catalogCategory(0, "Attachments", "EmailAttachment",
                                             {catalogLocation("file://~/Library/Mail/V10/")}),
                             catalogCategory(1, "Downloads", "Clean",
                                             {catalogLocation("file://~/Library/Mail/V10/A/")})},
                            "pro", &module);
    auto rec = runScan(*junkScannerFor(*module, *f), f);
    EXPECT_TRUE(rec.results.at(0).first.empty());
    // Category 1 still gets its one file, although category 0's list could not be read.
    EXPECT_EQ(rec.results.at(1).first.size(), 1u);  // the scan went on past the bad list
}
