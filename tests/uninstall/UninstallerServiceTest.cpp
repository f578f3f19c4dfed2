// The uninstaller over fake machines: which applications are listed, which leftovers each gets,
// and what a removal takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>

#include "app/Services.h"
#include "clean/CleanPlan.h"
#include "platform/core/Log.h"
#include "platform/formats/Plist.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "scan/ScanningFramework.h"
#include "status/FolderEventMonitor.h"
#include "support/FakeFlatpak.h"
#include "support/FakeMachine.h"
#include "support/TempDir.h"
#include "uninstall/UninstallFolderInfo.h"
#include "uninstall/UninstallerService.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// A bundle with an Info.plist naming its identifier (none when empty) and a 1000-byte program.
void makeBundle(const std::string& path, const std::string& identifier) {
    // The program file is written before the identifier check, so a bundle without an identifier
    // still exists on disk with a nonzero size and simply lacks an Info.plist.
    makeFile(path + "/Contents/MacOS/program", 1000);
    if (identifier.empty()) return;
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", identifier);
    // writeFile returns an error text that is empty on success; because this helper returns void,
    // a failed ASSERT_EQ here ends only the helper, not the calling test.
    ASSERT_EQ(info.writeFile(path + "/Contents/Info.plist"), "");
}

// Each test takes a fresh feature with an empty category list, because run fills
// feature->categoryInfo with one category per listed application.
FeatureInfoPtr uninstallerFeature() {
    return std::make_shared<FeatureInfo>(
        0, FeatureKind::Clean, TickState::ticked, "Uninstaller", std::nullopt, "Uninstaller", "",
        std::vector<CategoryURL>{}, std::vector<CategoryInfoPtr>{});
}

// A set makes comparisons independent of the order in which leftovers were found, and a path
// reported twice counts once.
std::set<std::string> pathsOf(const CategoryInfo& c) {
    std::set<std::string> out;
    for (const auto& d : c.details) out.insert(d->url.path());
    return out;
}

// Relies on out.applications and feature->categoryInfo sharing positions, so the category at index
// i belongs to application i. Returns null when no application has the name, and callers ASSERT on
// that before dereferencing.
const CategoryInfo* categoryNamed(const UninstallOutcome& out, const std::string& name) {
    for (size_t i = 0; i < out.applications.size(); ++i)
        if (out.applications[i].name == name) return out.feature->categoryInfo[i].get();
    return nullptr;
}

// Sorting keeps the expectations independent of the order in which the search visits folders.
std::vector<std::string> namesOf(const UninstallOutcome& out) {
    std::vector<std::string> names;
    for (const auto& a : out.applications) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A Mac with applications that must and must not be listed, and leftovers of each kind.
struct MacFixture {
    FakeMachine m;
    // lib is the fake user's Library folder and shared is the shared folder; the tests build their
    // expected leftover paths from both.
    std::string lib, shared;
    MacFixture() {
        lib = m.home() + "/Library";
        shared = m.at("/Users/Shared");
        // Foo is the application whose leftovers the tests trace; its identifier org.foo.Foo is
        // the key for the preference, agent, container and pane matches below.
        makeBundle(m.at("/Applications/Foo.app"), "org.foo.Foo");
        // Safari and Mail carry com.apple identifiers and are expected to be missing from the
        // list.
        makeBundle(m.at("/Applications/Safari.app"), "com.apple.Safari");
        makeBundle(m.at("/Applications/Mail.app"), "com.apple.mail");
        // Outer has no identifier, so it is known only by name; Inner sits inside Outer's bundle
        // and must not be listed as an application of its own.
        makeBundle(m.at("/Applications/Outer.app"), "");
        makeBundle(m.at("/Applications/Outer.app/Contents/Helpers/Inner.app"), "");
        // Deep6 sits six folders below home and is listed; Deep7, one folder deeper, is not, so
        // the expected names pin the search depth between them.
        makeBundle(m.home() + "/a/b/c/d/e/Deep6.app", "");
        makeBundle(m.home() + "/a/b/c/d/e/f/Deep7.app", "");
        // Helper's identifier is Foo's plus one more part, so a file named by Helper's identifier
        // also starts with Foo's identifier and a dot, and is expected under both applications.
        makeBundle(m.home() + "/Downloads/Helper.app", "org.foo.Foo.Helper");
        // Bar's short identifier com.Bar lets the pane cases show that only panes below it
        // (com.Bar.Tools) match, not com.BarPane.
        makeBundle(m.home() + "/Downloads/Bar.app", "com.Bar");
        // Foo's leftovers, and look-alikes that are not.
        makeFile(lib + "/Preferences/org.foo.Foo.plist", 100);
        makeFile(m.at("/Library/LaunchAgents/org.foo.Foo.agent.plist"), 50);
        // Only the container folder itself is expected as the leftover, not the file inside it, so
        // the whole folder is removed as one entry.
        makeFile(lib + "/Containers/org.foo.Foo/Data/x", 300);
        makeFile(lib + "/Application Support/Foo/db", 200);
        // "Foo Helper" contains both application names as words but equals neither, so it stays
        // out of both lists.
        makeFile(lib + "/Application Support/Foo Helper/db", 7);
        // The shared folder: whole names only.
        makeFile(shared + "/Foo/cache", 30);
        makeFile(shared + "/Foo Helper/cache", 30);
        // Helper.log counts as Helper's whole name despite its extension, unlike "Foo Helper"
        // beside it.
        makeFile(shared + "/Helper.log", 3);
        // Both Foo's (org.foo.Foo.) and Helper's (org.foo.Foo.Helper.).
        makeFile(m.at("/Library/LaunchAgents/org.foo.Foo.Helper.agent.plist"), 40);
        // Both cache folders match Foo by identifier or by name, yet the removal test expects them
        // to remain.
        makeFile(lib + "/Caches/org.foo.Foo/c", 999);
        makeFile(lib + "/Caches/Foo/c", 999);
        makeFile(lib + "/Preferences/org.foo.Foobar.plist.lock", 1);  // contains "org.foo.Foo" only
        // Preference panes: by the whole identifier or one below it; "com.apple" never. A pane
        // that only shares the identifier's first parts belongs to someone else.
        makeBundle(lib + "/PreferencePanes/FooPane.prefPane", "org.foo.Foo.Pane");
        // org.foo.FooPane starts with Foo's identifier text but not at a dot boundary, so it
        // belongs to nobody.
        makeBundle(lib + "/PreferencePanes/Sibling.prefPane", "org.foo.FooPane");
        makeBundle(lib + "/PreferencePanes/Apple.prefPane", "com.apple");
        makeBundle(m.at("/Library/PreferencePanes/BarPane.prefPane"), "com.BarPane");
        makeBundle(m.at("/Library/PreferencePanes/BarTools.prefPane"), "com.Bar.Tools");
        // An identifier without a dot matches no application's pane search.
        makeBundle(m.at("/Library/PreferencePanes/Plain.prefPane"), "Plain");
    }
};

}  // namespace

