// The Trash watcher over a real Trash folder of a fake machine, with the notifications kept by
// the recording backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/Path.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Localization.h"
#include "status/FolderEventMonitor.h"
#include "status/NotificationService.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
namespace fs = std::filesystem;

namespace {

// The static sets of trashed applications and pending uninstalls outlive each test, so SetUp
// clears them. SetUp also installs a recording notifier and the English language for the
// notification texts; TearDown removes the notifier and the activation callback.
class TrashWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        FolderEventMonitor::trashedApps().clear();
        FolderEventMonitor::pendingUninstalls().clear();
        notifier = std::make_shared<platform::RecordingNotifier>();
        NotificationService::shared().setBackend(notifier);
        platform::Localization::shared().setLanguage("en");
    }
    void TearDown() override {
        NotificationService::shared().setOnActivate({});
        NotificationService::shared().setBackend(nullptr);
    }

    // Starts a watcher on the layout's Trash; every report and departure is recorded.
    std::unique_ptr<FolderEventMonitor> watch(const platform::Layout& layout) {
        // The program name passed here is the one whose own bundles post nothing, as the test with
        // Clarimond.app and Clarimond Helper.app shows.
        auto m = std::make_unique<FolderEventMonitor>(layout, "Clarimond");
        m->trashPath = layout.trash();
        // The name is taken after trimming trailing slashes, so a path ending in "Editor.app/" is
        // recorded as "Editor.app".
        m->onReported = [this](const platform::FileURL& url, const platform::Error&) {
            reported.push_back(platform::lastPathComponent(trimmed(url.path())));
        };
        m->pendingItemsUpdate = [this](const platform::FileURL& url) {
            left.push_back(platform::lastPathComponent(trimmed(url.path())));
        };
        EXPECT_TRUE(m->start());
        return m;
    }
    static std::string trimmed(std::string p) {
        platform::trimTrailingSlashes(p);
        return p;
    }
    // Lets the watch deliver what has happened so far: a sentinel application trashed last is
    // reported after everything before it (one watch reports in order), then forgotten.
    void settle(const std::string& trash) {
        // The counter gives each sentinel a new name, so an earlier sentinel's report can never
        // satisfy this wait.
        std::string name = ".sentinel-" + std::to_string(sentinels) + ".app";
        makeDir(trash + "/" + name);
        ASSERT_TRUE(platform::MainQueue::shared().runUntil(
            [&] { return std::find(reported.begin(), reported.end(), name) != reported.end(); },
            std::chrono::seconds(5)));
        ++sentinels;
        // The sentinel is removed from the reports and from both static sets, so later checks see
        // only the test's own items.
        std::erase(reported, name);
        FolderEventMonitor::trashedApps().erase(trash + "/" + name);
        FolderEventMonitor::pendingUninstalls().erase(trash + "/" + name);
        fs::remove(trash + "/" + name);
    }
    // Each sentinel posts one notification of its own, and this subtracts them.
    size_t delivered() const { return notifier->delivered().size() - sentinels; }
    static void makeApp(const std::string& path) {
        // A bundle with a Contents/MacOS folder and an Info.plist is what these tests trash as an
        // application.
        makeDir(path + "/Contents/MacOS");
        writeText(path + "/Contents/Info.plist", "<plist/>");
    }

    TempDir tmp;
    std::shared_ptr<platform::RecordingNotifier> notifier;
    std::vector<std::string> reported, left;
    size_t sentinels = 0;
};

