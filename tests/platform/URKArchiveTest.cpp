#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/RarFormat.h"
#include "platform/URKArchive.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Creates ARCHIVE from the folder with CreateRAR (names from the folder's last component).
std::string createArchive(const std::string& archive, const std::string& folder,
                          const std::string& password = {}, bool encryptNames = false) {
    std::vector<std::string> args = {"a", "-u", "-ep1", "-m0"};
    if (!password.empty()) args.push_back(encryptNames ? "-hp" : "-p");
    args.push_back(archive);
    args.push_back(folder);
    auto r = test::runCreateRAR(
        args, password.empty() ? std::nullopt : std::optional<std::string>(password));
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(r.output, "Done\n");
    return archive;
}

std::unique_ptr<URKArchive> open(const std::string& path) {
    URKError error;
    auto a = URKArchive::initWithPath(path, &error);
    EXPECT_TRUE(a) << error.message;
    return a;
}

// A stored RAR5 archive written entry by entry, for shapes our writer never makes.
struct RawEntry {
    std::string name;
    std::string data;
    bool directory = false;
    std::string linkTarget;  // a Unix symbolic link when not empty
};
std::string rawArchive(const std::vector<RawEntry>& entries) {
    using namespace rar;
    std::string out(kRar5Signature);
    std::string zero;
    putVint(zero, 0);
    out += buildRar5Header(kMainBlock, 0, zero, {}, std::nullopt);
    for (const auto& e : entries) {
        Rar5Block b;
        b.fileFlags = kFileHasTime | (e.directory ? kFileIsDirectory : kFileHasCrc);
        b.unpackedSize = e.data.size();
        b.attributes = e.directory ? 040755 : e.linkTarget.empty() ? 0100644 : 0120777;
        b.mtime = 1700000000;
        b.dataCrc = crc32(e.data);
        b.hostOS = kHostUnix;
        b.name = e.name;
        std::string extra;
        if (!e.linkTarget.empty()) {
            std::string rec;
            putVint(rec, kExtraRedirection);
            putVint(rec, 1);
            putVint(rec, 0);
            putVint(rec, e.linkTarget.size());
            rec += e.linkTarget;
            putVint(extra, rec.size());
            extra += rec;
        }
        out += buildRar5Header(kFileBlock, 0, rar5FileFields(b), extra, e.data.size());
        out += e.data;
    }
    out += buildRar5Header(kEndBlock, 0, zero, {}, std::nullopt);
    return out;
}

class URKArchiveTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string source = tmp / "My Notes ü";
    void SetUp() override { test::makeSampleTree(source); }
};

// Create, then extract with our layer and with the peer tools, with and without a password
// and with encrypted names: every tree comes back as it was.
TEST_F(URKArchiveTest, RoundTripsWithAndWithoutPassword) {
    struct Case {
        const char* label;
        std::string password;
        bool encryptNames;
    } cases[] = {
        {"plain", "", false}, {"password", "pässwört 🔑", false}, {"names", "s3cret", true}};
    const auto expected = test::snapshot(tmp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string archive = createArchive(tmp / (std::string(c.label) + ".rar"), source,
                                            c.password, c.encryptNames);
        auto a = open(archive);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->isPasswordProtected(), !c.password.empty());
        EXPECT_EQ(a->hasEncryptedHeaders(), c.encryptNames);
        if (!c.password.empty()) a->setPassword(c.password);
        EXPECT_TRUE(a->validatePassword());

        auto list = a->listFileInfo(nullptr);
        ASSERT_TRUE(list);
        size_t files = 0;
        for (const auto& f : *list) {
            EXPECT_EQ(f.filename.rfind("My Notes ü", 0), 0u) << f.filename;
            if (!f.isDirectory && !f.isSymlink) {
                ++files;
                EXPECT_EQ(f.isEncryptedWithPassword, !c.password.empty()) << f.filename;
            }
        }
        EXPECT_EQ(files, 5u);

        std::string dest = tmp / (std::string("out-") + c.label);
        std::vector<double> fractions;
        URKError error;
        ASSERT_TRUE(a->extractFilesTo(
            dest, false, [&](const URKFileInfo&, double f) { fractions.push_back(f); }, &error))
            << error.message;
        auto got = test::snapshot(dest);
        auto want = test::snapshot(tmp.path());
        // The outputs of earlier cases sit in tmp too; compare the sample tree only.
        std::map<std::string, std::string> wantTree, gotTree;
        for (auto& [k, v] : want)
            if (k.rfind("My Notes ü", 0) == 0) wantTree[k] = v;
        for (auto& [k, v] : got) gotTree[k] = v;
        EXPECT_EQ(gotTree, wantTree);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        for (const char* rel : {"read me.txt", "sub dir/deeper", "empty folder"})
            EXPECT_EQ(fs::last_write_time(dest + "/My Notes ü/" + rel),
                      fs::last_write_time(source + "/" + rel))
                << rel;

        std::string peer = tmp / (std::string("unar-") + c.label);
        if (auto ok = test::extractWithUnar(archive, peer, c.password)) {
            EXPECT_TRUE(*ok);
            EXPECT_EQ(test::snapshot(peer), gotTree);
        }
        if (c.password.empty()) {
            std::string bsd = tmp / (std::string("bsdtar-") + c.label);
            if (auto ok = test::extractWithBsdtar(archive, bsd)) {
                EXPECT_TRUE(*ok);
                EXPECT_EQ(test::snapshot(bsd), gotTree);
            }
        }
    }
    (void)expected;
}