TEST(UninstallerService, ListsUserApplicationsButNotSystemOnesNestedOnesOrTooDeepOnes) {
    MacFixture f;
    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = f.m.layout();
    // run returns directly; results holds the outcome and stopped tells whether the run was cut
    // short.
    auto done = UninstallerService::run(r);
    const auto& out = done.results;
    EXPECT_FALSE(done.stopped);
    // The expected names show every exclusion at once: the two com.apple bundles, Inner nested in
    // Outer, and Deep7 beyond the depth limit.
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"Bar", "Deep6", "Foo", "Helper", "Outer"}));
    EXPECT_EQ(Service::scanStatus(0), kScanFinished);
    // One category per application: finder = position, title = the bundle's, size = the sum.
    int64_t total = 0;
    for (size_t i = 0; i < r.feature->categoryInfo.size(); ++i) {
        const auto& c = r.feature->categoryInfo[i];
        // finder equals the position, which is what lets categoryNamed and the removal tests map
        // an application to its category by index.
        EXPECT_EQ(c->finder, static_cast<int64_t>(i));
        EXPECT_EQ(c->type, CategoryKind::Clean);
        // Every category starts unticked; the uninstall run below ticks one with updateSelection
        // before planning.
        EXPECT_EQ(c->state, TickState::unticked);
        ASSERT_FALSE(c->details.empty());
        // The first detail is the application bundle itself, and the category takes its title from
        // that detail.
        EXPECT_EQ(c->title, c->details.front()->title);
        EXPECT_EQ(c->details.front()->url.path(), out.applications[i].path);
        int64_t sum = 0;
        for (const auto& d : c->details) sum += d->size;
        // Each category's size is the sum of its details, and out.total equals the sum over all
        // categories, so nothing is counted outside them.
        EXPECT_EQ(c->size, sum);
        total += sum;
    }
    EXPECT_EQ(out.total, total);
}

TEST(UninstallerService, FindsLeftoversByIdentifierAndExactNameButNeverCaches) {
    MacFixture f;
    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = f.m.layout();
    auto out = UninstallerService::run(r).results;
    const CategoryInfo* foo = categoryNamed(out, "Foo");
    ASSERT_TRUE(foo);
    // Foo's set holds the agent named by Helper's identifier but none of the caches, the Foobar
    // lock, "Foo Helper" or the sibling pane.
    EXPECT_EQ(pathsOf(*foo), (std::set<std::string>{
                                 f.m.at("/Applications/Foo.app"),
                                 f.lib + "/Preferences/org.foo.Foo.plist",
                                 f.m.at("/Library/LaunchAgents/org.foo.Foo.agent.plist"),
                                 f.m.at("/Library/LaunchAgents/org.foo.Foo.Helper.agent.plist"),
                                 f.lib + "/Containers/org.foo.Foo",
                                 f.lib + "/Application Support/Foo",
                                 f.shared + "/Foo",
                                 f.lib + "/PreferencePanes/FooPane.prefPane",
                             }));
    // "Foo Helper" in the shared folder is neither Foo's nor Helper's: names match whole.
    const CategoryInfo* helper = categoryNamed(out, "Helper");
    ASSERT_TRUE(helper);
    // Helper keeps only its own bundle, the log named after it and the agent it shares with Foo.
    EXPECT_EQ(
        pathsOf(*helper),
        (std::set<std::string>{f.m.home() + "/Downloads/Helper.app", f.shared + "/Helper.log",
                               f.m.at("/Library/LaunchAgents/org.foo.Foo.Helper.agent.plist")}));
    // com.Bar keeps the panes below its identifier, not every "com." pane.
    const CategoryInfo* bar = categoryNamed(out, "Bar");
    ASSERT_TRUE(bar);
    // Bar's set excludes com.BarPane, whose name only starts with Bar's identifier text.
    EXPECT_EQ(pathsOf(*bar),
              (std::set<std::string>{f.m.home() + "/Downloads/Bar.app",
                                     f.m.at("/Library/PreferencePanes/BarTools.prefPane")}));
}

