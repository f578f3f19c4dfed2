/*
 * Checks the RAR service from the outside: which paths count as archives, how the extraction
 * folder is named, the argument list given to the archiving tool, and real round trips that create
 * an archive with the tool named in CLARIMOND_CREATERAR and then extract it. Every test relies on
 * that environment variable, which is set once before any test runs; the one test that points it
 * elsewhere puts it back before its remaining checks. A second group drives extraction as an
 * asynchronous run through platform::runBlocking. Another test covers the static hand-off of an
 * item to the compression screen.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "filetools/DecompressionService.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using test::TempDir;

// The suite runs from the build tree's tests/ folder; the tool is named outright.
const bool kToolChosen = [] {
    // Doing this in a namespace-scope initialiser makes it happen before main, and so before the
    // first test; the final 1 overwrites any value the environment already had.
    setenv("CLARIMOND_CREATERAR", test::createRarPath().c_str(), 1);
    return true;
}();

// Only a final .rar, in any letter case, counts: x.part1.rar is taken but photos.rar.7z is not,
// and neither is a bare rar with no dot or a .rar with nothing before the dot.
TEST(DecompressionService, TakesOnlyRarExtensions) {
    struct Case {
        const char* path;
        bool taken;
    } cases[] = {{"/a/photos.rar", true}, {"/a/PHOTOS.RAR", true},     {"/a/x.part1.rar", true},
                 {"/a/photos.7z", false}, {"/a/photos.rar.7z", false}, {"/a/photos.zip", false},
                 {"/a/photos", false},    {"/a/rar", false},           {"/a/.rar", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DecompressionService::isExtractable(c.path), c.taken) << c.path;
}

// photos.rar beside a folder photos goes to "photos 0", then "photos 1" (a dangling link takes
// a name too); when every name up to "photos 999" is taken there is no destination: a taken
// name is never reused.
TEST(DecompressionService, NamesTheDestinationAfterTheArchive) {
    // Each step fills the name just returned with a different kind of entry (a folder, a file, a
    // dangling link) and then asks again, so the number climbs only when the previous name exists.
    // The loop below then fills 2 through 999, which is 998 more folders.
    TempDir tmp;
    std::string archive = tmp / "photos.rar";
    EXPECT_EQ(DecompressionService::destinationFor(archive), tmp / "photos");
    test::makeDir(tmp / "photos");
    EXPECT_EQ(DecompressionService::destinationFor(archive), tmp / "photos 0");
    test::writeText(tmp / "photos 0", "a file takes the name too");
    EXPECT_EQ(DecompressionService::destinationFor(archive), tmp / "photos 1");
    test::makeLink(tmp / "nowhere", tmp / "photos 1");
    EXPECT_EQ(DecompressionService::destinationFor(archive), tmp / "photos 2");
    for (int n = 2; n <= 999; ++n) test::makeDir(tmp / ("photos " + std::to_string(n)));
    EXPECT_EQ(DecompressionService::destinationFor(archive), std::nullopt);
    // The second argument picks another parent folder, where plain photos is still free.
    test::makeDir(tmp / "elsewhere");
    EXPECT_EQ(DecompressionService::destinationFor(archive, tmp / "elsewhere"),
              tmp / "elsewhere/photos");
}

// The window's and the command's extraction never go into a place that exists by then, even
// when it was free when the name was chosen: a link planted there in between is left alone.
TEST(DecompressionService, ExtractionRefusesADestinationTakenMeanwhile) {
    // The name is chosen first, and then a symbolic link to the victim folder is made at exactly
    // that name. Extraction would otherwise write through it into autostart, so comparing the
    // snapshots before and after shows that nothing there changed.
    TempDir tmp;
    test::makeSampleTree(tmp / "notes");
    ASSERT_TRUE(DecompressionService().createRAR("", {tmp / "notes"}, tmp / "notes.rar"));
    auto dest = DecompressionService::destinationFor(tmp / "notes.rar");
    // The result is notes 0 because the source folder notes sits beside notes.rar.
    ASSERT_EQ(dest, tmp / "notes 0");
    test::writeText(tmp / "victim/autostart/keep.desktop", "mine");
    test::makeLink(tmp / "victim/autostart", *dest);
    auto before = test::snapshot(tmp / "victim");
    auto error = DecompressionService().extract("", tmp / "notes.rar", *dest, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::URKErrorCode::fileExists) << error->message;
    EXPECT_EQ(test::snapshot(tmp / "victim"), before);
}

TEST(DecompressionService, BuildsTheToolArgumentsInOrder) {
    // A trailing slash is dropped before .rar is appended, so both spellings give the same archive
    // path.
    EXPECT_EQ(DecompressionService::archivePathFor("/home/u/notes"), "/home/u/notes.rar");
    EXPECT_EQ(DecompressionService::archivePathFor("/home/u/notes/"), "/home/u/notes.rar");
    using V = std::vector<std::string>;
    // The password never appears among the arguments: a bare "-p" stands in its place.
    EXPECT_EQ(
        DecompressionService::createArguments("secret", {"/home/u/notes"}, "/home/u/notes.rar"),
        (V{"a", "-u", "-ep1", "-m0", "-p", "/home/u/notes.rar", "/home/u/notes"}));
    // Without a password no -p appears at all. A path with a space stays one argument, and the
    // archive comes before the sources, which keep their given order.
    EXPECT_EQ(DecompressionService::createArguments("", {"/x/a b", "/x/c"}, "/x/a b.rar"),
              (V{"a", "-u", "-ep1", "-m0", "/x/a b.rar", "/x/a b", "/x/c"}));
}

// Runs the whole cycle twice, once plainly and once with a password holding a non-ASCII letter and
// spaces, each time in a fresh temporary folder.
TEST(DecompressionService, CreatesAndExtractsWithAndWithoutPassword) {
    for (std::string password : {"", "Paßwort mit Leerzeichen"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "password");
        TempDir tmp;
        std::string notes = tmp / "notes";
        test::makeSampleTree(notes);
        test::writeText(tmp / "extra file.txt", "second source");
        DecompressionService service;
        std::string archive = DecompressionService::archivePathFor(notes);
        platform::Error message;
        ASSERT_TRUE(service.createRAR(password, {notes, tmp / "extra file.txt"}, archive, &message))
            << message.message();

        // value_or turns a missing destination into an empty path, which the next check rejects.
        std::string dest = DecompressionService::destinationFor(archive).value_or("");
        EXPECT_EQ(dest, tmp / "notes 0");
        double last = -1;
        // The callback keeps only the last fraction reported, so this checks that extraction ends
        // by reporting exactly 1.0.
        auto error = service.extract(password, archive, dest, [&](double f) { last = f; });
        ASSERT_FALSE(error) << error->message;
        EXPECT_DOUBLE_EQ(last, 1.0);
        EXPECT_EQ(test::snapshot(dest + "/notes"), test::snapshot(notes));
        // Both sources appear at the top of the destination under their own names: the folder as
        // notes and the loose file as extra file.txt.
        EXPECT_EQ(test::snapshot(dest).count("extra file.txt"), 1u);

        std::string peer = tmp / "peer";
        // extractWithUnar gives no value when that check cannot run, and then the cross-check is
        // skipped; otherwise a second extractor must produce the same tree.
        if (auto ok = test::extractWithUnar(archive, peer, password)) {
            EXPECT_TRUE(*ok);
            EXPECT_EQ(test::snapshot(peer), test::snapshot(dest));
        }
        if (!password.empty()) {
            // A wrong password must fail as badPassword and must not even create the destination
            // folder.
            auto wrong = service.extract("not it", archive, tmp / "wrong", {});
            ASSERT_TRUE(wrong);
            EXPECT_EQ(wrong->code, platform::URKErrorCode::badPassword);
            EXPECT_FALSE(test::exists(tmp / "wrong"));
        }
    }
}

// "-u": a second run adds what is new and keeps the rest; another password fails and leaves
// the archive as it was.
TEST(DecompressionService, UpdatesAnArchive) {
    TempDir tmp;
    std::string notes = tmp / "notes";
    test::writeText(notes + "/a.txt", "first");
    DecompressionService service;
    std::string archive = tmp / "notes.rar";
    ASSERT_TRUE(service.createRAR("pw", {notes}, archive));
    test::writeText(notes + "/b.txt", "added later");
    // This uses the same password as the first run, so it adds b.txt to the existing archive.
    ASSERT_TRUE(service.createRAR("pw", {notes}, archive));
    std::string before = test::snapshot(tmp.path())["notes.rar"];
    platform::Error message;
    // A different password on an existing archive must fail with a message that mentions another
    // password.
    EXPECT_FALSE(service.createRAR("other", {notes}, archive, &message));
    EXPECT_NE(message.message().find("another password"), std::string::npos) << message.message();
    EXPECT_EQ(test::snapshot(tmp.path())["notes.rar"], before);
    // The archive still opens with pw and holds both a.txt and b.txt.
    ASSERT_FALSE(service.extract("pw", archive, tmp / "out", {}));
    EXPECT_EQ(test::snapshot(tmp / "out/notes"), test::snapshot(notes));
}

TEST(DecompressionService, CreationFailsWithoutTheTool) {
    TempDir tmp;
    test::writeText(tmp / "a.txt", "x");
    // Points the tool at a path that does not exist; it is put back right after the call so that
    // the next check and later tests use the real tool.
    setenv("CLARIMOND_CREATERAR", (tmp / "no-such-tool").c_str(), 1);
    platform::Error message;
    EXPECT_FALSE(
        DecompressionService().createRAR("", {tmp / "a.txt"}, tmp / "a.txt.rar", &message));
    setenv("CLARIMOND_CREATERAR", test::createRarPath().c_str(), 1);
    // A failed creation leaves no archive file behind.
    EXPECT_FALSE(test::exists(tmp / "a.txt.rar"));
    // With the real tool, a source that does not exist also fails and leaves nothing behind.
    EXPECT_FALSE(DecompressionService().createRAR("", {tmp / "missing"}, tmp / "m.rar", &message));
    EXPECT_FALSE(test::exists(tmp / "m.rar"));
}

// The show hook and the held item are static. The hook is cleared at the end because this lambda
// captures the local counter by reference.
TEST(RARService, HoldsTheOfferedItemForTheCompressionScreen) {
    int shown = 0;
    RARService::setShowCompressWindow([&] { ++shown; });
    RARService service;
    platform::Error error;
    // An empty list fails without calling the hook, which is why the count is 1 after the call
    // that follows.
    EXPECT_FALSE(service.CreateRAR({}, &error));
    EXPECT_TRUE(service.CreateRAR({"/home/u/notes", "/home/u/other"}, &error));
    EXPECT_EQ(shown, 1);
    // Only the first offered path is held, and taking it empties the slot.
    EXPECT_EQ(RARService::takeItemToCompress(), "/home/u/notes");
    EXPECT_EQ(RARService::takeItemToCompress(), std::nullopt);
    RARService::setShowCompressWindow({});
}

}  // namespace
}  // namespace clarimond

namespace clarimond {
namespace {

// Extraction as a run: progress values and one completion on the main queue; cancel() takes
// back what was written.
TEST(DecompressionService, ExtractsAsARun) {
    // The same round trip driven asynchronously: runBlocking hands an observer to startExtract,
    // passes every progress value to the second lambda, and returns the completion once the run
    // ends.
    TempDir tmp;
    test::makeSampleTree(tmp / "notes");
    ASSERT_TRUE(DecompressionService().createRAR("pw", {tmp / "notes"}, tmp / "notes.rar"));
    using Result = DecompressionService::ExtractResult;
    std::vector<platform::Progress> seen;
    auto c = platform::runBlocking<Result>(
        [&](platform::RunObserver<Result> o) {
            return DecompressionService::startExtract("pw", tmp / "notes.rar", tmp / "out",
                                                      std::move(o));
        },
        [&](const platform::Progress& p) { seen.push_back(p); });
    // On success the completion carries an empty error text, is not marked stopped, and names the
    // destination it used.
    EXPECT_EQ(c.error, "");
    EXPECT_FALSE(c.stopped);
    EXPECT_EQ(c.results.destination, tmp / "out");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().phase, "Decompression Progress");
    EXPECT_DOUBLE_EQ(seen.back().fraction, 1.0);
    EXPECT_EQ(test::snapshot(tmp / "out/notes"), test::snapshot(tmp / "notes"));

    auto wrong = platform::runBlocking<Result>([&](platform::RunObserver<Result> o) {
        return DecompressionService::startExtract("nope", tmp / "notes.rar", tmp / "wrong",
                                                  std::move(o));
    });
    // A wrong password shows in the result code as well as in a non-empty error text, and no
    // folder is made.
    EXPECT_EQ(wrong.results.code, platform::URKErrorCode::badPassword);
    EXPECT_FALSE(wrong.error.empty());
    EXPECT_FALSE(test::exists(tmp / "wrong"));

    // Cancelled at once: the key derivation alone outlasts the call.
    auto stopped = platform::runBlocking<Result>([&](platform::RunObserver<Result> o) {
        auto h = DecompressionService::startExtract("pw", tmp / "notes.rar", tmp / "stopped",
                                                    std::move(o));
        // Cancels through the returned handle straight after starting; the run must report stopped
        // and leave no folder behind.
        h->cancel();
        return h;
    });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(test::exists(tmp / "stopped"));
}

}  // namespace
}  // namespace clarimond
