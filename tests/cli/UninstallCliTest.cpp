#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Plist.h"
#include "support/Cli.h"
#include "support/FakeFlatpak.h"
#include "support/FakeMachine.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

std::vector<std::string> args(const FakeMachine& m, std::vector<std::string> rest) {
    std::vector<std::string> a = {"--layout", "macos", "--root", m.root(), "--user", "alice"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

void makeBundle(const std::string& path, const std::string& identifier) {
    makeFile(path + "/Contents/MacOS/program", 1000);
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", identifier);
    ASSERT_EQ(info.writeFile(path + "/Contents/Info.plist"), "");
}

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
        makeFile(lib + "/Caches/org.foo.Foo/c", 300);
        makeFile(lib + "/Preferences/org.other.Other.plist", 400);
    }
};

}  // namespace

TEST(UninstallCli, ListsApplicationsWithTheirLeftovers) {
    Mac mac;
    auto human = runClarimond(args(mac.m, {"uninstall", "list"}));
    ASSERT_EQ(human.exitCode, 0) << human.errorOutput;
    EXPECT_NE(human.output.find(mac.m.at("/Applications/Foo.app")), std::string::npos)
        << human.output;
    EXPECT_EQ(human.output.find("Safari"), std::string::npos) << human.output;
    EXPECT_NE(human.output.find("3 applications"), std::string::npos) << human.output;

    auto json = runClarimond(args(mac.m, {"uninstall", "list", "--json"}));
    ASSERT_EQ(json.exitCode, 0) << json.errorOutput;
    auto j = nlohmann::json::parse(json.output);
    EXPECT_EQ(j["title"], "Uninstaller");
    ASSERT_EQ(j["categories"].size(), 3u);
    const auto& foo = j["categories"][0];
    EXPECT_EQ(foo["application"]["name"], "Foo");
    EXPECT_EQ(foo["title"], "Foo.app");
    std::vector<std::string> paths;
    int64_t sum = 0;
    for (const auto& d : foo["details"]) {
        paths.push_back(d["path"]);
        sum += d["size"].get<int64_t>();
    }
    EXPECT_EQ(paths, (std::vector<std::string>{mac.m.at("/Applications/Foo.app"),
                                               mac.lib + "/Application Support/Foo",
                                               mac.lib + "/Preferences/org.foo.Foo.plist"}));
    EXPECT_EQ(foo["size"], sum);
}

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
    for (const std::string& kept : {mac.m.at("/Applications/Foo.app/Contents/MacOS/program"),
                                    mac.m.at("/Applications/Other.app/Contents/MacOS/program"),
                                    mac.lib + "/Preferences/org.foo.Foo.plist",
                                    mac.lib + "/Preferences/org.other.Other.plist"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST(UninstallCli, ShowsAsksAndRemovesTheApplicationAndItsLeftoversOnly) {
    Mac mac;
    std::string app = mac.m.at("/Applications/Foo.app");
    auto dry = runClarimond(args(mac.m, {"uninstall", app, "--dry-run", "--details"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.errorOutput;
    EXPECT_NE(dry.output.find("3 items"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find(mac.lib + "/Preferences/org.foo.Foo.plist"), std::string::npos);
    EXPECT_NE(dry.output.find("(directly)"), std::string::npos) << dry.output;
    // The other Foo shares these leftovers: shown, and removed once.
    EXPECT_NE(dry.output.find("[also listed for Foo]"), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("Dry run"), std::string::npos);
    EXPECT_TRUE(exists(app));

    // Without --yes and without a terminal to ask on, nothing happens.
    auto unasked = runClarimond(args(mac.m, {"uninstall", app}));
    EXPECT_EQ(unasked.exitCode, 1);
    EXPECT_TRUE(exists(app));

    auto keep = runClarimond(args(mac.m, {"uninstall", "Other", "--keep-app", "--yes"}));
    ASSERT_EQ(keep.exitCode, 0) << keep.output << keep.errorOutput;
    EXPECT_TRUE(exists(mac.m.at("/Applications/Other.app/Contents/MacOS/program")));
    EXPECT_FALSE(exists(mac.lib + "/Preferences/org.other.Other.plist"));

    auto done = runClarimond(args(mac.m, {"uninstall", app, "--yes"}));
    ASSERT_EQ(done.exitCode, 0) << done.output << done.errorOutput;
    EXPECT_NE(done.output.find("Removed 3 items"), std::string::npos) << done.output;
    EXPECT_FALSE(exists(app));
    EXPECT_FALSE(exists(mac.lib + "/Application Support/Foo"));
    EXPECT_FALSE(exists(mac.lib + "/Preferences/org.foo.Foo.plist"));
    EXPECT_TRUE(exists(mac.lib + "/Caches/org.foo.Foo/c"));
    EXPECT_TRUE(exists(mac.m.home() + "/Downloads/Foo.app/Contents/MacOS/program"));
    EXPECT_TRUE(exists(mac.m.at("/Applications/Safari.app/Contents/MacOS/program")));
}

TEST(UninstallCli, RemovesAFlatpakWithFlatpakAndItsLeftoversWithThePlan) {
    TempDir tmp;
    std::string home = tmp.path() + "/home/alice";
    installFakeFlatpak(tmp.path(), {{"org.example.App", false}});
    makeFile(home + "/.local/share/flatpak/app/org.example.App/current/files/bin", 500);
    makeFile(home + "/.var/app/org.example.App/config/x", 32);
    makeFile(home + "/Applications/Foo-1.0.AppImage", 64);
    std::vector<std::string> base = {"--layout", "linux", "--root", tmp.path(), "--user", "alice"};
    auto with = [&](std::vector<std::string> rest) {
        auto a = base;
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    };
    auto list = runClarimond(with({"uninstall", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    EXPECT_NE(list.output.find("[Flatpak, user]"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Foo "), std::string::npos) << list.output;

    auto r = runClarimond(with({"uninstall", "org.example.App", "--yes"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_NE(
        fakeFlatpakLog(tmp.path()).find("uninstall --user --noninteractive -y org.example.App"),
        std::string::npos);
    EXPECT_FALSE(exists(home + "/.var/app/org.example.App"));
    // flatpak's own folder is flatpak's to remove.
    EXPECT_TRUE(exists(home + "/.local/share/flatpak/app/org.example.App/current/files/bin"));
    EXPECT_TRUE(exists(home + "/Applications/Foo-1.0.AppImage"));
}