TEST(UninstallFolderInfo, LocationListsAndSearches) {
    FakeMachine m;
    auto all = UninstallFolderInfo::locationList(m.layout());
    // The full list has fourteen places: it begins with the system Preferences, has the user's
    // Application Support at index 12 and ends with the shared folder.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.front(), m.at("/Library/Preferences"));
    EXPECT_EQ(all[12], m.home() + "/Library/Application Support");
    EXPECT_EQ(all.back(), m.at("/Users/Shared"));
    auto user = UninstallFolderInfo::userLocationList(m.layout());
    // The user's places are entries 6 through 11 of the full list, six in all, with system places
    // before them.
    EXPECT_EQ(user, std::vector<std::string>(all.begin() + 6, all.begin() + 12));
    EXPECT_EQ(UninstallFolderInfo::systemApplications().size(), 37u);
    auto chrome = UninstallFolderInfo::chromeList(m.layout());
    // The Chrome list has ten fixed paths, the first being the user's Chrome preferences file.
    ASSERT_EQ(chrome.size(), 10u);
    EXPECT_EQ(chrome.front(), m.home() + "/Library/Preferences/com.google.Chrome.plist");

    // A Chrome application also takes its Keystone caches, though Caches is searched nowhere.
    makeBundle(m.at("/Applications/Google Chrome.app"), "com.google.Chrome");
    makeFile(m.home() + "/Library/Caches/com.google.Keystone/x", 5);
    makeFile(m.home() + "/Library/Application Support/Google/Chrome/Default/History", 5);
    // Both expected paths are folders: the Keystone cache is found by the Chrome rule even though
    // Caches is in no search list, and Chrome's data is reported as the Google/Chrome folder
    // rather than the History file inside it.
    auto found =
        UninstallFolderInfo::leftovers(m.at("/Applications/Google Chrome.app"), m.layout());
    EXPECT_EQ(found,
              (std::set<std::string>{m.home() + "/Library/Caches/com.google.Keystone",
                                     m.home() + "/Library/Application Support/Google/Chrome"}));

    // Searches keep direct entries only, and hidden ones never.
    makeFile(m.root() + "/s/Foo.txt", 1);
    makeFile(m.root() + "/s/.Foo", 1);
    makeFile(m.root() + "/s/sub/Foo", 1);
    // Foo.txt matches; .Foo is hidden and sub/Foo is not a direct entry, so neither is returned.
    EXPECT_EQ(UninstallFolderInfo::keywordSearch("Foo", m.root() + "/s"),
              (std::set<std::string>{m.root() + "/s/Foo.txt"}));
    // A folder that does not exist gives an empty set rather than an error.
    EXPECT_TRUE(UninstallFolderInfo::keywordSearch("Foo", m.root() + "/none").empty());
    // A keyword without a dot names no preference pane at all.
    makeBundle(m.root() + "/p/Plain.prefPane", "Plain");
    // This holds even though Plain's Info.plist names exactly that identifier.
    EXPECT_TRUE(UninstallFolderInfo::preferencePaneSearch("Plain", m.root() + "/p").empty());
}

