// The start-up sequence and termination, on a fake machine's user defaults.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "platform/system/Layout.h"
#include "platform/system/Localization.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::app;
using namespace clarimond::test;

namespace {

class AppDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDir(tmp / "Users/alice");
        platform::Layout::setCurrent(platform::Layout::macOS(tmp.path(), "alice"));
    }
    // Layout and language are process-wide, so TearDown puts back the system layout, English and
    // an unset duplicate limit; otherwise they would carry over into later tests.
    void TearDown() override {
        platform::Layout::setCurrent(platform::Layout::systemDefault());
        platform::Localization::shared().setLanguage("en");
        setDuplicateLimitSize(std::nullopt);
    }
    // One launch as the window runs it, with an opener that records the pages asked for.
    std::vector<std::string> launch(platform::UserDefaults& defaults, bool* firstOut = nullptr) {
        LocalizationServices language(defaults);
        AppDelegate shell(defaults, language);
        std::vector<std::string> opened;
        // Returning true reports the page as opened. The vector records each address the shell
        // asks for.
        shell.openURL = [&](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        LaunchOptions options;
        // Fixing the system preference keeps the language choice independent of the machine that
        // runs the test.
        options.preferredLanguages = {"en-US"};
        options.watchTrash = false;
        shell.applicationDidFinishLaunching(options);
        if (firstOut) *firstOut = shell.wasFirstLaunch();
        shell.applicationShouldTerminate();
        return opened;
    }
    TempDir tmp;
};

// The first launch opens exactly one page and stores kHasLaunchedOnce. A second UserDefaults on
// the same file proves the flag reached disk, so the second launch opens nothing and is not a
// first launch.
TEST_F(AppDelegateTest, TheSecondLaunchDoesNotRepeatTheFirstLaunchStep) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    bool first = false;
    EXPECT_EQ(launch(defaults, &first),
              std::vector<std::string>{"https://www.example.com/welcome"});
    EXPECT_TRUE(first);
    EXPECT_EQ(defaults.boolean(AppDelegate::kHasLaunchedOnce), true);
    // Read back from the file, as the next run would.
    platform::UserDefaults nextRun(tmp / "prefs.plist");
    EXPECT_TRUE(launch(nextRun, &first).empty());
    EXPECT_FALSE(first);
}

// No openURL is set, so openLink returns false; the first-launch flag is still stored.
TEST_F(AppDelegateTest, WithoutABrowserTheFirstLaunchIsOnlyRecorded) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    LocalizationServices language(defaults);
    AppDelegate shell(defaults, language);
    LaunchOptions options;
    options.watchTrash = false;
    shell.applicationDidFinishLaunching(options);
    EXPECT_TRUE(shell.wasFirstLaunch());
    EXPECT_FALSE(shell.openLink(AppDelegate::kInstallLink));
    EXPECT_EQ(defaults.boolean(AppDelegate::kHasLaunchedOnce), true);
}

TEST_F(AppDelegateTest, AUserWithoutAHomeGetsNoFoldersMade) {
    // This user's home folder is never made, and the defaults file lies inside it. first starts
    // true so the test shows launch overwrote it with false, and the launch must not create the
    // home.
    platform::Layout::setCurrent(platform::Layout::macOS(tmp.path(), "nobody"));
    platform::UserDefaults defaults(tmp / "Users/nobody/Library/Preferences/x.plist");
    bool first = true;
    launch(defaults, &first);
    EXPECT_FALSE(first);
    EXPECT_FALSE(exists(tmp / "Users/nobody"));
}

// With nothing stored, the launch leaves duplicateLimitSize empty. After 1048576 is stored under
// kDuplicateLimitSize, the next launch applies it. TearDown clears it again.
TEST_F(AppDelegateTest, TheDuplicateSizeLimitIsAppliedOnlyWhenStored) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    launch(defaults);
    EXPECT_FALSE(duplicateLimitSize());
    defaults.set(AppDelegate::kDuplicateLimitSize, 1048576);
    launch(defaults);
    EXPECT_EQ(duplicateLimitSize(), 1048576);
}

TEST_F(AppDelegateTest, LinksReadTheirAddressesFromTheStringTable) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    LocalizationServices language(defaults);
    AppDelegate shell(defaults, language);
    // Each key in kLinkKeys must resolve through the string table to an address with the shared
    // prefix, not to the key itself.
    for (const char* key : AppDelegate::kLinkKeys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(shell.linkAddress(key).rfind("https://www.example.com/", 0), 0u);
    }
}

// keyDown leaves the popover alone and rightMouseDown closes it. A later leftMouseDown finds it
// already hidden, so closed stays 1. After termination, shown is true again but nothing closes,
// because the monitor ended with the run. The mask is compared only against the value the shell
// installs.
TEST_F(AppDelegateTest, OutsideMouseDownsCloseAShownPopoverAndNothingElseDoes) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    LocalizationServices language(defaults);
    AppDelegate shell(defaults, language);
    bool shown = true;
    int closed = 0;
    shell.popoverShown = [&] { return shown; };
    shell.closePopover = [&] {
        ++closed;
        shown = false;
    };
    LaunchOptions options;
    options.watchTrash = false;
    shell.applicationDidFinishLaunching(options);
    EXPECT_EQ(shell.eventMonitor->mask(), 10u);
    EventMonitor::dispatch({InputEvent::keyDown});
    EXPECT_EQ(closed, 0);
    EventMonitor::dispatch({InputEvent::rightMouseDown});
    EXPECT_EQ(closed, 1);
    EventMonitor::dispatch({InputEvent::leftMouseDown});  // already closed
    EXPECT_EQ(closed, 1);
    shown = true;
    shell.applicationShouldTerminate();  // the monitor is gone with the run
    EventMonitor::dispatch({InputEvent::leftMouseDown});
    EXPECT_EQ(closed, 1);
}

TEST_F(AppDelegateTest, DocumentsHandedToTheProgramReachTheRegisteredProvider) {
    platform::UserDefaults defaults(tmp / "prefs.plist");
    LocalizationServices language(defaults);
    std::vector<std::string> got;
    {
        AppDelegate shell(defaults, language);
        shell.onOpenFiles = [&](const std::vector<std::string>& p) { got = p; };
        LaunchOptions options;
        options.watchTrash = false;
        shell.applicationDidFinishLaunching(options);
        ASSERT_EQ(servicesProvider(), &shell);
        servicesProvider()->openFiles({"/tmp/a.rar"});
    }
    EXPECT_EQ(got, std::vector<std::string>{"/tmp/a.rar"});
    EXPECT_EQ(servicesProvider(), nullptr);
}

}  // namespace