TEST_F(TrashWatch, AnApplicationMovedToTheTrashNotifiesOnceAndAgainAfterLeaving) {
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeDir(trash);
    makeApp(tmp / "Applications/Editor.app");
    auto monitor = watch(layout);

    fs::rename(tmp / "Applications/Editor.app", trash + "/Editor.app");
    // settle makes sure the rename has been handled before anything is counted.
    settle(trash);
    ASSERT_EQ(delivered(), 1u);
    auto n = notifier->delivered()[0];
    EXPECT_EQ(n.identifier, "New App move to Trash");
    EXPECT_EQ(n.title, "An application was moved to the Trash");
    EXPECT_EQ(n.subtitle, "Open Clarimond to clean the files it left behind");
    ASSERT_EQ(n.actions.size(), 2u);
    EXPECT_EQ(n.actions[0].title, "Clean");
    EXPECT_EQ(n.actions[1].title, "Cancel");
    // Both static sets hold the full path inside the Trash.
    EXPECT_EQ(FolderEventMonitor::trashedApps(), std::set<std::string>{trash + "/Editor.app"});
    EXPECT_EQ(FolderEventMonitor::pendingUninstalls(),
              std::set<std::string>{trash + "/Editor.app"});

    // Changes inside the trashed bundle, and to the bundle itself, post nothing.
    writeText(trash + "/Editor.app/Contents/MacOS/log", "x");
    ::chmod((trash + "/Editor.app").c_str(), 0700);
    // Writing inside the bundle and changing its mode must not count as a new arrival.
    settle(trash);
    EXPECT_EQ(delivered(), 1u);
    EXPECT_TRUE(left.empty());

    // Put back, then trashed again: a new notification.
    fs::rename(trash + "/Editor.app", tmp / "Applications/Editor.app");
    settle(trash);
    EXPECT_EQ(left, std::vector<std::string>{"Editor.app"});
    EXPECT_TRUE(FolderEventMonitor::trashedApps().empty());
    fs::rename(tmp / "Applications/Editor.app", trash + "/Editor.app");
    settle(trash);
    // Trashed again after leaving, the same application is notified a second time.
    EXPECT_EQ(delivered(), 2u);
    EXPECT_EQ(reported, (std::vector<std::string>{"Editor.app", "Editor.app"}));
}

TEST_F(TrashWatch, DocumentsFoldersAndTheProgramItselfPostNothing) {
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeDir(trash);
    auto monitor = watch(layout);
    makeDir(trash + "/Photos from 2019");
    writeText(trash + "/report.app.txt", "x");
    writeText(trash + "/tool.AppImage", "x");  // not an application on the macOS layout
    makeApp(trash + "/Clarimond.app");
    // Bundles of the program itself are skipped.
    makeApp(trash + "/Clarimond Helper.app");
    settle(trash);
    EXPECT_EQ(delivered(), 0u);
    EXPECT_TRUE(FolderEventMonitor::trashedApps().empty());
}

TEST_F(TrashWatch, OnLinuxAnAppImageCountsAsAnApplication) {
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeDir(tmp / "home/alice");
    auto monitor = watch(layout);  // the Trash folder does not exist yet
    std::string elf(
        "\x7F"
        "ELF\x02\x01\x01\x00"
        "AI\x02",
        11);
    // The bytes written make editor count as an application, while plain, which shares the first
    // bytes but ends differently, does not.
    writeText(tmp / "Downloads/editor", elf + std::string(100, '\0'));
    writeText(tmp / "Downloads/Player-x86_64.AppImage", "x");
    writeText(tmp / "Downloads/plain", std::string("\x7F"
                                                   "ELF\x02\x01\x01\x00\x00\x00\x00",
                                                   11));
    // The Trash is made only after the watcher has started; settle shows the watcher now sees it.
    makeDir(trash);
    settle(trash);
    for (const char* name : {"editor", "Player-x86_64.AppImage", "plain"})
        fs::rename(tmp / (std::string("Downloads/") + name), trash + "/" + name);
    makeApp(tmp / "Downloads/Old.app");
    // A .app bundle also counts on the Linux layout.
    fs::rename(tmp / "Downloads/Old.app", trash + "/Old.app");
    settle(trash);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"Old.app", "Player-x86_64.AppImage", "editor"}));
    // Emptying the Trash: the files are gone, and each leaves the reported set.
    for (const char* name : {"editor", "Player-x86_64.AppImage", "plain"})
        fs::remove(trash + "/" + name);
    settle(trash);
    std::sort(left.begin(), left.end());
    // plain was never reported, so its removal is not a departure.
    EXPECT_EQ(left, (std::vector<std::string>{"Player-x86_64.AppImage", "editor"}));
}