TEST(UninstallerService, RemovalTakesTheListedPathsOnlyAndASharedLeftoverOnce) {
    MacFixture f;
    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = f.m.layout();
    auto out = UninstallerService::run(r).results;
    // Negative one marks a name that was not found, which the ASSERT_GE checks below catch before
    // the values are used.
    int64_t fooFinder = -1, helperFinder = -1;
    for (size_t i = 0; i < out.applications.size(); ++i) {
        if (out.applications[i].name == "Foo") fooFinder = static_cast<int64_t>(i);
        if (out.applications[i].name == "Helper") helperFinder = static_cast<int64_t>(i);
    }
    ASSERT_GE(fooFinder, 0);
    ASSERT_GE(helperFinder, 0);
    auto plan = UninstallerService::removalPlan(*r.feature, {fooFinder, helperFinder}, false, 2);
    std::vector<std::string> planned;
    for (const auto& e : plan.entries) planned.push_back(e.path);
    const std::string sharedAgent = f.m.at("/Library/LaunchAgents/org.foo.Foo.Helper.agent.plist");
    // The agent listed under both Foo and Helper enters the plan once, so a removal never tries to
    // delete the same path twice.
    EXPECT_EQ(std::count(planned.begin(), planned.end(), sharedAgent), 1);
    EXPECT_EQ(plan.count(), 10);  // Foo's 8, Helper's bundle and log

    // --keep-app: the bundles stay out of the plan.
    auto keep = UninstallerService::removalPlan(*r.feature, {fooFinder}, true, 2);
    for (const auto& e : keep.entries) EXPECT_NE(e.path, f.m.at("/Applications/Foo.app"));
    EXPECT_EQ(keep.count(), 7);

    // The plan is rebuilt for Foo alone, so the real removal below covers exactly Foo's eight
    // listed paths.
    plan = UninstallerService::removalPlan(*r.feature, {fooFinder}, false, 2);
    // runBlocking waits for startClean to report and returns its CleanReport together with any
    // error.
    auto done = platform::runBlocking<CleanReport>([&](platform::RunObserver<CleanReport> o) {
        return startClean(plan, r.feature->categoryInfo, std::move(o));
    });
    EXPECT_TRUE(done.results.leftBehind.empty());
    EXPECT_EQ(done.results.removed, 8);
    for (const char* gone : {"/Applications/Foo.app", "/Users/Shared/Foo"})
        EXPECT_FALSE(exists(f.m.at(gone))) << gone;
    // The plist inside Preferences is gone, while the lock file beside it, which only resembles
    // Foo's identifier, is checked below to remain.
    EXPECT_FALSE(exists(f.lib + "/Preferences/org.foo.Foo.plist"));
    // Everything that was not listed is still there.
    for (const std::string& kept :
         {f.lib + "/Application Support/Foo Helper/db", f.lib + "/Caches/org.foo.Foo/c",
          f.lib + "/Caches/Foo/c", f.lib + "/Preferences/org.foo.Foobar.plist.lock",
          f.lib + "/PreferencePanes/Apple.prefPane/Contents/Info.plist",
          f.lib + "/PreferencePanes/Sibling.prefPane/Contents/Info.plist",
          f.shared + "/Foo Helper/cache", f.m.at("/Applications/Safari.app/Contents/MacOS/program"),
          f.m.home() + "/Downloads/Helper.app/Contents/MacOS/program"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST(UninstallerService, NamesAndIdsOfTheLinuxLayout) {
    // Each case pairs a file name with the name appImageName must give: the extension, a trailing
    // version and a machine suffix are dropped, with any letter case, but only whole words count
    // as machine names.
    struct {
        const char* file;
        const char* name;
    } names[] = {
        {"Foo-1.2-x86_64.AppImage", "Foo"},
        {"Foo.AppImage", "Foo"},
        {"my_app_2.AppImage", "my_app"},
        {"Foo-bar-1.0.appimage", "Foo-bar"},
        {"tool_3", "tool"},
        {"plain", "plain"},
        {"-1.AppImage", "-1"},
        {"Editor-x86_64.AppImage", "Editor"},
        {"Editor_aarch64.AppImage", "Editor"},
        {"Editor-X86-64.appimage", "Editor"},
        {"Editor-v2.1-amd64.AppImage", "Editor"},
        {"Editor-armhf", "Editor"},
        {"Editor-armory.AppImage", "Editor-armory"},  // a word, not a machine name
        {"Foo_x86.AppImage", "Foo"},
    };
    // "-1.AppImage" keeps "-1", so a name that would otherwise end up empty keeps its stem.
    for (const auto& c : names)
        EXPECT_EQ(UninstallerService::appImageName(c.file), c.name) << c.file;
    // Valid ids have at least three dot-separated parts, each starting with a letter, and may use
    // hyphens and underscores.
    for (const char* good : {"org.example.App", "com.a-b.C_d", "io.github.x.Y"})
        EXPECT_TRUE(UninstallerService::isFlatpakId(good)) << good;
    // Rejected: too few parts, a leading option dash, an empty part, a part starting with a digit,
    // spaces and a slash.
    for (const char* bad : {"", "org.example", "--system", "org..App", "org.1x.App", "a.b.c d",
                            "org.example.App/../x", "Application ID"})
        EXPECT_FALSE(UninstallerService::isFlatpakId(bad)) << bad;
}

TEST(UninstallerService, LinuxHomeWithAnAppImageAFlatpakAndTheirLeftovers) {
    TempDir tmp;
    // The Linux layout is rooted in the temporary folder and made current because some calls read
    // the current layout; the last line sets the system default again so that later tests get it
    // back.
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    platform::Layout::setCurrent(layout);
    const std::string home = layout.home();
    // An AppImage by its suffix, one by its magic bytes only, and a look-alike that is neither.
    makeFile(home + "/Applications/Foo-1.2-x86_64.AppImage", 4000);
    // The byte string holds embedded zero bytes, so its length of 11 is passed explicitly; built
    // from a plain C string it would stop at the first zero.
    writeText(home + "/.local/bin/bar_2.0", std::string("\x7f"
                                                        "ELF\x02\x01\x01\x00"
                                                        "AI\x02",
                                                        11) +
                                                std::string(100, '\0'));
    // A shell script is neither an AppImage by suffix nor by content, so it is not listed.
    writeText(home + "/.local/bin/script", "#!/bin/sh\n");
    // /opt: one folder a package owns, one nobody does.
    makeFile(tmp.path() + "/opt/google/chrome/chrome", 10);
    makeFile(tmp.path() + "/opt/Baz/baz", 20);
    // The package file list claims /opt/google, so Chrome is not listed, while the unclaimed
    // /opt/Baz becomes an application named Baz.
    writeText(tmp.path() + "/var/lib/dpkg/info/google-chrome-stable.list",
              "/.\n/opt\n/opt/google\n/opt/google/chrome\n/opt/google/chrome/chrome\n");
    // The fake flatpak knows one user installation and one system installation, and both are
    // expected in the list.
    installFakeFlatpak(tmp.path(), {{"org.example.App", false}, {"org.example.Sys", true}});
    makeFile(home + "/.local/share/flatpak/app/org.example.App/current/files/bin", 500);
    makeFile(tmp.path() + "/var/lib/flatpak/app/org.example.Sys/x", 600);
    // Leftovers.
    makeFile(home + "/.config/Foo/settings", 1);
    makeFile(home + "/.config/foo/more", 2);
    makeFile(home + "/.cache/foo/c", 4);
    makeFile(home + "/.config/autostart/foo.desktop", 8);
    makeFile(home + "/.config/Foobar/x", 16);  // another program
    makeFile(home + "/.var/app/org.example.App/config/x", 32);
    makeFile(home + "/.local/share/applications/org.example.App.desktop", 64);
    makeFile(home + "/.local/share/icons/hicolor/256x256/apps/org.example.App.png", 128);
    makeFile(home + "/.local/share/baz/data", 256);

    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = layout;
    auto out = UninstallerService::run(r).results;
    // bar comes from bar_2.0 after its version is dropped; Chrome's folder under /opt is absent
    // because a package owns it.
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"Baz", "Foo", "bar", "org.example.App",
                                                      "org.example.Sys"}));
    const CategoryInfo* foo = categoryNamed(out, "Foo");
    ASSERT_TRUE(foo);
    // Both "Foo" and "foo" under .config match, as do the lowercase cache and autostart entry, so
    // names are compared without regard to case here while Foobar is not matched.
    EXPECT_EQ(pathsOf(*foo), (std::set<std::string>{home + "/Applications/Foo-1.2-x86_64.AppImage",
                                                    home + "/.config/Foo", home + "/.config/foo",
                                                    home + "/.cache/foo",
                                                    home + "/.config/autostart/foo.desktop"}));
    const CategoryInfo* app = categoryNamed(out, "org.example.App");
    ASSERT_TRUE(app);
    EXPECT_EQ(
        pathsOf(*app),
        (std::set<std::string>{
            home + "/.local/share/flatpak/app/org.example.App", home + "/.var/app/org.example.App",
            home + "/.local/share/applications/org.example.App.desktop",
            home + "/.local/share/icons/hicolor/256x256/apps/org.example.App.png"}));
    // The Flatpak's first detail is its installation folder, sized by the 500-byte file inside it.
    EXPECT_EQ(app->details.front()->size, 500);
    const CategoryInfo* baz = categoryNamed(out, "Baz");
    ASSERT_TRUE(baz);
    // Baz's leftover under .local/share is the lowercase "baz", found for the application listed
    // from /opt.
    EXPECT_EQ(pathsOf(*baz),
              (std::set<std::string>{tmp.path() + "/opt/Baz", home + "/.local/share/baz"}));

    // The Flatpak goes with flatpak; its leftovers with the plan, never flatpak's own folder.
    int64_t appFinder = -1;
    InstalledApplication flatpak;
    for (size_t i = 0; i < out.applications.size(); ++i)
        if (out.applications[i].name == "org.example.App") {
            appFinder = static_cast<int64_t>(i);
            flatpak = out.applications[i];
        }
    auto plan = UninstallerService::removalPlan(*r.feature, {appFinder}, false, 2);
    for (const auto& e : plan.entries)
        EXPECT_FALSE(e.path.find("/flatpak/") != std::string::npos) << e.path;
    // Three entries remain once the Flatpak's own folder is left to flatpak: the sandbox data, the
    // desktop file and the icon.
    EXPECT_EQ(plan.count(), 3);
    std::optional<std::string> error;
    // The callback receives an empty text on success or the failure text; runUntil drives the main
    // queue until that callback has run.
    UninstallerService::uninstallFlatpak(flatpak, layout, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "");
    EXPECT_NE(
        fakeFlatpakLog(tmp.path()).find("uninstall --user --noninteractive -y org.example.App"),
        std::string::npos);
    // After the removal the fake's record lists only the system installation.
    EXPECT_EQ(fakeFlatpakApps(tmp.path()), "org.example.Sys\tsystem\n");
    auto done = platform::runBlocking<CleanReport>([&](platform::RunObserver<CleanReport> o) {
        return startClean(plan, r.feature->categoryInfo, std::move(o));
    });
    EXPECT_EQ(done.results.removed, 3);
    EXPECT_FALSE(exists(home + "/.var/app/org.example.App"));
    // The plan never touched flatpak's folder, so whatever flatpak leaves there stays, while
    // Foobar beside Foo's leftovers is also untouched.
    EXPECT_TRUE(exists(home + "/.local/share/flatpak/app/org.example.App/current/files/bin"));
    EXPECT_TRUE(exists(home + "/.config/Foobar/x"));

    // A second removal of the same application fails and says so.
    error.reset();
    UninstallerService::uninstallFlatpak(flatpak, layout, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return error.has_value(); }));
    // The second call reports the failure through the same callback rather than as an empty text.
    EXPECT_NE(error->find("not installed"), std::string::npos) << *error;
    platform::Layout::setCurrent(platform::Layout::systemDefault());
}

