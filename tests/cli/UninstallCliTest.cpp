/*
 * Runs the real uninstall command against fake machine trees: macOS layouts with bundles whose
 * Info.plist carries an identifier plus Library leftovers, and Linux homes with AppImages,
 * Flatpaks and dot-folders. Each run passes the tree's root, so listing, refusal, dry-run,
 * confirmation, exclusion and removal are all checked on disk as well as in text or JSON output.
 * removesExactly snapshots the whole tree before and after a run to prove that only the planned
 * paths vanished. Runs inside one test share and change the same tree, so later steps see earlier
 * removals and their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/formats/Plist.h"
#include "support/Cli.h"
#include "support/FakeFlatpak.h"
#include "support/FakeMachine.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Every run sees m.root() as its filesystem root under the macOS layout, so nothing outside the
// fake machine is read or removed.
std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    return onMachine("macos", m.root(), std::move(rest));
}

// Builds the smallest bundle the tests need: a 1000-byte program and an Info.plist holding only
// CFBundleIdentifier. In these tests the identifier is what ties leftovers such as
// Preferences/org.foo.Foo.plist to a bundle.
void makeBundle(const std::string& path, const std::string& identifier) {
    makeFile(path + "/Contents/MacOS/program", 1000);
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", identifier);
    // writeFile returns an empty string on success. An ASSERT in a void helper returns only from
    // the helper, so the calling test goes on.
    ASSERT_EQ(info.writeFile(path + "/Contents/Info.plist"), "");
}

// Shared macOS fixture with four bundles. Two of them share org.foo.Foo, so the name Foo is
// ambiguous. Leftover sizes differ (100, 200, 300, 400), so sums and item counts can be told
// apart.
struct Mac {
    FakeMachine m;
    std::string lib;
    Mac() {
        lib = m.home() + "/Library";
        makeBundle(m.at("/Applications/Foo.app"), "org.foo.Foo");
        makeBundle(m.at("/Applications/Safari.app"), "com.apple.Safari");
        makeBundle(m.home() + "/Downloads/Foo.app", "org.foo.Foo");  // a second Foo
        makeBundle(m.at("/Applications/Other.app"), "org.other.Other");
        makeFile(lib + "/Preferences/org.foo.Foo.plist", 100);
        makeFile(lib + "/Application Support/Foo/db", 200);
        // The tests expect this Caches entry to be neither listed nor removed for Foo.
        makeFile(lib + "/Caches/org.foo.Foo/c", 300);
        makeFile(lib + "/Preferences/org.other.Other.plist", 400);
    }
};

}  // namespace

TEST(UninstallCli, ListsApplicationsWithTheirLeftovers) {
    Mac mac;
    // Human listing: the first Foo must appear by its full path.
    auto human = runClarimond(args(mac.m, {"uninstall", "list"}));
    ASSERT_EQ(human.exitCode, 0) << human.errorOutput;
    EXPECT_NE(human.output.find(mac.m.at("/Applications/Foo.app")), std::string::npos)
        << human.output;
    EXPECT_EQ(human.output.find("Safari"), std::string::npos) << human.output;
    // Four bundles are made and one is never listed, which leaves 3: the two Foo bundles and
    // Other.
    EXPECT_NE(human.output.find("3 applications"), std::string::npos) << human.output;

    auto json = runClarimond(args(mac.m, {"uninstall", "list", "--json"}));
    ASSERT_EQ(json.exitCode, 0) << json.errorOutput;
    auto j = nlohmann::json::parse(json.output);
    EXPECT_EQ(j["title"], "Uninstaller");
    ASSERT_EQ(j["categories"].size(), 3u);
    // The first category is the /Applications Foo, as its title and its first detail path show.
    const auto& foo = j["categories"][0];
    EXPECT_EQ(foo["application"]["name"], "Foo");
    EXPECT_EQ(foo["title"], "Foo.app");
    std::vector<std::string> paths;
    int64_t sum = 0;
    for (const auto& d : foo["details"]) {
        paths.push_back(d["path"]);
        sum += d["size"].get<int64_t>();
    }
    // Expected in exactly this order: the bundle, the Application Support folder and the
    // preferences plist. The Caches folder is absent.
    EXPECT_EQ(paths, (std::vector<std::string>{mac.m.at("/Applications/Foo.app"),
                                               mac.lib + "/Application Support/Foo",
                                               mac.lib + "/Preferences/org.foo.Foo.plist"}));
    // The category size must equal the sum of its details: the bundle (1000 bytes plus its plist)
    // + 200 + 100.
    EXPECT_EQ(foo["size"], sum);
}

// Every refused request exits with 2 and names its reason on standard error: an unknown name, an
// unlisted bundle, a path that is not an application, the ambiguous Foo, a missing APP and
// --details without --dry-run.
TEST(UninstallCli, RefusesAnythingButAListedApplication) {
    Mac mac;
    struct {
        std::vector<std::string> rest;
        const char* says;
    } cases[] = {
        {{"uninstall", "Nope", "--yes"}, "not a listed application"},
        {{"uninstall", "Safari", "--yes"}, "not a listed application"},
        {{"uninstall", mac.m.home() + "/Library", "--yes"}, "not a listed application"},
        {{"uninstall", "Foo", "--yes"}, "names 2 applications"},
        {{"uninstall", "--yes"}, "needs APP"},
        {{"uninstall", "Other", "--details"}, "--dry-run"},
    };
    for (const auto& c : cases) {
        auto r = runClarimond(args(mac.m, c.rest));
        EXPECT_EQ(r.exitCode, 2) << c.says << r.output << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(c.says), std::string::npos) << r.errorOutput;
    }
    // After all the refusals, the bundles and leftovers must still be in place.
    for (const std::string& kept : {mac.m.at("/Applications/Foo.app/Contents/MacOS/program"),
                                    mac.m.at("/Applications/Other.app/Contents/MacOS/program"),
                                    mac.lib + "/Preferences/org.foo.Foo.plist",
                                    mac.lib + "/Preferences/org.other.Other.plist"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST(UninstallCli, ShowsAsksAndRemovesTheApplicationAndItsLeftoversOnly) {
    Mac mac;
    std::string app = mac.m.at("/Applications/Foo.app");
    // A full path picks one of the two Foo bundles, so the ambiguity refused above does not arise.
    auto dry = runClarimond(args(mac.m, {"uninstall", app, "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // 3 items: the bundle, Application Support/Foo and the preferences plist.
    EXPECT_NE(dry.output.find("3 items"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find(mac.lib + "/Preferences/org.foo.Foo.plist"), std::string::npos);
    EXPECT_NE(dry.output.find("(directly)"), std::string::npos) << dry.output;
    // The other Foo shares these leftovers: shown, and removed once.
    EXPECT_NE(dry.output.find("[also listed for Foo]"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("Dry run"), std::string::npos);
    EXPECT_TRUE(exists(app));

    // Without --yes and without a terminal to ask on, nothing happens.
    auto unasked = runClarimond(args(mac.m, {"uninstall", app}));
    // Exit code 1 means the run ended without asking or removing anything.
    EXPECT_EQ(unasked.exitCode, 1);
    EXPECT_TRUE(exists(app));

    // --keep-app removes only the leftovers. This runs before Foo is removed, so Foo's later count
    // of 3 does not include Other's plist.
    auto keep = runClarimond(args(mac.m, {"uninstall", "Other", "--keep-app", "--yes"}));
    ASSERT_EQ(keep.exitCode, 0) << keep.output << keep.errorOutput;
    EXPECT_TRUE(exists(mac.m.at("/Applications/Other.app/Contents/MacOS/program")));
    EXPECT_FALSE(exists(mac.lib + "/Preferences/org.other.Other.plist"));

    auto done = runClarimond(args(mac.m, {"uninstall", app, "--yes"}));
    ASSERT_EQ(done.exitCode, 0) << done.output << done.errorOutput;
    // The count matches the dry run. Leftovers also listed for the second Foo are removed once.
    EXPECT_NE(done.output.find("Removed 3 items"), std::string::npos) << done.output;
    EXPECT_FALSE(exists(app));
    EXPECT_FALSE(exists(mac.lib + "/Application Support/Foo"));
    EXPECT_FALSE(exists(mac.lib + "/Preferences/org.foo.Foo.plist"));
    // The Caches folder survives, and so does the second Foo bundle even though it shares the
    // identifier.
    EXPECT_TRUE(exists(mac.lib + "/Caches/org.foo.Foo/c"));
    EXPECT_TRUE(exists(mac.m.home() + "/Downloads/Foo.app/Contents/MacOS/program"));
    EXPECT_TRUE(exists(mac.m.at("/Applications/Safari.app/Contents/MacOS/program")));
}

// --exclude is a global option given before the subcommand.
TEST(UninstallCli, ALeftoverInAnExcludedPlaceIsNeitherListedNorRemoved) {
    Mac mac;
    const std::string kept = mac.lib + "/Application Support/Foo";
    auto dry =
        runClarimond(args(mac.m, {"--exclude", kept, "uninstall", mac.m.at("/Applications/Foo.app"),
                                  "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    // The excluded folder is missing from the preview, while the other leftovers still appear.
    EXPECT_EQ(dry.output.find(kept), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find(mac.lib + "/Preferences/org.foo.Foo.plist"), std::string::npos);
    auto done = runClarimond(
        args(mac.m, {"--exclude", kept, "uninstall", mac.m.at("/Applications/Foo.app"), "--yes"}));
    ASSERT_EQ(done.exitCode, 0) << done.output << done.errorOutput;
    // The real run keeps the excluded folder's contents and still removes the plist.
    EXPECT_TRUE(exists(kept + "/db"));
    EXPECT_FALSE(exists(mac.lib + "/Preferences/org.foo.Foo.plist"));
}

TEST(UninstallCli, RemovesAFlatpakWithFlatpakAndItsLeftoversWithThePlan) {
    TempDir tmp;
    std::string home = tmp.path() + "/home/alice";
    // Installs a fake flatpak program that reports one user-installed app and logs the command
    // lines it receives.
    installFakeFlatpak(tmp.path(), {{"org.example.App", false}});
    makeFile(home + "/.local/share/flatpak/app/org.example.App/current/files/bin", 500);
    makeFile(home + "/.var/app/org.example.App/config/x", 32);
    makeFile(home + "/Applications/Foo-1.0.AppImage", 64);
    auto with = [&](std::vector<std::string> rest) {
        return onMachine("linux", tmp.path(), std::move(rest));
    };
    auto list = runClarimond(with({"uninstall", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    EXPECT_NE(list.output.find("[Flatpak, user]"), std::string::npos) << list.output;
    // "Foo " with a space: the listing shows the name taken from Foo-1.0.AppImage without its
    // version.
    EXPECT_NE(list.output.find("Foo "), std::string::npos) << list.output;

    auto r = runClarimond(with({"uninstall", "org.example.App", "--yes"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    // The app is removed by calling flatpak for the user install, non-interactively and with -y.
    EXPECT_NE(
        fakeFlatpakLog(tmp.path()).find("uninstall --user --noninteractive -y org.example.App"),
        std::string::npos);
    // The per-app data under .var/app is a leftover and is removed by the plan itself.
    EXPECT_FALSE(exists(home + "/.var/app/org.example.App"));
    // flatpak's own folder is flatpak's to remove.
    EXPECT_TRUE(exists(home + "/.local/share/flatpak/app/org.example.App/current/files/bin"));
    // Removing the Flatpak must leave the unrelated AppImage named Foo in place.
    EXPECT_TRUE(exists(home + "/Applications/Foo-1.0.AppImage"));
}

namespace {

// Runs the command and checks that it removed exactly gone (paths relative to root, each
// with what lies below it) and left every other entry of the tree as it was, byte for byte.
void removesExactly(const std::string& root, const std::vector<std::string>& command,
                    const std::vector<std::string>& gone) {
    // snapshot maps each root-relative path to its contents, so "changed" below also catches
    // rewritten bytes.
    auto before = snapshot(root);
    auto r = runClarimond(command);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    // The prefix "item" matches both the singular and the plural message, e.g. "Removed 1 item"
    // and "Removed 3 items".
    EXPECT_NE(r.output.find("Removed " + std::to_string(gone.size()) + " item"), std::string::npos)
        << r.output;
    auto after = snapshot(root);
    for (const auto& entry : before) {
        const std::string& path = entry.first;
        // An entry is planned when it equals a gone path or lies below it. The added "/" keeps
        // .config/editor from claiming .config/editorial.
        bool planned = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
            return path == g || path.rfind(g + "/", 0) == 0;
        });
        auto now = after.find(path);
        if (planned) {
            EXPECT_TRUE(now == after.end()) << path << " was not removed";
        } else {
            EXPECT_TRUE(now != after.end() && now->second == entry.second) << path << " changed";
        }
    }
}

}  // namespace

// AppImages named like the desktop's own data take only themselves; the name rules read
// "Editor-x86_64.AppImage" as Editor, and APP matches without regard to case.
TEST(UninstallCli, LinuxNamesakesOfTheDesktopsDataTakeOnlyThemselves) {
    TempDir tmp;
    // The home path is relative so the gone lists match snapshot keys, which are relative to the
    // root.
    const std::string home = "home/alice";
    auto at = [&](const std::string& rel) { return tmp.path() + "/" + rel; };
    writeText(at(home + "/Applications/keyrings.AppImage"), "an AppImage");
    writeText(at(home + "/.local/share/keyrings/login.keyring"), "the login keyring");
    writeText(at(home + "/Applications/dconf-1.0-x86_64.AppImage"), "an AppImage");
    writeText(at(home + "/.config/dconf/user"), "every setting");
    writeText(at(home + "/.cache/dconf/user"), "settings cache");
    writeText(at(home + "/.local/bin/gnome-shell.AppImage"), "an AppImage");
    writeText(at(home + "/.local/share/gnome-shell/extensions/x/metadata.json"), "{}");
    writeText(at(home + "/Applications/Editor-x86_64.AppImage"), "an AppImage");
    writeText(at(home + "/.config/Editor/settings"), "editor settings");
    writeText(at(home + "/.config/editor/more"), "editor settings");
    writeText(at(home + "/.config/editorial/x"), "another program");
    // An unrelated settings file that no case may touch.
    writeText(at(home + "/.config/gtk-3.0/bookmarks"), "file:///home/alice/Work");
    auto with = [&](std::vector<std::string> rest) {
        return onMachine("linux", tmp.path(), std::move(rest));
    };
    auto list = runClarimond(with({"uninstall", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    // The name column shows Editor, with the -x86_64 suffix dropped.
    EXPECT_NE(list.output.find("Editor  "), std::string::npos) << list.output;

    struct {
        const char* app;
        std::vector<std::string> gone;
    } cases[] = {
        {"keyrings", {home + "/Applications/keyrings.AppImage"}},
        {"DCONF", {home + "/Applications/dconf-1.0-x86_64.AppImage"}},
        {"gnome-shell", {home + "/.local/bin/gnome-shell.AppImage"}},
        {"editor",
         {home + "/Applications/Editor-x86_64.AppImage", home + "/.config/Editor",
          home + "/.config/editor"}},
    };
    // The cases run in turn on one tree, so each snapshot already lacks the paths earlier cases
    // removed. The gone sets do not overlap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        removesExactly(tmp.path(), with({"uninstall", c.app, "--yes"}), c.gone);
    }
    // No case, not even "keyrings", removes the login keyring.
    EXPECT_TRUE(exists(at(home + "/.local/share/keyrings/login.keyring")));
}

// A two-part identifier takes its own preference panes, not every "com." one; the shared
// folder gives whole names ("Go" is not "Google Drive Backup"); an application named like the
// system's data ("MobileSync", the device backups) takes only itself.
TEST(UninstallCli, MacNamesakesTakeWholeNamesAndWholeIdentifiersOnly) {
    FakeMachine m;
    const std::string lib = m.home() + "/Library";
    // Strips the root and its slash, giving the relative form removesExactly compares.
    auto rel = [&](const std::string& path) { return path.substr(m.root().size() + 1); };
    makeBundle(m.at("/Applications/Baz.app"), "com.baz");
    // Of the four panes, only com.baz.Pane extends com.baz. The others (com.bazaar.Pane,
    // com.other.Pane, com.Pane) must stay.
    makeBundle(lib + "/PreferencePanes/BazPane.prefPane", "com.baz.Pane");
    makeBundle(lib + "/PreferencePanes/Bazaar.prefPane", "com.bazaar.Pane");
    makeBundle(m.at("/Library/PreferencePanes/Other.prefPane"), "com.other.Pane");
    makeBundle(m.at("/Library/PreferencePanes/Plain.prefPane"), "com.Pane");
    writeText(lib + "/Preferences/com.baz.plist", "baz settings");
    writeText(lib + "/Preferences/com.bazaar.plist", "another program");
    makeBundle(m.at("/Applications/Go.app"), "com.example.go");
    writeText(m.at("/Users/Shared/Go/cache"), "go cache");
    // Both of these folders only start with "Go" and must survive uninstalling Go.
    writeText(m.at("/Users/Shared/Google Drive Backup/photos.zip"), "the user's backup");
    writeText(m.at("/Users/Shared/Go Programs/notes"), "someone's notes");
    makeBundle(m.at("/Applications/MobileSync.app"), "org.example.MobileSync");
    // The device backups under Application Support/MobileSync must survive uninstalling the
    // MobileSync bundle.
    writeText(lib + "/Application Support/MobileSync/Backup/phone/Manifest.db", "a phone");

    struct {
        const char* app;
        std::vector<std::string> gone;
    } cases[] = {
        {"Baz",
         {rel(m.at("/Applications/Baz.app")), rel(lib + "/PreferencePanes/BazPane.prefPane"),
          rel(lib + "/Preferences/com.baz.plist")}},
        {"go", {rel(m.at("/Applications/Go.app")), rel(m.at("/Users/Shared/Go"))}},
        {"MobileSync", {rel(m.at("/Applications/MobileSync.app"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        removesExactly(m.root(), args(m, {"uninstall", c.app, "--yes"}), c.gone);
    }
}

// A searched place that cannot be read is told on standard error (escaped, as every name is),
// and --json lists it under "unreadable"; the listing goes on. As root the program runs as
// nobody, for whom the place is closed.
TEST(UninstallCli, APlaceTheSearchCannotReadIsToldAndListed) {
    // As root, a mode-0 folder is still readable, so the test needs setpriv to drop privileges and
    // skips without it.
    if (::geteuid() == 0 && !exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root";
    TempDir tmp;
    const std::string home = tmp.path() + "/home/alice";
    writeText(home + "/Applications/Foo-x86_64.AppImage", "an AppImage");
    writeText(home + "/.config/foo/settings", "foo settings");
    // An icon theme the search looks into, named by whoever made it.
    const std::string locked = home + "/.local/share/icons/bad\x1b[31mtheme";
    writeText(locked + "/48x48/apps/foo.png", "behind the lock");
    // Mode 0 locks the folder for any user without root privileges.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Opens the home and each parent up to the temp root to 0755, so an unprivileged run can reach
    // the locked folder. The loop stops once the path gets shorter than the temp root.
    for (std::string p = home; p.size() >= tmp.path().size();
         p = std::filesystem::path(p).parent_path().string())
        ::chmod(p.c_str(), 0755);
    auto run = [&](std::vector<std::string> rest) {
        auto a = onMachine("linux", tmp.path(), std::move(rest));
        // Without root privileges the mode-0 folder is already unreadable, so the program runs
        // directly.
        if (::geteuid() != 0) return runClarimond(a);
        // Prepends the setpriv options that switch to an unprivileged user and group with no
        // supplementary groups, then the program's path.
        a.insert(a.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", clarimondPath()});
        platform::CommandOptions opt;
        // setpriv gets an explicit environment: the resource bundle and a C.UTF-8 locale, so the
        // text checks below do not depend on the caller's locale.
        opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                           "LANGUAGE=", "LC_ALL=C.UTF-8", "LC_MESSAGES=", "LANG=C.UTF-8"};
        return platform::runCommand("/usr/bin/setpriv", a, opt);
    };

    // The mode is restored right after each run, so the following checks and the temp-dir cleanup
    // can reach the folder.
    auto human = run({"uninstall", "list"});
    ::chmod(locked.c_str(), 0755);
    ASSERT_EQ(human.exitCode, 0) << human.errorOutput;
    EXPECT_NE(human.output.find("Foo  "), std::string::npos) << human.output;
    // The message has the form "clarimond: PATH: reason", with the escape byte shown as the text
    // \x1B.
    EXPECT_NE(human.errorOutput.find("clarimond: " + home +
                                     "/.local/share/icons/bad\\x1B[31mtheme: Permission denied"),
              std::string::npos)
        << human.errorOutput;
    // No raw escape byte may reach standard error.
    EXPECT_EQ(human.errorOutput.find('\x1b'), std::string::npos) << human.errorOutput;

    ::chmod(locked.c_str(), 0);
    auto json = run({"uninstall", "list", "--json"});
    ::chmod(locked.c_str(), 0755);
    ASSERT_EQ(json.exitCode, 0) << json.errorOutput;
    auto j = nlohmann::json::parse(json.output);
    // JSON carries the path unescaped, with exactly one unreadable entry.
    EXPECT_EQ(j["unreadable"],
              (nlohmann::json::array({{{"path", locked}, {"reason", "Permission denied"}}})));
    // The listing goes on past the locked folder and still finds Foo as its only application.
    ASSERT_EQ(j["categories"].size(), 1u);
    EXPECT_EQ(j["categories"][0]["application"]["name"], "Foo");
}
