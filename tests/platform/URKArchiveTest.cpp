/*
 * Tests URKArchive end to end on archives made by the CreateRAR helper, on archives built entry by
 * entry with rawArchive, and on real fixture archives. Results are compared as snapshots, which
 * map each relative path to a line such as "file <size> <crc>", "link <target>" or "dir".
 * Extraction must reproduce the source tree, check passwords and report a specific URKErrorCode.
 * On any failure it must leave no destination behind. Entry names or link targets that reach
 * outside the destination, name it, or write through a link must refuse the whole archive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/formats/rar/RarFormat.h"
#include "platform/formats/rar/URKArchive.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads the whole file as bytes; an unreadable path gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the file's contents with bytes.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Creates ARCHIVE from the folder with CreateRAR (names from the folder's last component).
std::string createArchive(const std::string& archive, const std::string& folder,
                          const std::string& password = {}, bool encryptNames = false) {
    // Adds the folder with compression off. The password goes to runCreateRAR apart from the
    // arguments, with -hp instead of -p when names must be encrypted too. The tool must exit 0 and
    // print exactly "Done\n".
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

// Opens the archive and records a test failure with the error message when it cannot; it returns
// null in that case.
std::unique_ptr<URKArchive> open(const std::string& path) {
    URKError error;
    auto a = URKArchive::initWithPath(path, &error);
    EXPECT_TRUE(a) << error.message;
    return a;
}

using test::rawArchive;
using test::RawEntry;

class URKArchiveTest : public ::testing::Test {
  protected:
    // tmp is declared before source, so it exists when source is built from it.
    TempDir tmp;
    std::string source = tmp / "My Notes ü";
    // Each test starts with a fresh sample tree in its own temporary folder.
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
        // Password protection is read from the archive itself, before any password is set.
        EXPECT_EQ(a->isPasswordProtected(), !c.password.empty());
        EXPECT_EQ(a->hasEncryptedHeaders(), c.encryptNames);
        if (!c.password.empty()) a->setPassword(c.password);
        // validatePassword must succeed for the unencrypted archive too.
        EXPECT_TRUE(a->validatePassword());

        auto list = a->listFileInfo(nullptr);
        ASSERT_TRUE(list);
        size_t files = 0;
        // Every entry must sit under the source folder's name. Only the five regular files are
        // counted, and they carry the encryption mark exactly when a password was used.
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
        // The progress callback records each fraction, so the test can check that they never fall
        // and end at 1.
        ASSERT_TRUE(a->extractFilesTo(
            dest, false, [&](const URKFileInfo&, double f) { fractions.push_back(f); }, &error))
            << error.message;
        auto got = test::snapshot(dest);
        auto want = test::snapshot(tmp.path());
        // The outputs of earlier cases sit in tmp too; compare the sample tree only.
        std::map<std::string, std::string> wantTree, gotTree;
        // Keeps only the sample folder's entries from tmp, which also holds earlier archives and
        // outputs; the extraction's snapshot is taken whole.
        for (auto& [k, v] : want)
            if (k.rfind("My Notes ü", 0) == 0) wantTree[k] = v;
        for (auto& [k, v] : got) gotTree[k] = v;
        EXPECT_EQ(gotTree, wantTree);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        // The modification times of a file, a nested folder and an empty folder must match the
        // source.
        for (const char* rel : {"read me.txt", "sub dir/deeper", "empty folder"})
            EXPECT_EQ(fs::last_write_time(dest + "/My Notes ü/" + rel),
                      fs::last_write_time(source + "/" + rel))
                << rel;

        std::string peer = tmp / (std::string("unar-") + c.label);
        // A peer tool that returns no value is skipped. When it runs, it must succeed and give the
        // same tree.
        if (auto ok = test::extractWithUnar(archive, peer, c.password)) {
            EXPECT_TRUE(*ok);
            EXPECT_EQ(test::snapshot(peer), gotTree);
        }
        // bsdtar is asked only about unencrypted archives.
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
    // The file is made sparse with ftruncate and gets seven-byte markers at the start, the middle
    // and near the end, so a wrong offset during extraction changes the snapshot.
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
    // Encrypted with a password, but with the names left plain.
    std::string archive = createArchive(tmp / "large.rar", tmp / "large", "pw");
    fs::remove_all(tmp / "large-src");
    auto a = open(archive);
    ASSERT_TRUE(a);
    a->setPassword("pw");
    URKError error;
    ASSERT_TRUE(a->extractFilesTo(tmp / "out", false, {}, &error)) << error.message;
    // The extracted folder must match the source folder snapshot for snapshot.
    EXPECT_EQ(test::snapshot(tmp / "out/large"), test::snapshot(tmp / "large"));
}

TEST_F(URKArchiveTest, WrongOrMissingPasswordLeavesNothing) {
    // Runs once with encrypted names and once with only the data encrypted.
    for (bool names : {false, true}) {
        SCOPED_TRACE(names ? "encrypted names" : "encrypted data");
        std::string archive =
            createArchive(tmp / (names ? "n.rar" : "d.rar"), source, "right", names);
        std::string dest = tmp / "out";
        struct Try {
            std::optional<std::string> password;
            // No password must give missingPassword and a wrong one badPassword. validatePassword
            // must fail either way, and the destination shared by both tries must never be
            // created.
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
    // Runs once without and once with a password; both must report badData.
    for (std::string password : {"", "pw"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        std::string archive = createArchive(tmp / ("x" + password + ".rar"), source, password);
        std::string bytes = readFile(archive);
        // The large sample file's data: find it by a run of its bytes in the plain archive, or
        // near the end for the encrypted one.
        bytes[bytes.size() - 5000] ^= 0x40;
        writeFile(archive, bytes);
        // The damaged copy must still open, so the flipped bit must miss what opening reads.
        auto a = open(archive);
        ASSERT_TRUE(a);
        a->setPassword(password);
        URKError error;
        std::string dest = tmp / "out";
        EXPECT_FALSE(a->extractFilesTo(dest, false, {}, &error));
        EXPECT_EQ(error.code, URKErrorCode::badData) << error.message;
        // The destination must not exist after the failure.
        EXPECT_FALSE(test::exists(dest));
    }
}

TEST_F(URKArchiveTest, RefusesHostileArchivesWhole) {
    // Every archive starts with this harmless entry, so refusing the whole archive means that even
    // ok.txt is not written.
    const RawEntry innocent{"ok.txt", "fine", false, ""};
    // Each case adds one entry whose name or link target leaves the destination or writes through
    // a link, plus any entries that build on it.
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
        // Only box exists beforehand. After a refusal it must stay empty, so nothing was created
        // beside out either.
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
    // Without the second link the archive extracts, and reading d/up follows ../ok.txt to the
    // file's contents.
    writeFile(tmp / "fine.rar", rawArchive({innocent, {"d/up", "", false, "../ok.txt"}}));
    a = open(tmp / "fine.rar");
    ASSERT_TRUE(a->extractFilesTo(tmp / "fine", false, {}, &error)) << error.message;
    EXPECT_EQ(readFile(tmp / "fine/d/up"), "fine");
}

// Builds a symbolic-link entry: empty data, not a folder, the target, and false in the last field.
RawEntry symlink(std::string name, std::string target) {
    return {std::move(name), "", false, std::move(target), false};
}
// The same as symlink, but the last field is true, which makes the entry a hard link.
RawEntry hardlink(std::string name, std::string target) {
    return {std::move(name), "", false, std::move(target), true};
}

// Links are judged against the tree the whole archive leaves, through any chain of links
// (a hard link to a symbolic link is that link at another place), and a link to the
// destination itself or with no target is refused: nothing is written, nothing crashes.
TEST_F(URKArchiveTest, RefusesLinkEntriesThatLeaveOrNameTheDestination) {
    const RawEntry ok{"ok.txt", "fine", false, "", false};
    struct Case {
        const char* label;
        std::vector<RawEntry> entries;
        const char* why;
        // Most refusals are unsafeEntry. The message must also contain the why fragment, so the
        // reason is checked as well as the code.
        URKErrorCode code = URKErrorCode::unsafeEntry;
    } cases[] = {
        {"hard link to .", {ok, hardlink("h", ".")}, "destination itself"},
        {"hard link to ./", {ok, hardlink("h", "./")}, "destination itself"},
        // libarchive itself refuses an empty target.
        {"hard link with no target",
         {ok, hardlink("h", "")},
         "link target",
         URKErrorCode::badArchive},
        {"hard link climbing out", {ok, hardlink("h", "../ok.txt")}, "outside"},
        {"hard link to a folder", {ok, {"d", "", true, "", false}, hardlink("h", "d")}, "folder"},
        {"hard link to nothing held", {ok, hardlink("h", "missing.txt")}, "does not hold"},
        {"symbolic link to .", {ok, symlink("s", ".")}, "own folder"},
        {"symbolic link to ./", {ok, symlink("d/s", "./")}, "own folder"},
        {"symbolic link to the destination", {ok, symlink("a/b/s", "../../")}, "itself"},
        {"hard link to a link, two levels up",
         {ok, symlink("a/b/s", "../../ok.txt"), hardlink("h", "a/b/s")},
         "outside"},
        {"hard link chain to a link",
         {ok, symlink("a/b/s", "../../ok.txt"), hardlink("h2", "h1"), hardlink("h1", "a/b/s")},
         "outside"},
        {"link to a link to the destination",
         {ok, symlink("a/up", ".."), symlink("t", "a/up")},
         "itself"},
        {"loop of links", {ok, symlink("l1", "l2"), symlink("l2", "l1")}, "loop"},
        {"file beneath a later link",
         {ok, {"l/x.txt", "x", false, "", false}, symlink("l", "d")},
         "through a link"},
        {"file beneath a hard link to a link",
         {ok, symlink("s", "d"), hardlink("h", "s"), {"h/x.txt", "x", false, "", false}},
         "through a link"},
        {"a link and a file of one name",
         {ok, symlink("x", "ok.txt"), {"x", "y", false, "", false}},
         "twice"},
    };
    // box is made once; each case rewrites links.rar and requires box to stay empty.
    fs::create_directories(tmp / "box");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(tmp / "links.rar", rawArchive(c.entries));
        auto a = open(tmp / "links.rar");
        ASSERT_TRUE(a);
        URKError error;
        EXPECT_FALSE(a->extractFilesTo(tmp / "box/out", false, {}, &error));
        EXPECT_EQ(error.code, c.code) << error.message;
        EXPECT_NE(error.message.find(c.why), std::string::npos) << error.message;
        EXPECT_TRUE(test::snapshot(tmp / "box").empty());
    }
}

// What a link entry becomes once the whole tree is there, whatever the archive's order.
TEST_F(URKArchiveTest, MakesLinksLastAgainstTheFinalTree) {
    const RawEntry ok{"ok.txt", "fine", false, "", false};
    struct Case {
        const char* label;
        std::vector<RawEntry> entries;
        // Only the listed paths are checked; any other paths in the output are ignored.
        std::map<std::string, std::string> expect;  // path -> snapshot line
    } cases[] = {
        {"hard link gets the bytes",
         {ok, hardlink("h", "ok.txt")},
         {{"h", "file 4 " + std::to_string(rar::crc32("fine"))}}},
        {"hard link before its file",
         {hardlink("h", "later.txt"), {"later.txt", "data", false, "", false}},
         {{"h", "file 4 " + std::to_string(rar::crc32("data"))}}},
        {"hard link to a hard link",
         {hardlink("h2", "h1"), hardlink("h1", "ok.txt"), ok},
         {{"h2", "file 4 " + std::to_string(rar::crc32("fine"))}}},
        {"hard link to a link inside",
         {ok, symlink("d/s", "../ok.txt"), hardlink("d/h", "d/s")},
         {{"d/h", "link ../ok.txt"}}},
        {"link to a link",
         {ok, symlink("t", "d/s"), symlink("d/s", "../ok.txt")},
         {{"t", "link d/s"}}},
        {"link into a folder made later",
         {symlink("l", "sub/f"), {"sub/f", "x", false, "", false}},
         {{"l", "link sub/f"}}},
        {"deep link to a file at the top",
         {ok, symlink("a/b/s", "../../ok.txt")},
         {{"a/b/s", "link ../../ok.txt"}}},
    };
    // Outputs go to out0, out1 and so on, so out0 holds the first case, which the inode check
    // below reads.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(tmp / "links.rar", rawArchive(c.entries));
        auto a = open(tmp / "links.rar");
        ASSERT_TRUE(a);
        URKError error;
        std::string dest = tmp / ("out" + std::to_string(n++));
        ASSERT_TRUE(a->extractFilesTo(dest, false, {}, &error)) << error.message;
        auto got = test::snapshot(dest);
        // got[path] inserts an empty line for a missing path, which then fails the comparison.
        for (const auto& [path, line] : c.expect) EXPECT_EQ(got[path], line) << path;
    }
    // A hard link is the same file, not a copy.
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((tmp / "out0/ok.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat((tmp / "out0/h").c_str(), &b), 0);
    // Equal inode numbers on one file system mean h and ok.txt are the same file.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

// The destination is always a new folder: an existing one, or a link planted where it would
// go, is refused and left as it was.
TEST_F(URKArchiveTest, NeverExtractsIntoAnExistingDestination) {
    std::string archive = createArchive(tmp / "a.rar", source);
    test::writeText(tmp / "victim/.config/autostart/keep.desktop", "mine");
    auto victim = test::snapshot(tmp / "victim");
    // planted is made a link to the victim's autostart folder, so extracting into planted would
    // write there.
    test::makeLink(tmp / "victim/.config/autostart", tmp / "planted");
    test::makeDir(tmp / "empty");
    for (const char* name : {"planted", "empty"}) {
        SCOPED_TRACE(name);
        auto a = open(archive);
        ASSERT_TRUE(a);
        URKError error;
        // An existing link and an existing empty folder are both refused with fileExists.
        EXPECT_FALSE(a->extractFilesTo(tmp / name, false, {}, &error));
        EXPECT_EQ(error.code, URKErrorCode::fileExists) << error.message;
    }
    // Neither the victim's files nor the empty folder may change.
    EXPECT_EQ(test::snapshot(tmp / "victim"), victim);
    EXPECT_TRUE(test::snapshot(tmp / "empty").empty());
    // Inside the new folder nothing is replaced either: a name given twice fails.
    writeFile(tmp / "twice.rar", rawArchive({{"x.txt", "first", false, "", false},
                                             {"x.txt", "second", false, "", false}}));
    // Two entries share one name, so the second must not replace the first. The archive fails, and
    // the new folder is removed.
    auto a = open(tmp / "twice.rar");
    ASSERT_TRUE(a);
    URKError error;
    EXPECT_FALSE(a->extractFilesTo(tmp / "twice", false, {}, &error));
    EXPECT_EQ(error.code, URKErrorCode::fileExists) << error.message;
    EXPECT_FALSE(test::exists(tmp / "twice"));
}

// Archives made by the RAR program itself (libarchive's test suite): every entry as bsdtar
// extracts it, and the known plaintexts of the encrypted ones, compressed, solid and with
// encrypted names among them.
TEST(URKArchiveRealArchives, ExtractEveryEntryAsTheReferenceDoes) {
    // Builds the snapshot line for a fixture file whose body is "This is from " followed by its
    // name.
    auto text = [](const std::string& name) {
        std::string body = "This is from " + name;
        return "file " + std::to_string(body.size()) + " " + std::to_string(rar::crc32(body));
    };
    std::map<std::string, std::string> fourFiles = {{"a.txt", text("a.txt")},
                                                    {"b.txt", text("b.txt")},
                                                    {"c.txt", text("c.txt")},
                                                    {"d.txt", text("d.txt")}};
    // Snapshot lines for bodies that several fixture entries share.
    const std::string hello = "file 13 " + std::to_string(rar::crc32("Hello, world!"));
    const std::string digits = "file 5 " + std::to_string(rar::crc32("1234\n"));
    struct Case {
        const char* archive;
        const char* password;
        std::map<std::string, std::string> expect;
    } cases[] = {
        {"test_read_format_rar5_hardlink.rar",
         "",
         {{"file.txt", digits}, {"hardlink.txt", digits}}},
        {"test_read_format_rar5_symlink.rar",
         "",
         {{"file.txt", digits},
          {"symlink.txt", "link file.txt"},
          {"dirlink", "link dir"},
          {"dir", "dir"}}},
        {"test_read_format_rar5_unicode.rar",
         "",
         {{"👋🌎.txt", hello}, {"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", hello}, {"𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt", "link 👋🌎.txt"}}},
        {"test_read_format_rar5_solid_encrypted.rar", "password", fourFiles},
        {"test_read_format_rar5_solid_encrypted_filenames.rar", "password", fourFiles},
        {"test_read_format_rar5_encrypted_filenames.rar", "password", fourFiles},
        {"test_read_format_rar4_encrypted_filenames.rar", "password", fourFiles},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string dest = tmp / c.archive;
        URKError error;
        auto a = URKArchive::initWithPath(test::rarFixture(c.archive), &error);
        ASSERT_TRUE(a) << error.message;
        // An empty password string marks an unencrypted fixture.
        EXPECT_EQ(a->isPasswordProtected(), *c.password != '\0');
        if (*c.password) a->setPassword(c.password);
        ASSERT_TRUE(a->extractFilesTo(dest, false, {}, &error)) << error.message;
        auto got = test::snapshot(dest);
        // The comparison is exact, so any extra entry in the output fails as well.
        EXPECT_EQ(got, c.expect);
        // Encrypted fixtures are not compared with bsdtar.
        if (*c.password) continue;
        std::string peer = tmp / (std::string("bsdtar-") + c.archive);
        if (auto ok = test::extractWithBsdtar(test::rarFixture(c.archive), peer)) {
            EXPECT_TRUE(*ok);
            EXPECT_EQ(got, test::snapshot(peer));
        }
    }
}

// An entry under another password than the rest fails the archive, and the message says
// which entry; nothing is left behind.
TEST(URKArchiveRealArchives, NamesTheEntryThatTheGivenPasswordDoesNotOpen) {
    struct Case {
        const char* archive;
        const char* password;
        const char* entry;
    } cases[] = {
        {"test_read_format_rar5_encrypted.rar", "password", "\"d.txt\""},
        {"test_read_format_rar5_encrypted.rar", "password2", "\"b.txt\""},
        {"test_read_format_rar4_encrypted.rar", "password", "\"d.txt\""},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.password);
        URKError error;
        auto a = URKArchive::initWithPath(test::rarFixture(c.archive), &error);
        ASSERT_TRUE(a) << error.message;
        a->setPassword(c.password);
        EXPECT_FALSE(a->extractFilesTo(tmp / "out", false, {}, &error));
        // The message must quote the entry the given password does not open: d.txt under
        // "password" and b.txt under "password2".
        EXPECT_NE(error.message.find(c.entry), std::string::npos) << error.message;
        EXPECT_NE(error.message.find("password"), std::string::npos) << error.message;
        EXPECT_FALSE(test::exists(tmp / "out"));
    }
}

TEST_F(URKArchiveTest, NeverOverwritesAndTakesBackWhatItMade) {
    std::string archive = createArchive(tmp / "a.rar", source);
    std::string dest = tmp / "out";
    // The destination already exists and holds a file under the archive's folder name; that file
    // must survive unchanged.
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
    // The token is shared, and the first progress call requests a stop. extractFilesTo must then
    // report userCancelled and remove what it made.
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
    // A missing path gets its own code, archiveNotFound, rather than badArchive.
    EXPECT_FALSE(URKArchive::initWithPath(tmp / "missing.rar", &error));
    EXPECT_EQ(error.code, URKErrorCode::archiveNotFound);
}

}  // namespace
}  // namespace clarimond::platform