// The uninstall both front ends run: a ticked Flatpak goes with flatpak first, then its
// leftovers; when flatpak fails, nothing of the plan is removed.
TEST(UninstallerService, TheUninstallRunRemovesTickedFlatpaksFirstAndNothingAfterAFailure) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    platform::Layout::setCurrent(layout);
    const std::string home = layout.home();
    installFakeFlatpak(tmp.path(), {{"org.example.App", false}, {"org.example.Gone", false}});
    // Both applications get a 500-byte installation and 32 bytes of sandbox data, so each plan
    // below has the same size.
    for (const std::string id : {"org.example.App", "org.example.Gone"}) {
        makeFile(home + "/.local/share/flatpak/app/" + id + "/current/files/bin", 500);
        makeFile(home + "/.var/app/" + id + "/config/x", 32);
    }
    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = layout;
    auto out = UninstallerService::run(r).results;
    ASSERT_EQ(namesOf(out), (std::vector<std::string>{"org.example.App", "org.example.Gone"}));
    // Returns -1 for a name that is not listed; since -1 matches no position, nothing would then
    // be ticked.
    auto positionOf = [&](const std::string& name) {
        for (size_t i = 0; i < out.applications.size(); ++i)
            if (out.applications[i].name == name) return static_cast<int64_t>(i);
        return int64_t{-1};
    };
    auto uninstall = [&](const std::string& name) {
        // Every category is set explicitly, ticked only for the named application, so a tick left
        // from an earlier call cannot leak into the next plan.
        for (size_t i = 0; i < r.feature->categoryInfo.size(); ++i)
            updateSelection(*r.feature, tickedIf(static_cast<int64_t>(i) == positionOf(name)),
                            static_cast<int64_t>(i), -1, -1, false, false);
        UninstallPlan plan =
            UninstallerService::uninstallPlanOfTicked(*r.feature, out.applications, 2);
        // One Flatpak to run through flatpak plus two paths (the installation and its data) make
        // 532 bytes, that is 500 + 32.
        EXPECT_EQ(plan.flatpaks.size(), 1u);
        EXPECT_EQ(plan.count(), 2);  // the application and its data
        EXPECT_EQ(plan.bytes(), 532);
        return platform::runBlocking<CleanReport>([&](platform::RunObserver<CleanReport> o) {
            return UninstallerService::startUninstall(plan, r.feature->categoryInfo, std::move(o));
        });
    };

    auto done = uninstall("org.example.App");
    // An empty error with two removals and 532 freed shows flatpak ran first and the plan's paths
    // followed.
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(done.results.removed, 2);
    EXPECT_EQ(done.results.freed, 532);
    EXPECT_FALSE(exists(home + "/.var/app/org.example.App"));
    EXPECT_NE(
        fakeFlatpakLog(tmp.path()).find("uninstall --user --noninteractive -y org.example.App"),
        std::string::npos);

    // flatpak no longer knows the other one: its data stays.
    writeText(tmp.path() + "/flatpak-apps", "");
    done = uninstall("org.example.Gone");
    // rfind at position 0 checks that the error starts with the application's id and a colon.
    EXPECT_EQ(done.error.rfind("org.example.Gone: ", 0), 0u) << done.error;
    EXPECT_EQ(done.results.removed, 0);
    // After flatpak fails nothing of the plan runs, so Gone's sandbox data remains.
    EXPECT_TRUE(exists(home + "/.var/app/org.example.Gone/config/x"));
    platform::Layout::setCurrent(platform::Layout::systemDefault());
}