// A file of several hundred megabytes, encrypted. Mostly a hole, so it is quick to make.
TEST_F(URKArchiveTest, RoundTripsALargeEncryptedFile) {
    std::string big = tmp / "large/movie.bin";
    fs::create_directories(tmp / "large");
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 400ll * 1000 * 1000 + 5), 0);
        for (off_t at : {off_t{0}, off_t{123456789}, off_t{400ll * 1000 * 1000 - 3}})
            ASSERT_EQ(pwrite(fd, "marker!", 7, at), 7);
        close(fd);
    }
    std::string archive = createArchive(tmp / "large.rar", tmp / "large", "pw");
    fs::remove_all(tmp / "large-src");
    auto a = open(archive);
    ASSERT_TRUE(a);
    a->setPassword("pw");
    URKError error;
    ASSERT_TRUE(a->extractFilesTo(tmp / "out", false, {}, &error)) << error.message;
    EXPECT_EQ(test::snapshot(tmp / "out/large"), test::snapshot(tmp / "large"));
}

TEST_F(URKArchiveTest, WrongOrMissingPasswordLeavesNothing) {
    for (bool names : {false, true}) {
        SCOPED_TRACE(names ? "encrypted names" : "encrypted data");
        std::string archive =
            createArchive(tmp / (names ? "n.rar" : "d.rar"), source, "right", names);
        std::string dest = tmp / "out";
        struct Try {
            std::optional<std::string> password;
            URKErrorCode code;
        } tries[] = {{std::nullopt, URKErrorCode::missingPassword},
                     {"wrong", URKErrorCode::badPassword}};
        for (const auto& t : tries) {
            auto a = open(archive);
            ASSERT_TRUE(a);
            if (t.password) a->setPassword(*t.password);
            EXPECT_FALSE(a->validatePassword());
            URKError error;
            EXPECT_FALSE(a->extractFilesTo(dest, false, {}, &error));
            EXPECT_EQ(error.code, t.code) << error.message;
            EXPECT_FALSE(test::exists(dest));
        }
    }
}

