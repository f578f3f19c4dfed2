// User defaults, bundle, layout and the command runner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/system/Bundle.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using namespace clarimond::test;

// The inner block destroys the first instance before the second reads the path, so the values must
// have reached the file, not just memory.
TEST(UserDefaults, PersistsTypedValuesAcrossInstances) {
    TempDir t;
    std::string path = t / "prefs/com.clarimond.Clarimond.plist";
    {
        UserDefaults d(path);
        EXPECT_FALSE(d.integer("DuplicateLitmitSize"));
        // set returns an empty string on success, otherwise a message.
        EXPECT_EQ(d.set("DuplicateLitmitSize", 512), "");
        EXPECT_EQ(d.set("HasLaunchedOnce", true), "");
        EXPECT_EQ(d.set("ClarimondSwitchLanguageService", "de"), "");
    }
    UserDefaults again(path);
    EXPECT_EQ(again.integer("DuplicateLitmitSize"), 512);
    EXPECT_EQ(again.boolean("HasLaunchedOnce"), true);
    EXPECT_EQ(again.string("ClarimondSwitchLanguageService"), "de");
    // An integer stored under this key reads as absent when it is asked for as a string.
    EXPECT_FALSE(again.string("DuplicateLitmitSize"));  // wrong type reads as absent
    EXPECT_EQ(again.remove("HasLaunchedOnce"), "");
    // A fresh instance confirms that the removal reached the file.
    EXPECT_FALSE(UserDefaults(path).boolean("HasLaunchedOnce"));
}

TEST(Bundle, ReadsInfoAndFindsResourcesInLanguageFolders) {
    // The source-directory macro comes from the build and points the bundle at the shipped
    // resources folder.
    Bundle b(CLARIMOND_SOURCE_DIR "/resources");
    EXPECT_EQ(b.productName(), "Clarimond");
    EXPECT_FALSE(b.bundleIdentifier().empty());
    EXPECT_TRUE(b.pathForResource("ClarimondFeature", "plist"));
    EXPECT_FALSE(b.pathForResource("Absent", "plist"));

    TempDir t;
    // Hello.strings exists only inside en.lproj, so the lookup must search the language folders.
    writeText(t / "en.lproj/Hello.strings", "x");
    Bundle local(t.path());
    EXPECT_EQ(local.pathForResource("Hello", "strings"), t / "en.lproj/Hello.strings");
    EXPECT_EQ(local.productName(), "");  // no Info.plist: empty identity, no crash
}

TEST(Layout, MacOSPathsSitUnderTheRoot) {
    // A trailing slash on the root is not doubled, and a root of / gives paths starting at /Users.
    Layout l = Layout::macOS("/tmp/r/", "alice");
    EXPECT_EQ(l.home(), "/tmp/r/Users/alice");
    EXPECT_EQ(l.trash(), "/tmp/r/Users/alice/.Trash");
    EXPECT_EQ(l.helperToolsFolder(), "/tmp/r/Library/PrivilegedHelperTools/");
    EXPECT_EQ(Layout::macOS("/", "bob").home(), "/Users/bob");
    // The linux layout places the trash under .local/share and the caches under .cache in the home
    // folder.
    Layout x = Layout::linux("/tmp/r", "alice");
    EXPECT_EQ(x.trash(), "/tmp/r/home/alice/.local/share/Trash/files");
    EXPECT_EQ(x.caches(), "/tmp/r/home/alice/.cache");
}

TEST(CommandRunner, ArgumentsReachTheChildVerbatim) {
    // A shell would expand these; an argument array must not.
    auto r = runCommand("/bin/echo", {"$HOME", "a;b", "*"});
    ASSERT_TRUE(r.launched);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "$HOME a;b *\n");
    // The first CommandOptions field supplies standard input, which cat returns as is.
    auto in = runCommand("/bin/cat", {}, CommandOptions{std::string("piped"), {}, {}});
    EXPECT_EQ(in.output, "piped");
    // Standard error is collected apart from the output, and the exit status passes through.
    auto fail = runCommand("/bin/sh", {"-c", "echo oops >&2; exit 3"});
    EXPECT_EQ(fail.exitCode, 3);
    EXPECT_EQ(fail.errorOutput, "oops\n");
    // A path that cannot be run reports launched as false instead of giving an exit code.
    EXPECT_FALSE(runCommand("/nonexistent/tool", {}).launched);
}

TEST(CommandRunner, ProcessStreamsAndCanBeInterrupted) {
    Process p("/bin/sleep", {"30"});
    ASSERT_TRUE(p.launch());
    EXPECT_TRUE(p.isRunning());
    p.interrupt();
    // An interrupted process reports 128 plus the signal number, which is 2 for an interrupt.
    EXPECT_EQ(p.waitUntilExit(), 128 + 2);
    std::string out;
    Process echo("/bin/echo", {"streamed"});
    // The handler receives the output in chunks while the process runs, and they are joined here.
    echo.setOutputHandler([&](const std::string& chunk) { out += chunk; });
    ASSERT_TRUE(echo.launch());
    EXPECT_EQ(echo.waitUntilExit(), 0);
    EXPECT_EQ(out, "streamed\n");
}