TEST(UninstallerService, ServesTheFrameworkCalls) {
    MacFixture f;
    app::registerServices();
    // The framework's common path list has the same fourteen places as locationList.
    EXPECT_EQ(UninstallScanService::getAllCommonPath().size(), 14u);
    auto feature = uninstallerFeature();
    auto queue = platform::SerialQueue::create("ui");
    std::atomic<int> done{0};
    std::vector<int64_t> singles;
    int64_t total = -1;
    FrameworkCallbacks cb;
    // singleDone is called once per application found, so its count is checked against the number
    // of categories.
    cb.singleDone = [&](int64_t i, int64_t) { singles.push_back(i); };
    cb.done = [&](const FeatureInfoPtr&, int64_t t) {
        total = t;
        ++done;
        // The empty block wakes runUntil on the main queue so it checks the done counter again.
        platform::MainQueue::shared().async([] {});  // wakes the waiting test
    };
    UninstallScanService::scanUninstallerSoftware(feature, "pro", cb, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 1; }));
    // The five categories are the five applications that the fixture's listing test expects.
    ASSERT_EQ(feature->categoryInfo.size(), 5u);
    EXPECT_EQ(singles.size(), 5u);
    EXPECT_GT(total, 0);
    // One application's files, limited to the locations asked for.
    CategoryInfoPtr foo;
    for (const auto& c : feature->categoryInfo)
        if (c->title == "Foo.app") foo = c;
    ASSERT_TRUE(foo);
    // Limited to the user's Preferences, Foo's rescan finds only its bundle and its plist.
    UninstallScanService::scanListFromApps(feature, foo, cb, {f.lib + "/Preferences"}, queue);
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return done == 2; }));
    EXPECT_EQ(pathsOf(*foo), (std::set<std::string>{f.m.at("/Applications/Foo.app"),
                                                    f.lib + "/Preferences/org.foo.Foo.plist"}));
    // The total after the rescan is the bundle's size plus the 100-byte plist.
    EXPECT_EQ(total, foo->details[0]->size + 100);
    UninstallScanService::suspendFinish(feature);
    // suspendFinish leaves the feature's scan status at stop requested.
    EXPECT_EQ(Service::scanStatus(feature->finder), kScanStopRequested);
}

