/*
 * Exercises the hide store end to end on a real temporary disk. The fixture lays out a home folder
 * under the temporary folder and derives the support folder, store, temporary and lock paths from
 * it. It opens HideModel objects with a kind and a passcode: hide moves an encrypted copy into the
 * support folder, while encrypt rewrites the file in place. Each model must be created, and
 * usually loaded, before use, and several models on the same paths stand for separate processes.
 * Tests read the store by decrypting it with RNCryptor, inject failures and simulated deaths
 * through faultHook, and give protect, restore and recover hostile names, paths and damaged bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "filetools/HideModel.h"
#include "platform/formats/crypto/CipherFile.h"
#include "platform/formats/crypto/RNCryptor.h"
#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

using namespace clarimond;
using platform::FileURL;
using platform::PlistValue;
using platform::RNCryptor;
using Kind = HideService::HideKind;
namespace fs = std::filesystem;

namespace {

// The passcode used by open and also by storeContents to decrypt the store.
const std::string kPasscode = "4321";

std::string readText(const std::string& path) {
    // An unreadable or missing file reads as <missing>, so a comparison with expected bytes fails
    // instead of matching an empty file.
    return platform::readWholeFile(path).value_or("<missing>");
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself rather than its target; only the permission bits are kept, and
    // 0 means the path could not be examined.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Bytes with every value, so a text-mode mistake would show.
std::string sampleBytes(size_t size, int seed) {
    // Since 31 is odd, every run of 256 consecutive bytes takes every value from 0 to 255. For
    // example, with seed 1, byte 0 is 1, byte 1 is 32 and byte 8 is 249.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

class HideTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    // Every path the model touches lives under the temporary folder, so each test starts from an
    // empty layout.
    platform::Layout layout = platform::Layout::macOS(tmp.path(), "alice");
    // The resources folder supplies the store template that create copies from.
    platform::Bundle bundle{CLARIMOND_SOURCE_DIR "/resources"};
    HideLocations loc = HideLocations::make(layout, bundle);
    std::string docs = layout.documents();
    std::vector<std::string> logs;

    // create must succeed, and on an existing store it leaves the file as it is. The model is not
    // loaded yet, which lets tests check what load itself reports.
    std::unique_ptr<HideModel> open(Kind kind, const std::string& passcode = kPasscode) {
        auto m = std::make_unique<HideModel>(kind, passcode, loc);
        m->log = [this](const std::string& line) { logs.push_back(line); };
        EXPECT_EQ(m->create().message(), "");
        return m;
    }
    std::unique_ptr<HideModel> openLoaded(Kind kind) {
        auto m = open(kind);
        EXPECT_EQ(m->load().message(), "");
        return m;
    }
    std::string place(const std::string& name, const std::string& bytes) {
        std::string path = docs + "/" + name;
        test::writeText(path, bytes);
        return path;
    }
    // An undecryptable or unparsable store gives an empty PlistValue along with a failed
    // expectation, so callers can go on comparing without crashing.
    PlistValue storeContents() {
        auto plain = RNCryptor::decrypt(readText(loc.storePath), kPasscode);
        EXPECT_TRUE(plain);
        return plain ? PlistValue::parse(*plain).value_or(PlistValue()) : PlistValue();
    }
    // The files of the support folder other than the store.
    std::vector<std::string> supportExtras() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(loc.supportFolder))
            if (e.path().string() != loc.storePath) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(HideTest, CreationMakesAnEncryptedStoreFromTheTemplateAndNeverReplacesIt) {
    EXPECT_EQ(loc.supportFolder,
              tmp.path() + "/Users/alice/Library/Application Support/com.clarimond.Clarimond");
    auto m = open(Kind::hide);
    ASSERT_TRUE(m->storeExists());
    PlistValue store = storeContents();
    for (const char* key : {"Hide", "Encrypt"})
        EXPECT_TRUE(store.get(key) && store.get(key)->isDict()) << key;
    for (const char* key : {"HideLabel", "EncryptLabel"})
        EXPECT_TRUE(store.get(key) && store.get(key)->isArray()) << key;

    std::string before = readText(loc.storePath);
    // A second create with another passcode must not re-encrypt or replace the store.
    auto other = open(Kind::encrypt, "another");
    EXPECT_EQ(readText(loc.storePath), before);
    EXPECT_NE(other->load().message(), "");  // the first passcode still rules

    logs.clear();
    // Without a template the store cannot be made: create fails and logs exactly one line.
    HideLocations noTemplate = loc;
    noTemplate.templatePath.reset();
    noTemplate.storePath = loc.supportFolder + "/other";
    HideModel bare(Kind::hide, kPasscode, noTemplate);
    bare.log = [this](const std::string& line) { logs.push_back(line); };
    EXPECT_EQ(bare.create().message(), "Create Encrypt File Failed");
    EXPECT_EQ(logs, std::vector<std::string>{"App no hide plist file"});

    // A regular file sits where a parent folder must go, so creating the support folder fails.
    test::writeText(tmp / "blocked", "a file where a folder must go");
    HideLocations blocked = loc;
    blocked.supportFolder = tmp / "blocked/sub";
    blocked.storePath = blocked.supportFolder + "/hide";
    EXPECT_EQ(HideModel(Kind::hide, kPasscode, blocked).create().message(),
              "Create Application Support Dictonary Fail");
}

TEST_F(HideTest, HideRoundTripMovesTheFileOutOfSightAndBack) {
    std::string bytes = sampleBytes(70000, 1);
    std::string path = place("report.pdf", bytes);
    auto m = openLoaded(Kind::hide);
    ASSERT_EQ(m->addLabel("Work").message(), "");
    ASSERT_EQ(m->protect(FileURL::fromPath(path), "Work").message(), "");

    EXPECT_FALSE(test::exists(path));
    // The temporary file is gone once protect returns.
    EXPECT_FALSE(test::exists(loc.tempPath));
    ASSERT_EQ(m->infos.size(), 1u);
    const HideInfo& info = *m->infos[0];
    EXPECT_EQ(info.title, "report");
    EXPECT_EQ(info.type, HideService::HideType::file);
    EXPECT_EQ(info.originalPath.absoluteString(), "file://" + path);
    EXPECT_EQ(info.label, "Work");
    std::string copy = info.encryptPath.path();
    EXPECT_EQ(copy.substr(0, loc.supportFolder.size() + 1), loc.supportFolder + "/");
    // The copy lies directly in the support folder, and its name is a decimal number no larger
    // than 4294967295, the largest 32-bit unsigned value.
    std::string copyName = copy.substr(loc.supportFolder.size() + 1);
    EXPECT_EQ(copyName.find_first_not_of("0123456789"), std::string::npos) << copyName;
    EXPECT_LE(std::stoull(copyName), 4294967295ull);
    EXPECT_EQ(RNCryptor::decrypt(readText(copy), kPasscode), bytes);
    ASSERT_EQ(m->labelInfos.size(), 1u);
    EXPECT_EQ(m->labelInfos[0]->hideInfo.size(), 1u);
    // There are three type lists, and the pdf lands in the first one, the file type.
    ASSERT_EQ(m->typeInfos.size(), 3u);
    EXPECT_EQ(m->typeInfos[0]->hideInfo.size(), 1u);

    // The record as stored, read by another process.
    PlistValue record = *storeContents().get("Hide")->get(std::to_string(info.finderInDB));
    EXPECT_EQ(record.get("type")->asString(), "file");
    EXPECT_EQ(record.get("encryptPath")->asString(), info.encryptPath.absoluteString());
    EXPECT_EQ(record.get("finderInDB")->asInteger(), info.finderInDB);
    EXPECT_TRUE(record.get("isShow")->asBool());

    // A new model reads everything back from disk rather than sharing state with m.
    auto fresh = openLoaded(Kind::hide);
    EXPECT_TRUE(fresh->isProtected(FileURL::fromPath(path)));
    ASSERT_EQ(fresh->infos.size(), 1u);
    std::string restored;
    EXPECT_EQ(fresh->restore(fresh->infos[0], &restored).message(), "");
    EXPECT_EQ(restored, path);
    EXPECT_EQ(readText(path), bytes);
    EXPECT_FALSE(test::exists(copy));
    EXPECT_TRUE(fresh->infos.empty());
    // After the restore, both the record and the encrypted copy are gone, and only the store is
    // left in the support folder.
    EXPECT_TRUE(storeContents().get("Hide")->asDict()->empty());
    EXPECT_TRUE(supportExtras().empty());
}

TEST_F(HideTest, EncryptRoundTripKeepsTheFileInPlaceWithItsMode) {
    std::string bytes = sampleBytes(33, 2);
    std::string path = place("notes.txt", bytes);
    ::chmod(path.c_str(), 0640);
    auto m = openLoaded(Kind::encrypt);
    ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");

    ASSERT_EQ(m->infos.size(), 1u);
    // Encrypting in place gives a record whose copy path is the original path.
    EXPECT_EQ(m->infos[0]->encryptPath, m->infos[0]->originalPath);
    std::string stored = readText(path);
    EXPECT_NE(stored, bytes);
    EXPECT_EQ(RNCryptor::decrypt(stored, kPasscode), bytes);
    EXPECT_EQ(modeOf(path), 0640u);
    // The documents folder holds only the file itself, so no temporary piece is left beside it.
    EXPECT_EQ(std::vector<std::string>{"notes.txt"}, [&] {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(docs)) v.push_back(e.path().filename());
        return v;
    }());

    EXPECT_EQ(m->restore(m->infos[0]).message(), "");
    EXPECT_EQ(readText(path), bytes);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_FALSE(m->isProtected(FileURL::fromPath(path)));
}

TEST_F(HideTest, WrongPasscodeOpensNothingAndChangesNothing) {
    std::string path = place("a.txt", "secret text");
    {
        auto m = openLoaded(Kind::encrypt);
        ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
    }
    std::string storeBefore = readText(loc.storePath), fileBefore = readText(path);
    // checkPasscode is static and only tries to open the store at loc.
    EXPECT_FALSE(HideModel::checkPasscode(loc, "1234"));
    EXPECT_TRUE(HideModel::checkPasscode(loc, kPasscode));

    auto m = open(Kind::encrypt, "1234");
    // Every call that needs the store gives the same message, and none of them writes anything:
    // the store, the protected file and b.txt keep their bytes.
    EXPECT_EQ(m->load().message(), "get encrypt file fail");
    EXPECT_FALSE(m->loaded());
    EXPECT_TRUE(m->infos.empty());
    EXPECT_EQ(m->addLabel("x").message(), "get encrypt file fail");
    EXPECT_EQ(m->protect(FileURL::fromPath(place("b.txt", "b")), "").message(),
              "get encrypt file fail");
    EXPECT_EQ(m->save().message(), "get encrypt file fail");
    EXPECT_EQ(readText(loc.storePath), storeBefore);
    EXPECT_EQ(readText(path), fileBefore);
    EXPECT_EQ(readText(docs + "/b.txt"), "b");
    EXPECT_FALSE(test::exists(loc.tempPath));
}

TEST_F(HideTest, CorruptedStoreReportsAnErrorAndChangesNothing) {
    auto good = openLoaded(Kind::hide);
    std::string plainStore = good->plistDictonary.toXML();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"flipped byte",
         [&] {
             std::string s = readText(loc.storePath);
             s[40] ^= 0x20;
             return s;
         }()},
        {"truncated", readText(loc.storePath).substr(0, 50)},
        {"not a property list", *RNCryptor::encrypt("not a plist", kPasscode)},
        {"not a dictionary",
         *RNCryptor::encrypt(PlistValue(PlistValue::Array{1, 2}).toXML(), kPasscode)},
    };
    std::string path = place("keep.txt", "keep me");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the store. load and protect must both fail, and the store must keep
        // exactly the damaged bytes rather than being rebuilt from the template.
        ASSERT_EQ(platform::writeFileAtomically(loc.storePath, c.bytes), "");
        auto m = open(Kind::hide);
        EXPECT_EQ(m->load().message(), "get encrypt file fail");
        EXPECT_EQ(m->protect(FileURL::fromPath(path), "").message(), "get encrypt file fail");
        EXPECT_EQ(readText(loc.storePath), c.bytes);
        EXPECT_EQ(readText(path), "keep me");
        EXPECT_FALSE(test::exists(loc.tempPath));
    }
}

TEST_F(HideTest, ProtectingTheSameFileTwiceIsRefused) {
    // Every pairing of kinds is tried, since a path protected either way must block both kinds.
    const std::pair<Kind, Kind> cases[] = {{Kind::hide, Kind::hide},
                                           {Kind::hide, Kind::encrypt},
                                           {Kind::encrypt, Kind::encrypt},
                                           {Kind::encrypt, Kind::hide}};
    int n = 0;
    for (auto [first, second] : cases) {
        SCOPED_TRACE(n);
        std::string path = place("twice" + std::to_string(n++) + ".doc", "contents");
        ASSERT_EQ(openLoaded(first)->protect(FileURL::fromPath(path), "").message(), "");
        // After a hide the path is empty, so a new file is put there; it is refused all the same
        // because the path is already on record.
        if (!test::exists(path)) test::writeText(path, "a new file at the same place");
        std::string before = readText(path);
        auto m = openLoaded(second);
        size_t count = m->infos.size();
        EXPECT_EQ(m->protect(FileURL::fromPath(path), "").message(),
                  "The file has hidden or encrypted.");
        EXPECT_EQ(m->infos.size(), count);
        EXPECT_EQ(readText(path), before);
    }
    auto m = openLoaded(Kind::hide);
    // An empty URL, a folder, a symbolic link and a missing path are each refused, and the link's
    // target keeps its contents.
    EXPECT_EQ(m->protect(FileURL(), "").message(), "Please add or choose file.");
    test::makeDir(docs + "/folder");
    EXPECT_EQ(m->protect(FileURL::fromPath(docs + "/folder"), "").message(), "Replace File Error");
    test::makeLink(place("target.txt", "t"), docs + "/link.txt");
    EXPECT_EQ(m->protect(FileURL::fromPath(docs + "/link.txt"), "").message(),
              "Replace File Error");
    EXPECT_EQ(m->protect(FileURL::fromPath(docs + "/missing.txt"), "").message(),
              "Replace File Error");
    EXPECT_EQ(readText(docs + "/link.txt"), "t");
}

TEST_F(HideTest, RestoreTakesTheNextFreeNumberedName) {
    auto m = openLoaded(Kind::hide);
    std::string path = place("report.pdf", "the hidden one");
    ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
    place("report.pdf", "a newer report");
    std::string restored;
    ASSERT_EQ(m->restore(m->infos[0], &restored).message(), "");
    // The number goes before the extension, and the first free number is 0.
    EXPECT_EQ(restored, docs + "/report 0.pdf");
    EXPECT_EQ(readText(docs + "/report 0.pdf"), "the hidden one");
    EXPECT_EQ(readText(path), "a newer report");

    // With report.pdf and report 0.pdf both taken, report 1.pdf.
    ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
    place("report.pdf", "the newest report");
    ASSERT_EQ(m->restore(m->infos[0], &restored).message(), "");
    EXPECT_EQ(restored, docs + "/report 1.pdf");
    EXPECT_EQ(readText(restored), "a newer report");
    EXPECT_EQ(readText(docs + "/report 0.pdf"), "the hidden one");

    place("README", "x");
    // A name with no extension just gets the number appended, and a free path comes back
    // unchanged.
    EXPECT_EQ(HideModel::freeRestorePath(docs + "/README"), docs + "/README 0");
    EXPECT_EQ(HideModel::freeRestorePath(docs + "/archive.tar.gz"), docs + "/archive.tar.gz");
}

TEST_F(HideTest, LabelsAreKeptPerKindWithoutDuplicates) {
    const struct {
        Kind kind;
        const char* key;
        const char* duplicate;
        const char* missing;
    } cases[] = {
        {Kind::hide, "HideLabel", "had same the hide label on plist", "get hide type array error"},
        {Kind::encrypt, "EncryptLabel", "had same the encrypt label on plist",
         "get encrypt type array error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        logs.clear();
        auto m = openLoaded(c.kind);
        ASSERT_EQ(m->addLabel("Taxes").message(), "");
        std::string before = readText(loc.storePath);
        // A duplicate gives a message that is logged word for word and leaves the store untouched.
        EXPECT_EQ(m->addLabel("Taxes").message(), c.duplicate);
        EXPECT_EQ(logs, std::vector<std::string>{c.duplicate});
        EXPECT_EQ(readText(loc.storePath), before);
        PlistValue store = storeContents();  // labels points into it
        const PlistValue* labels = store.get(c.key);
        ASSERT_TRUE(labels && labels->isArray());
        // The store holds the label exactly once, under this kind's own key.
        EXPECT_EQ(*labels, PlistValue(PlistValue::Array{"Taxes"}));
        ASSERT_EQ(m->labelInfos.size(), 1u);
        EXPECT_EQ(m->labelInfos[0]->label, "Taxes");

        // Removing the kind's label array from the store makes addLabel fail with a separate
        // message. The original store bytes are written back afterwards, so the next case starts
        // from a valid store.
        PlistValue noLabels = storeContents();
        noLabels.remove(c.key);
        ASSERT_EQ(platform::writeFileAtomically(loc.storePath,
                                                *RNCryptor::encrypt(noLabels.toXML(), kPasscode)),
                  "");
        auto bare = openLoaded(c.kind);
        EXPECT_EQ(bare->addLabel("Taxes").message(), c.missing);
        ASSERT_EQ(platform::writeFileAtomically(loc.storePath, before), "");
    }
}

TEST_F(HideTest, TypesComeFromTheContentTypeAndUnknownRecordsAreKept) {
    auto m = openLoaded(Kind::hide);
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"song.mp3", "music"}, {"clip.mov", "video"}, {"paper.pdf", "file"}, {"tune.ogg", "music"}};
    for (const auto& c : cases) {
        ASSERT_EQ(m->protect(FileURL::fromPath(place(c.name, "data")), "").message(), "") << c.name;
        // The type follows the content type, not the extension alone: both mp3 and ogg count as
        // music.
        EXPECT_EQ(HideService::rawValue(m->infos.back()->type), c.type) << c.name;
    }
    // Index 1 is music and index 2 is video, which matches the order seen by the earlier hide
    // round trip, where index 0 is file.
    EXPECT_EQ(m->typeInfos[1]->hideInfo.size(), 2u);  // music
    EXPECT_EQ(m->typeInfos[2]->hideInfo.size(), 1u);  // video

    // A record of a type this program does not know is not listed, and survives a save.
    PlistValue record = PlistValue::dict();
    record.set("type", "picture");
    record.set("originalPath", "file:///nowhere");
    record.set("encryptPath", "file:///nowhere");
    // Placed directly into the in-memory dictionary, this record reaches disk only through save.
    m->plistDictonary.get("Hide")->set("99", record);
    ASSERT_EQ(m->save().message(), "");
    auto fresh = openLoaded(Kind::hide);
    // The four known records are listed and the picture record is not.
    EXPECT_EQ(fresh->infos.size(), 4u);
    // Saving again through a model that does not list the record must still write it back.
    ASSERT_EQ(fresh->addLabel("again").message(), "");
    EXPECT_TRUE(storeContents().get("Hide")->get("99"));
    // New keys never reuse one taken by an unlisted record.
    ASSERT_EQ(fresh->protect(FileURL::fromPath(place("new.txt", "n")), "").message(), "");
    // The new key 100 follows the unlisted record's 99, so the key is never shared.
    EXPECT_EQ(fresh->infos.back()->finderInDB, 100);
}

TEST_F(HideTest, ShowOrHideIsStored) {
    auto m = openLoaded(Kind::encrypt);
    ASSERT_EQ(m->protect(FileURL::fromPath(place("s.txt", "s")), "").message(), "");
    ASSERT_EQ(m->showOrHide(m->infos[0], false).message(), "");
    EXPECT_FALSE(openLoaded(Kind::encrypt)->infos[0]->showOrHide);
}

TEST_F(HideTest, DefaultPasscodeIsASetting) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    // With nothing set the default is 123; once the key built from the app name holds a value,
    // that value is used instead.
    EXPECT_EQ(HidePasscode::defaultPasscode(defaults, "Clarimond"), "123");
    ASSERT_EQ(defaults.set("ClarimondHideDefaultPasscode", "98765"), "");
    EXPECT_EQ(HidePasscode::defaultPasscode(defaults, "Clarimond"), "98765");
}

// A fault at any step of protect or restore, be it a failure or the process dying there,
// leaves every byte of the user's file recoverable: in its place, or behind a record whose
// restore brings it back. A failure also leaves the store as it was.
struct FaultCase {
    // The step list names where a fault may be injected for this kind and operation.
    Kind kind;
    bool duringRestore;
    std::vector<HideStep> steps;
};

// Lets gtest print a parameter as its kind plus protect or restore.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << HideService::rawValue(c.kind) << (c.duringRestore ? " restore" : " protect");
}

class HideFaultTest : public HideTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HideFaultTest, FaultsBetweenStepsLoseNothing) {
    // Each step is tried twice, once as a reported failure and once as a simulated death, with a
    // fresh file per attempt whose name, seeded bytes and trace come from n.
    const FaultCase& op = GetParam();
    int n = 0;
    Kind kind = op.kind;
    bool duringRestore = op.duringRestore;
    {
        {
            for (HideStep step : op.steps) {
                for (HideFault f : {HideFault::fail, HideFault::die}) {
                    std::string name = "case" + std::to_string(n++) + ".bin";
                    SCOPED_TRACE(HideService::rawValue(kind) +
                                 (duringRestore ? " restore " : " protect ") + hideStepName(step) +
                                 (f == HideFault::die ? " die" : " fail") + " " + name);
                    std::string bytes = sampleBytes(5000, n);
                    std::string path = place(name, bytes);
                    bool fired = false;
                    // The hook fires only the first time the chosen step is reached, so later
                    // passes through the same step run normally.
                    HideFaultHook hook = [&](HideStep s) {
                        if (s != step || fired) return HideFault::none;
                        fired = true;
                        return f;
                    };
                    PlistValue storeBefore;
                    std::string result;
                    {
                        // For a restore, the file is protected first with no hook set; the store
                        // snapshot is taken only after that.
                        auto m = openLoaded(kind);
                        if (duringRestore) {
                            ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
                            storeBefore = storeContents();
                            m->faultHook = hook;
                            result = m->restore(m->infos.back()).message();
                        } else {
                            storeBefore = storeContents();
                            m->faultHook = hook;
                            result = m->protect(FileURL::fromPath(path), "").message();
                        }
                    }
                    EXPECT_TRUE(fired);
                    // A failure at removeCopy is not required to report an error or to leave the
                    // store as it was.
                    if (f == HideFault::fail && step != HideStep::removeCopy) {
                        EXPECT_NE(result, "");
                        EXPECT_TRUE(storeContents() == storeBefore) << "the store changed";
                    }

                    // A new process finds the file or a record that restores it.
                    auto next = openLoaded(kind);
                    for (const auto& info : next->infos) {
                        if (info->originalPath.path() != path) continue;
                        std::string restored;
                        EXPECT_EQ(next->restore(info, &restored).message(), "");
                        EXPECT_TRUE(readText(restored) == bytes);
                    }
                    EXPECT_FALSE(next->isProtected(FileURL::fromPath(path)));
                    bool found = false;
                    // Drops the four characters of .bin, so that numbered names such as case3
                    // 0.bin also count as finding the bytes.
                    std::string stem = name.substr(0, name.size() - 4);
                    for (const auto& e : fs::directory_iterator(docs)) {
                        std::string file = e.path().filename().string();
                        if ((file == name || file.rfind(stem + " ", 0) == 0) &&
                            readText(e.path()) == bytes)
                            found = true;
                    }
                    EXPECT_TRUE(found) << "the user's bytes are gone";
                    // For encrypt, the bytes must be back at the exact original path.
                    if (kind == Kind::encrypt) {
                        EXPECT_TRUE(readText(path) == bytes);
                    }
                }
            }
        }
    }
}

using S = HideStep;
// Each instance is named after its kind followed by Protect or Restore.
INSTANTIATE_TEST_SUITE_P(
    Operations, HideFaultTest,
    ::testing::Values(
        FaultCase{
            Kind::hide, false, {S::readSource, S::writeCopy, S::writeStore, S::removeOriginal}},
        FaultCase{Kind::encrypt, false, {S::readSource, S::writeStore, S::replaceOriginal}},
        FaultCase{Kind::hide, true, {S::readCopy, S::writePlain, S::writeStore, S::removeCopy}},
        FaultCase{Kind::encrypt, true, {S::readCopy, S::writePlain, S::writeStore}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        return HideService::rawValue(info.param.kind) +
               (info.param.duringRestore ? "Restore" : "Protect");
    });

}  // namespace

// ---- hostile input and interrupted runs ----------------------------------------------------

namespace {

// Every file under folder whose bytes contain needle.
std::vector<std::string> filesContaining(const std::string& folder, const std::string& needle) {
    std::vector<std::string> out;
    // Only regular files are read; links and folders are skipped.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && readText(e.path()).find(needle) != std::string::npos)
            out.push_back(e.path().string());
    return out;
}

}  // namespace

TEST_F(HideTest, NothingInTheSupportFolderCanBeProtected) {
    auto seed = openLoaded(Kind::hide);
    std::string kept = place("kept.txt", "kept bytes");
    ASSERT_EQ(seed->protect(FileURL::fromPath(kept), "").message(), "");
    std::string copy = seed->infos.back()->encryptPath.path();
    // Taking and then dropping the lock makes the lock file exist, so that it can be tried as a
    // target.
    auto lock = HideModel::lockStore(loc, std::chrono::milliseconds(0), nullptr);
    ASSERT_TRUE(lock);
    lock.reset();
    test::writeText(loc.supportFolder + "/tempHide.plist", "<plist/>");
    // These paths reach the store or its neighbours by other spellings: a link to the support
    // folder, and a climb from documents to its parent.
    fs::create_directory_symlink(loc.supportFolder, docs + "/support-link");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"the store", loc.storePath},
        {"a hidden copy", copy},
        {"the lock", loc.lockPath},
        {"tempHide.plist", loc.tempPath},
        {"the store through a linked folder", docs + "/support-link/hide"},
        {"the store by a path with ..", docs + "/../Library/Application Support/" +
                                            fs::path(loc.supportFolder).filename().string() +
                                            "/hide"},
    };
    for (Kind kind : {Kind::hide, Kind::encrypt}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(HideService::rawValue(kind) + " " + c.name);
            std::string before = readText(c.path);
            auto m = openLoaded(kind);
            // The temporary file is rewritten before each attempt, so every case meets one.
            test::writeText(loc.tempPath, "<plist/>");  // as an older version would leave it
            EXPECT_EQ(m->protect(FileURL::fromPath(c.path), "").message(),
                      HideModel::kInSupportFolderMessage);
            EXPECT_EQ(readText(c.path), before);
        }
    }
    // The store still opens and its record still restores.
    auto after = openLoaded(Kind::hide);
    ASSERT_EQ(after->infos.size(), 1u);
    std::string restored;
    EXPECT_EQ(after->restore(after->infos[0], &restored).message(), "");
    EXPECT_EQ(readText(restored), "kept bytes");
}

TEST_F(HideTest, DamagedEncryptedFileFailsToRestoreAndKeepsRecordAndBytes) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"cut in half", [](std::string b) { return b.substr(0, b.size() / 2); }},
        {"cut to its first bytes", [](std::string b) { return b.substr(0, 10); }},
        {"a byte of ciphertext flipped",
         [](std::string b) {
             b[b.size() / 2] ^= 0x01;
             return b;
         }},
        {"the HMAC altered",
         [](std::string b) {
             b.back() ^= 0x80;
             return b;
         }},
        {"a block appended", [](std::string b) { return b + std::string(16, 'z'); }},
    };
    for (Kind kind : {Kind::encrypt, Kind::hide}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(HideService::rawValue(kind) + " " + c.name);
            std::string path =
                place("damaged-" + HideService::rawValue(kind) + "-" + c.name + ".bin",
                      sampleBytes(70000, 3));
            auto m = openLoaded(kind);
            ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
            std::string encryptedAt = m->infos.back()->encryptPath.path();
            std::string damaged = c.damage(readText(encryptedAt));
            ASSERT_EQ(platform::writeFileAtomically(encryptedAt, damaged), "");
            auto next = openLoaded(kind);
            size_t records = next->infos.size();
            std::string restored;
            // A restore that fails gives no restored path, keeps the damaged bytes as they were,
            // and keeps the record. For hide, nothing is written at the original path either.
            EXPECT_EQ(next->restore(next->infos.back(), &restored).message(),
                      "get encrypt file fail");
            EXPECT_EQ(restored, "");
            EXPECT_TRUE(readText(encryptedAt) == damaged) << "the bytes changed";
            EXPECT_EQ(openLoaded(kind)->infos.size(), records) << "the record was dropped";
            if (kind == Kind::hide) {
                EXPECT_FALSE(test::exists(path));
            }
        }
    }
}

TEST_F(HideTest, StoreIsWellFormedXmlWhateverTheNames) {
    // The test is skipped when python3 or its plistlib module is unavailable.
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    // The names carry control bytes, invalid or cut-short UTF-8 and XML special characters; each
    // file's contents equal its name.
    const std::string names[] = {
        std::string("escape\x1b[31mred.txt"), std::string("bell\x07and\x01.txt"),
        std::string("latin1 caf\xe9.txt"),    std::string("broken \xff\xfe utf8.txt"),
        std::string("cut \xe2\x82.txt"),      std::string("fine \xe2\x82\xac euro.txt"),
        std::string("amp & <tag>.txt"),
    };
    auto m = openLoaded(Kind::hide);
    ASSERT_EQ(m->addLabel(std::string("label\x02with\xc0\xafodd")).message(), "");
    for (const auto& name : names)
        ASSERT_EQ(m->protect(FileURL::fromPath(place(name, name)), "").message(), "");
    auto plain = RNCryptor::decrypt(readText(loc.storePath), kPasscode);
    ASSERT_TRUE(plain);
    std::string xml = tmp / "store.xml";
    test::writeText(xml, *plain);
    std::string script =
        "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
        "print(len(d['Hide']))";
    FILE* p = ::popen(("python3 -c \"" + script + "\" '" + xml + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(p);
    char buf[4096] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << std::string(buf, n);
    // plistlib must parse the decrypted store and find one record for each of the seven names.
    EXPECT_EQ(std::string(buf, n), std::to_string(std::size(names)) + "\n");
    // Every file still comes back under its own name, byte for byte.
    auto next = openLoaded(Kind::hide);
    const auto infos = next->infos;  // restore rebuilds the model's list
    for (const auto& info : infos) {
        std::string restored;
        ASSERT_EQ(next->restore(info, &restored).message(), "") << info->originalPath.path();
        // Since each file's contents are its name, contents equal to the restored file name show
        // that it came back under its own name.
        EXPECT_EQ(readText(restored), fs::path(restored).filename().string());
    }
}

TEST_F(HideTest, ThePlainListNeverReachesTheDisk) {
    std::string secret = "unmistakable-secret-name";
    std::string path = place(secret + ".txt", "x");
    // A leftover plain list from before must be removed by load.
    test::writeText(loc.tempPath, "<plist><string>" + secret + "</string></plist>");  // older
    auto m = openLoaded(Kind::hide);
    EXPECT_FALSE(test::exists(loc.tempPath));
    for (HideStep step : {HideStep::writeStore, HideStep::removeOriginal}) {
        for (HideFault f : {HideFault::fail, HideFault::die}) {
            auto op = openLoaded(Kind::hide);
            // The hook fires every time its step is reached, whether as a failure or a death;
            // after each attempt no file in the support folder may hold the name in clear.
            op->faultHook = [&](HideStep s) { return s == step ? f : HideFault::none; };
            op->protect(FileURL::fromPath(path), "");
            EXPECT_TRUE(filesContaining(loc.supportFolder, secret).empty())
                << hideStepName(step) << " " << filesContaining(loc.supportFolder, secret)[0];
        }
    }
    ASSERT_EQ(openLoaded(Kind::encrypt)->addLabel(secret).message(), "");
    EXPECT_TRUE(filesContaining(loc.supportFolder, secret).empty());
    // The whole temporary tree is searched for the name inside a plist string element, so a plain
    // list written anywhere would be found.
    EXPECT_TRUE(filesContaining(tmp.path(), secret + "</string>").empty());
}

TEST_F(HideTest, StaleTemporaryPiecesGoAtTheNextLoad) {
    auto m = openLoaded(Kind::encrypt);
    std::string inPlace = place("ledger.xls", "figures");
    ASSERT_EQ(m->protect(FileURL::fromPath(inPlace), "").message(), "");
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {loc.supportFolder + "/hide.tmp4242-17", true},
        {loc.supportFolder + "/3141592.tmp99-1", true},
        {inPlace + ".tmp777-12345", true},
        {loc.supportFolder + "/notes.tmp", false},
        {loc.supportFolder + "/hide.tmpX-1", false},
        {docs + "/other.doc.tmp1-1", false},  // beside no protected file
    };
    for (const auto& c : cases) test::writeText(c.path, "piece");
    // A hide model's load also clears pieces beside files protected by encrypt.
    openLoaded(Kind::hide);
    for (const auto& c : cases) EXPECT_EQ(test::exists(c.path), !c.removed) << c.path;
}

TEST_F(HideTest, OrphanedCopiesAreListedAndRecovered) {
    std::string a = place("orphan-a.mov", sampleBytes(3 << 20, 1));
    std::string b = place("orphan-b.txt", "second");
    for (const std::string& path : {a, b}) {
        auto m = openLoaded(Kind::hide);
        // Dying at writeStore leaves an encrypted copy with no record. a is 3 MiB, so the large
        // path is covered too.
        m->faultHook = [](HideStep s) {
            return s == HideStep::writeStore ? HideFault::die : HideFault::none;
        };
        ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), HideModel::kDiedMessage);
    }
    // A copy made under another passcode does not open, and stays.
    ASSERT_EQ(platform::encryptFile(b, loc.supportFolder + "/777", "other", {}), "");
    auto m = openLoaded(Kind::hide);
    ASSERT_EQ(m->orphans().size(), 3u);
    std::string out = tmp / "recovered";
    test::makeDir(out);
    test::writeText(out + "/777", "already here");
    // recover gives one result per orphan. A recovered copy leaves the support folder; one that
    // cannot be opened stays in place with an empty target.
    auto results = m->recover(out);
    ASSERT_EQ(results.size(), 3u);
    std::map<std::string, std::string> recovered;
    for (const auto& r : results) {
        if (!r.error) {
            EXPECT_FALSE(test::exists(r.orphan));
            recovered[readText(r.target)] = r.target;
        } else {
            EXPECT_EQ(r.orphan, loc.supportFolder + "/777");
            EXPECT_TRUE(test::exists(r.orphan));
            EXPECT_EQ(r.target, "");
        }
    }
    EXPECT_EQ(recovered.size(), 2u);
    EXPECT_TRUE(recovered.count(readText(a)));
    EXPECT_TRUE(recovered.count("second"));
    // The existing out/777 keeps its bytes, and afterwards only the unopened copy is still an
    // orphan.
    EXPECT_EQ(readText(out + "/777"), "already here");
    EXPECT_EQ(openLoaded(Kind::hide)->orphans(),
              std::vector<std::string>{loc.supportFolder + "/777"});
}

TEST_F(HideTest, HardLinkedFilesAreRefused) {
    for (Kind kind : {Kind::hide, Kind::encrypt}) {
        std::string path = place("linked-" + HideService::rawValue(kind), "plain for both links");
        std::string other = path + ".other";
        // With a second hard link the file is refused and left as it was; after that link is
        // removed, the same call succeeds.
        fs::create_hard_link(path, other);
        auto m = openLoaded(kind);
        EXPECT_EQ(m->protect(FileURL::fromPath(path), "").message(), HideModel::kHardLinkMessage);
        EXPECT_EQ(readText(path), "plain for both links");
        EXPECT_TRUE(m->infos.empty());
        fs::remove(other);
        EXPECT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
    }
}

TEST_F(HideTest, EncryptInPlaceKeepsOwnerGroupAndMode) {
    struct Case {
        mode_t mode;
        bool chown;
    } cases[] = {{0640, false}, {0600, false}, {0751, false}, {0640, true}};
    for (const auto& c : cases) {
        // Giving a file to another owner requires root, so that case runs only as root.
        if (c.chown && ::geteuid() != 0) continue;  // only root can give a file away
        std::string path = place("owned-" + std::to_string(c.mode) + (c.chown ? "c" : ""), "data");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.chown) {
            ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
        }
        struct stat before {};
        ::stat(path.c_str(), &before);
        auto m = openLoaded(Kind::encrypt);
        ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
        // The first pass checks after encryption; the second checks after the restore done at the
        // end of the first pass.
        for (int round = 0; round < 2; ++round) {
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(st.st_uid, before.st_uid);
            EXPECT_EQ(st.st_gid, before.st_gid);
            if (round == 0) {
                ASSERT_EQ(m->restore(m->infos.back()).message(), "");
            }
        }
        EXPECT_EQ(readText(path), "data");
    }
}

TEST_F(HideTest, LargeFilesStreamAndStayInTheFormat) {
    // Larger than one slice, and not a multiple of the block size.
    std::string bytes = sampleBytes((5 << 20) + 7, 9);
    for (Kind kind : {Kind::hide, Kind::encrypt}) {
        std::string path = place("large-" + HideService::rawValue(kind), bytes);
        auto m = openLoaded(kind);
        ASSERT_EQ(m->protect(FileURL::fromPath(path), "").message(), "");
        auto plain = RNCryptor::decrypt(readText(m->infos.back()->encryptPath.path()), kPasscode);
        ASSERT_TRUE(plain);
        EXPECT_TRUE(*plain == bytes);
        std::string restored;
        ASSERT_EQ(m->restore(m->infos.back(), &restored).message(), "");
        EXPECT_TRUE(readText(restored) == bytes);
    }
}

TEST_F(HideTest, OneOperationAtATime) {
    platform::Error message;
    auto first = HideModel::lockStore(loc, std::chrono::milliseconds(0), &message);
    ASSERT_TRUE(first) << message.message();
    auto started = std::chrono::steady_clock::now();
    // A second lock on the same store waits the full 300 ms and then fails with a message. Once
    // the first lock is released, a zero wait succeeds.
    auto second = HideModel::lockStore(loc, std::chrono::milliseconds(300), &message);
    EXPECT_FALSE(second);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(message.message(), "the hide store is in use by another clarimond");
    first.reset();
    EXPECT_TRUE(HideModel::lockStore(loc, std::chrono::milliseconds(0), &message));
}