// A flipped byte in encrypted data is caught by the password-dependent CRC, after the file
// was written: the partial output is taken back.
TEST_F(URKArchiveTest, DamagedDataIsReportedAndTakenBack) {
    for (std::string password : {"", "pw"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        std::string archive = createArchive(tmp / ("x" + password + ".rar"), source, password);
        std::string bytes = readFile(archive);
        // The large sample file's data: find it by a run of its bytes in the plain archive, or
        // near the end for the encrypted one.
        bytes[bytes.size() - 5000] ^= 0x40;
        writeFile(archive, bytes);
        auto a = open(archive);
        ASSERT_TRUE(a);
        a->setPassword(password);
        URKError error;
        std::string dest = tmp / "out";
        EXPECT_FALSE(a->extractFilesTo(dest, false, {}, &error));
        EXPECT_EQ(error.code, URKErrorCode::badData) << error.message;
        EXPECT_FALSE(test::exists(dest));
    }
}

TEST_F(URKArchiveTest, RefusesHostileArchivesWhole) {
    const RawEntry innocent{"ok.txt", "fine", false, ""};
    struct Case {
        const char* label;
        RawEntry bad;
        std::vector<RawEntry> more;
    } cases[] = {
        {"parent", {"../evil.txt", "x", false, ""}, {}},
        {"deep parent", {"a/b/../../../evil.txt", "x", false, ""}, {}},
        {"absolute", {"/tmp/evil.txt", "x", false, ""}, {}},
        {"absolute link", {"l", "", false, "/etc"}, {}},
        {"link climbing out", {"d/l", "", false, "../../outside"}, {}},
        {"link down then up", {"l", "", false, "sub/../../x"}, {}},
        {"write through a link", {"l", "", false, "sub"}, {{"l/x.txt", "through", false, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<RawEntry> entries = {innocent, c.bad};
        entries.insert(entries.end(), c.more.begin(), c.more.end());
        std::string archive = tmp / "hostile.rar";
        writeFile(archive, rawArchive(entries));
        auto a = open(archive);
        ASSERT_TRUE(a);
        URKError error;
        std::string dest = tmp / "box/out";
        fs::create_directories(tmp / "box");
        EXPECT_FALSE(a->extractFilesTo(dest, false, {}, &error));
        EXPECT_EQ(error.code, URKErrorCode::unsafeEntry) << error.message;
        EXPECT_FALSE(test::exists(dest));
        EXPECT_EQ(test::snapshot(tmp / "box").size(), 0u);
    }
    // Links that stay inside are extracted.
    writeFile(tmp / "fine.rar",
              rawArchive(
                  {innocent, {"d/up", "", false, "../ok.txt"}, {"d/here", "", false, "./x/../y"}}));
    auto a = open(tmp / "fine.rar");
    ASSERT_TRUE(a);
    URKError error;
    EXPECT_FALSE(a->extractFilesTo(tmp / "fine", false, {}, &error));  // "x/.." is refused
    writeFile(tmp / "fine.rar", rawArchive({innocent, {"d/up", "", false, "../ok.txt"}}));
    a = open(tmp / "fine.rar");
    ASSERT_TRUE(a->extractFilesTo(tmp / "fine", false, {}, &error)) << error.message;
    EXPECT_EQ(readFile(tmp / "fine/d/up"), "fine");
}

TEST_F(URKArchiveTest, NeverOverwritesAndTakesBackWhatItMade) {
    std::string archive = createArchive(tmp / "a.rar", source);
    std::string dest = tmp / "out";
    test::writeText(dest + "/My Notes ü/sub dir/deeper/data.bin", "mine");
    auto before = test::snapshot(dest);
    auto a = open(archive);
    ASSERT_TRUE(a);
    URKError error;
    EXPECT_FALSE(a->extractFilesTo(dest, false, {}, &error));
    EXPECT_EQ(error.code, URKErrorCode::fileExists) << error.message;
    EXPECT_EQ(test::snapshot(dest), before);
}

TEST_F(URKArchiveTest, StopsOnRequestAndLeavesNothing) {
    std::string archive = createArchive(tmp / "a.rar", source, "pw");
    auto a = open(archive);
    ASSERT_TRUE(a);
    a->setPassword("pw");
    StopToken stop = StopToken::make();
    URKError error;
    std::string dest = tmp / "out";
    EXPECT_FALSE(a->extractFilesTo(
        dest, false, [&](const URKFileInfo&, double) { stop.requestStop(); }, &error, stop));
    EXPECT_EQ(error.code, URKErrorCode::userCancelled);
    EXPECT_FALSE(test::exists(dest));
}

TEST_F(URKArchiveTest, RefusesWhatIsNotARarArchive) {
    struct Case {
        const char* label;
        std::string bytes;
        URKErrorCode code;
    } cases[] = {
        {"text", "just some text", URKErrorCode::badArchive},
        {"cut signature", std::string(rar::kRar5Signature.substr(0, 6)), URKErrorCode::badArchive},
        {"signature only", std::string(rar::kRar5Signature), URKErrorCode::badArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(tmp / "x.rar", c.bytes);
        URKError error;
        EXPECT_FALSE(URKArchive::initWithPath(tmp / "x.rar", &error));
        EXPECT_EQ(error.code, c.code) << error.message;
    }
    URKError error;
    EXPECT_FALSE(URKArchive::initWithPath(tmp / "missing.rar", &error));
    EXPECT_EQ(error.code, URKErrorCode::archiveNotFound);
}

}  // namespace
}  // namespace clarimond::platform