// An application moved to the Trash is outside the searched places: it is listed when asked
// for (after the others, once), and the Trash watcher learns its leftovers from this engine.
TEST(UninstallerService, ATrashedApplicationIsListedWhenAskedAndItsLeftoversReachTheWatcher) {
    MacFixture f;
    const std::string trashed = f.m.home() + "/.Trash/Notes.app";
    makeBundle(trashed, "com.example.Notes");
    const std::string prefs = f.lib + "/Preferences/com.example.Notes.plist";
    const std::string support = f.lib + "/Application Support/Notes";
    makeFile(prefs, 10);
    makeFile(support + "/db", 20);
    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = f.m.layout();
    // Three extras are asked for: the trashed bundle, a plain folder that is not an application,
    // and Foo, which is already listed.
    r.alsoApplications = {trashed, f.m.home() + "/Documents", f.m.at("/Applications/Foo.app")};
    auto out = UninstallerService::run(r).results;
    // Notes is added exactly once, the folder is ignored and Foo is not duplicated.
    EXPECT_EQ(namesOf(out),
              (std::vector<std::string>{"Bar", "Deep6", "Foo", "Helper", "Notes", "Outer"}));
    // Extra applications come after the searched ones, so Notes is last.
    ASSERT_EQ(out.applications.back().path, trashed);
    EXPECT_EQ(pathsOf(*r.feature->categoryInfo.back()),
              (std::set<std::string>{trashed, prefs, support}));

    app::registerServices();
    auto provider = TrashedAppLeftovers::provider();
    // A trailing slash on the bundle path still finds the same leftovers, which leave out the
    // bundle itself.
    auto found = provider->leftoversOf(platform::FileURL::fromPath(trashed + "/"));
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{prefs, support}));
    EXPECT_TRUE(
        provider->leftoversOf(platform::FileURL::fromPath(f.m.home() + "/Documents")).empty());
}

// The framework's permission call answers from the same records the uninstaller reads: a
// Flatpak's sandbox context (user installation first), nothing for anything else. The shared
// logger writes whole lines to the one logging facility.
TEST(UninstallerService, FrameworkPermissionsOfAnApplicationAndTheSharedLogger) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    platform::Layout::setCurrent(layout);
    app::registerServices();
    // Only the [Context] keys are expected back: the application section, the comment line and the
    // session bus policy add nothing, and each value is split on semicolons with the trailing
    // empty part dropped.
    writeText(layout.home() + "/.local/share/flatpak/app/org.example.App/current/active/metadata",
              "[Application]\nname=org.example.App\nruntime=org.example.Platform/x86_64/1\n\n"
              "[Context]\nshared=network;ipc;\nsockets=x11;wayland;pulseaudio;\n"
              "filesystems=xdg-download;~/Music:ro;\n# a comment=not;this\n\n"
              "[Session Bus Policy]\norg.freedesktop.Notifications=talk\n");
    writeText(tmp.path() + "/var/lib/flatpak/app/org.example.Sys/current/active/metadata",
              "[Context]\ndevices=dri;\n");
    using Permissions = OptimizationService::Permissions;
    EXPECT_EQ(OptimizationService::singleApplicationPermission("org.example.App"),
              (Permissions{{"shared", {"network", "ipc"}},
                           {"sockets", {"x11", "wayland", "pulseaudio"}},
                           {"filesystems", {"xdg-download", "~/Music:ro"}}}));
    // The system installation is read when the user installation has no metadata for that id.
    EXPECT_EQ(OptimizationService::singleApplicationPermission("org.example.Sys"),
              (Permissions{{"devices", {"dri"}}}));
    // An id with no record, a relative path and a non-Flatpak identifier all give an empty answer.
    for (const char* none : {"org.example.Absent", "../../etc", "com.example.Notes"})
        EXPECT_TRUE(OptimizationService::singleApplicationPermission(none).empty()) << none;

    std::string captured;
    platform::setLogCapture([&](std::string_view text) { captured += text; });
    LogService::shard().log("scan started");
    LogService::shard().log("scan finished");
    platform::setLogCapture(nullptr);
    // Each log call writes its text as a line of its own, ending in a newline.
    EXPECT_EQ(captured, "scan started\nscan finished\n");
    // shard returns the same object on every call.
    EXPECT_EQ(&LogService::shard(), &LogService::shard());
    platform::Layout::setCurrent(platform::Layout::systemDefault());
}