TEST_F(TrashWatch, OnlyBundleTopsCount) {
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeApp(trash + "/Editor.app");
    makeApp(trash + "/Editor.app/Contents/Helpers/Inner.app");
    FolderEventMonitor monitor(layout, "Clarimond");
    // handleEvents is called directly, without start. An application nested in another bundle and
    // a file inside a bundle post nothing.
    monitor.handleEvents({trash + "/Editor.app/Contents/Helpers/Inner.app",
                          trash + "/Editor.app/Contents/Info.plist"});
    EXPECT_TRUE(notifier->delivered().empty());
    // The bundle's top with a trailing slash counts as the application.
    monitor.handleEvents({trash + "/Editor.app/"});
    EXPECT_EQ(delivered(), 1u);
    monitor.handleEvents({trash + "/Gone.app"});  // an event for what is no longer there
    EXPECT_EQ(delivered(), 1u);

    // A top is a name ending in ".app" with something before the suffix and no ".app" folder above
    // it.
    EXPECT_TRUE(isBundleTop("/x/Editor.app"));
    EXPECT_TRUE(isBundleTop("/x/Folder/Editor.app"));
    EXPECT_FALSE(isBundleTop("/x/Editor.app/Contents/Helpers/Inner.app"));
    EXPECT_FALSE(isBundleTop("/x/Editor.application"));
    EXPECT_FALSE(isBundleTop("/x/.app"));
}

TEST_F(TrashWatch, CleanAsksTheLeftoversProviderAndCancelChangesNothing) {
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeApp(trash + "/Editor.app");
    FolderEventMonitor monitor(layout, "Clarimond");
    std::vector<std::string> activated;
    NotificationService::shared().setOnActivate(
        [&](const std::string& identifier) { activated.push_back(identifier); });
    monitor.handleEvents({trash + "/Editor.app"});

    notifier->activate("New App move to Trash", NotificationService::kCancelAction);
    notifier->activate("New App move to Trash", NotificationService::kCleanAction);
    // Of the three activations, two reach the onActivate callback, and pendingUninstalls keeps its
    // single entry.
    notifier->activate("New App move to Trash", "default");
    platform::MainQueue::shared().runUntil([&] { return activated.size() == 2; },
                                           std::chrono::seconds(2));
    // Draining after the wait lets any late work run before the counts are checked.
    platform::MainQueue::shared().drain();
    EXPECT_EQ(activated.size(), 2u);
    EXPECT_EQ(FolderEventMonitor::pendingUninstalls().size(), 1u);

    // The uninstaller's knowledge arrives through the provider; the default knows nothing.
    auto app = platform::FileURL::fromPath(trash + "/Editor.app", true);
    // The default provider knows no leftovers and returns an empty list.
    EXPECT_TRUE(TrashedAppLeftovers::provider()->leftoversOf(app).empty());
    struct Known : TrashedAppLeftovers {
        std::vector<std::string> leftoversOf(const platform::FileURL&) const override {
            return {"/Users/alice/Library/Caches/com.example.Editor"};
        }
    };
    TrashedAppLeftovers::setProvider(std::make_shared<Known>());
    EXPECT_EQ(TrashedAppLeftovers::provider()->leftoversOf(app).size(), 1u);
    // Setting nullptr brings back the default, which again returns an empty list.
    TrashedAppLeftovers::setProvider(nullptr);
    EXPECT_TRUE(TrashedAppLeftovers::provider()->leftoversOf(app).empty());
}

TEST_F(TrashWatch, AFailedDeliveryStillReportsTheApplication) {
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    std::string trash = layout.trash();
    makeApp(trash + "/Editor.app");
    FolderEventMonitor monitor(layout, "Clarimond");
    std::string error;
    monitor.onReported = [&](const platform::FileURL&, const platform::Error& e) {
        error = e.message();
    };
    // Makes the next delivery fail with this message; onReported still receives the application
    // together with that error.
    notifier->failWith("no session bus");
    monitor.handleEvents({trash + "/Editor.app"});
    EXPECT_EQ(error, "no session bus");
    // The application stays recorded even though its notification failed.
    EXPECT_EQ(FolderEventMonitor::trashedApps().size(), 1u);
}

}  // namespace
