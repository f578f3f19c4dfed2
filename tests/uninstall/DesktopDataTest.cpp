// The desktop's own data against applications named like it: for every row of the table, an
// application of that name (and of its upper-case and extension-less forms) is searched and
// removed with all it claims, and the row's entry is still there, byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "clean/CleanPlan.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Run.h"
#include "support/FakeMachine.h"
#include "support/TempDir.h"
#include "uninstall/DesktopData.h"
#include "uninstall/UninstallFolderInfo.h"
#include "uninstall/UninstallerService.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A row's entry as it is planted: a name space row gets one member.
std::string entryName(const DesktopDataRow& row) {
    std::string name = row.name;
    return name.back() == '.' ? name + "probe.plist" : name;
}

// The names an application would need to claim the row's entry by one of the name rules.
std::vector<std::string> claimantNames(const DesktopDataRow& row) {
    std::string name = row.name;
    if (name.back() == '.') return {name + "probe"};
    std::vector<std::string> out = {name, upper(name)};
    if (withoutExtension(name) != name) out.push_back(withoutExtension(name));
    return out;
}

struct Searched {
    FeatureInfoPtr feature = std::make_shared<FeatureInfo>(
        0, FeatureKind::Clean, TickState::ticked, "Uninstaller", std::nullopt, "Uninstaller", "",
        std::vector<CategoryURL>{}, std::vector<CategoryInfoPtr>{});
    std::set<std::string> claimed;
};

// Each application's category by the engine's own rules, then the removal of all of them.
Searched searchAndRemove(const std::vector<InstalledApplication>& apps,
                         const platform::Layout& layout) {
    Searched out;
    std::vector<int64_t> all;
    for (const auto& app : apps) {
        auto c = UninstallerService::categoryOf(
            app, static_cast<int64_t>(out.feature->categoryInfo.size()), layout);
        for (size_t i = 1; i < c->details.size(); ++i)
            out.claimed.insert(c->details[i]->url.path());
        all.push_back(c->finder);
        out.feature->categoryInfo.push_back(c);
    }
    auto plan = UninstallerService::removalPlan(*out.feature, all, false, 2);
    auto done = platform::runBlocking<CleanReport>([&](platform::RunObserver<CleanReport> o) {
        return startClean(plan, out.feature->categoryInfo, std::move(o));
    });
    EXPECT_TRUE(done.results.leftBehind.empty());
    return out;
}

// Each row's entry holds a file "data" with this text.
std::string planted(const DesktopDataRow& row) {
    return std::string("the desktop's own ") + row.name;
}

void checkRowsKept(const platform::Layout& layout, const Searched& s) {
    for (const auto& row : desktopDataTable()) {
        if (row.layout != layout.kind()) continue;
        std::string entry = desktopPlaceFolder(row.place, layout) + "/" + entryName(row);
        EXPECT_EQ(s.claimed.count(entry), 0u) << row.name << " (" << row.what << ") was claimed";
        EXPECT_EQ(platform::readWholeFile(entry + "/data").value_or("(gone)"), planted(row))
            << row.name;
    }
}

}  // namespace

TEST(DesktopData, NoApplicationNamedLikeALinuxRowClaimsIt) {
    TempDir tmp;
    auto layout = platform::Layout::linux(tmp.path(), "alice");
    std::vector<InstalledApplication> apps;
    for (const auto& row : desktopDataTable()) {
        if (row.layout != platform::LayoutKind::linux) continue;
        std::string entry = desktopPlaceFolder(row.place, layout) + "/" + entryName(row);
        ASSERT_NE(desktopPlaceFolder(row.place, layout), "") << row.name;
        writeText(entry + "/data", planted(row));
        for (const auto& name : claimantNames(row)) {
            // ~/.local/bin: ~/Applications is itself a row.
            InstalledApplication app;
            app.name = name;
            app.kind = ApplicationKind::AppImage;
            app.path = makeFile(layout.home() + "/.local/bin/" + name + ".AppImage", 10);
            apps.push_back(app);
        }
    }
    // One ordinary application beside them, to show the search runs at all.
    InstalledApplication editor;
    editor.name = "Editor";
    editor.kind = ApplicationKind::AppImage;
    editor.path = makeFile(layout.home() + "/.local/bin/Editor-x86_64.AppImage", 10);
    apps.push_back(editor);
    makeFile(layout.preferences() + "/editor/settings", 5);
    makeFile(layout.userIcons() + "/hicolor/48x48/apps/editor.png", 5);

    auto s = searchAndRemove(apps, layout);
    EXPECT_EQ(s.claimed.count(layout.preferences() + "/editor"), 1u);
    EXPECT_EQ(s.claimed.count(layout.userIcons() + "/hicolor/48x48/apps/editor.png"), 1u);
    EXPECT_FALSE(exists(layout.preferences() + "/editor"));
    checkRowsKept(layout, s);
    // Any icon theme, listed or not, is the desktop's; a loose icon there is not.
    makeDir(layout.userIcons() + "/Papirus");
    EXPECT_TRUE(isDesktopData(layout.userIcons() + "/Papirus", layout));
    EXPECT_FALSE(isDesktopData(layout.userIcons() + "/papirus.png", layout));
}

TEST(DesktopData, NoApplicationNamedLikeAMacRowClaimsIt) {
    FakeMachine m;
    const auto layout = m.layout();
    std::vector<InstalledApplication> apps;
    int n = 0;
    for (const auto& row : desktopDataTable()) {
        if (row.layout != platform::LayoutKind::macOS) continue;
        std::string entry = desktopPlaceFolder(row.place, layout) + "/" + entryName(row);
        ASSERT_NE(desktopPlaceFolder(row.place, layout), "") << row.name;
        writeText(entry + "/data", planted(row));
        for (const auto& name : claimantNames(row)) {
            // A name space row is claimed through an identifier in it; a named one by the name.
            bool space = std::string(row.name).back() == '.';
            std::string bundle = m.at("/Applications/Probe" + std::to_string(n++) + "/" +
                                      (space ? std::string("Probe") : name) + ".app");
            makeFile(bundle + "/Contents/MacOS/program", 10);
            platform::PlistValue info = platform::PlistValue::dict();
            info.set("CFBundleIdentifier", space ? name : "org.probe.p" + std::to_string(n));
            ASSERT_EQ(info.writeFile(bundle + "/Contents/Info.plist"), "");
            auto app = UninstallerService::applicationAt(bundle);
            ASSERT_TRUE(app) << bundle;
            apps.push_back(*app);
        }
    }
    makeFile(m.at("/Applications/Editor.app/Contents/MacOS/program"), 10);
    apps.push_back(*UninstallerService::applicationAt(m.at("/Applications/Editor.app")));
    makeFile(layout.applicationSupport() + "/Editor/state", 5);

    auto s = searchAndRemove(apps, layout);
    EXPECT_EQ(s.claimed.count(layout.applicationSupport() + "/Editor"), 1u);
    checkRowsKept(layout, s);
}