// The Trash watcher's "Clean" on linux: a trashed AppImage named like the login keyring, the
// settings database or the desktop's name space is offered no leftover; one whose name carries
// its machine is known by its plain name.
TEST(UninstallerService, TheTrashWatcherOffersNoDesktopDataForATrashedNamesake) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    platform::Layout::setCurrent(layout);
    const std::string home = layout.home();
    const std::string trash = layout.trash();
    // Each file here belongs to the desktop or another program, and none of them may be offered
    // for the trashed files below.
    writeText(home + "/.local/share/keyrings/login.keyring", "the login keyring");
    writeText(home + "/.config/dconf/user", "every setting");
    writeText(home + "/.config/editor/settings", "editor settings");
    writeText(home + "/.config/autostart/org.gnome.SettingsDaemon.Wacom.desktop",
              "[Desktop Entry]");
    writeText(home + "/.var/app/org.gnome.Calculator/config/x", "a Flatpak's data");
    app::registerServices();
    auto provider = TrashedAppLeftovers::provider();
    struct {
        const char* file;
        std::vector<std::string> leftovers;
    } cases[] = {
        {"keyrings.AppImage", {}},
        {"dconf-x86_64.AppImage", {}},
        {"Editor-x86_64.AppImage", {home + "/.config/editor"}},
        // A file name is no identifier: GNOME's entries and its applications' data stay.
        {"org.gnome.AppImage", {}},
    };
    for (const auto& c : cases) {
        // makeFile returns the path it created, which is the trashed file passed to the watcher.
        std::string trashed = makeFile(trash + "/" + c.file, 10);
        EXPECT_EQ(provider->leftoversOf(platform::FileURL::fromPath(trashed)), c.leftovers)
            << c.file;
    }
    platform::Layout::setCurrent(platform::Layout::systemDefault());
}

namespace {

// Runs as another user while alive (the saved user id stays root, so the test gets it back).
struct AsUser {
    bool ok = false;
    // Real and effective ids change while the saved id stays 0, so the destructor can switch back;
    // ok stays false when the call fails.
    explicit AsUser(uid_t uid) { ok = ::setresuid(uid, uid, 0) == 0; }
    ~AsUser() {
        // Switches back only when the switch took place; otherwise the destructor does nothing.
        if (ok) (void)::setresuid(0, 0, 0);
    }
};

}  // namespace

// A searched place that cannot be read is named once with why, however many applications look
// there; one that does not exist is none; the readable places still give their leftovers.
TEST(UninstallerService, APlaceTheSearchCannotReadIsAProblem) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    platform::Layout::setCurrent(layout);
    const std::string home = layout.home();
    installFakeFlatpak(tmp.path(), {});
    makeFile(home + "/Applications/Foo-1.2-x86_64.AppImage", 4000);
    makeFile(home + "/Applications/Bar-x86_64.AppImage", 4000);
    makeFile(home + "/.config/foo/settings", 2);
    // This data would be Foo's leftover, but it sits inside the folder locked below, so it must
    // not be reported.
    makeFile(home + "/.var/app/foo/data", 4);  // behind the lock below
    const std::string locked = home + "/.var/app";
    // Mode 0 denies reading to every user except root.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Root reads everything: look as nobody, who may pass through the folders above.
    for (std::string p = home; p.size() >= tmp.path().size();
         p = std::filesystem::path(p).parent_path().string())
        ::chmod(p.c_str(), 0755);
    std::optional<AsUser> other;
    // Only root needs to switch users; a user that is not root already cannot read the locked
    // folder.
    if (::geteuid() == 0) {
        other.emplace(65534);
        ASSERT_TRUE(other->ok);
    }

    UninstallRequest r;
    r.feature = uninstallerFeature();
    r.layout = layout;
    auto out = UninstallerService::run(r).results;
    // Back to root before restoring the mode, since the locked folder is not the other user's to
    // change.
    other.reset();
    ::chmod(locked.c_str(), 0755);
    platform::Layout::setCurrent(platform::Layout::systemDefault());

    // Both AppImages are listed even though their search hit the locked folder.
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"Bar", "Foo"}));
    const CategoryInfo* foo = categoryNamed(out, "Foo");
    ASSERT_TRUE(foo);
    EXPECT_EQ(pathsOf(*foo), (std::set<std::string>{home + "/Applications/Foo-1.2-x86_64.AppImage",
                                                    home + "/.config/foo"}));
    // The locked folder is reported once, with the system's reason, although both applications
    // searched it; the missing places in this layout add no problem.
    EXPECT_EQ(out.problems,
              (std::vector<platform::Problem>{
                  {locked, "Permission denied", platform::Problem::Kind::unreadable}}));
}
