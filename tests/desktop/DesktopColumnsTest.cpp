// The result trees' own columns, as a person checks them by eye: the copies' dates beside the
// copy "Keep newest" leaves, the age of large and old files, a browser row's date in place of
// an invented size, an application's name, version and folder, the pictures' dimensions; and
// long paths cut in their middle with the whole path in the tooltip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTreeView>
#include <filesystem>

#include "DesktopWait.h"
#include "MainWindow.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"
#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/FakeFlatpak.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

namespace fs = std::filesystem;

std::string home() { return platform::Layout::current().home(); }

int columnNamed(const QAbstractItemModel* m, const QString& header) {
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == header) return c;
    return -1;
}

QModelIndex childNamed(const QAbstractItemModel* m, const QModelIndex& parent,
                       const QString& title) {
    for (int r = 0; r < m->rowCount(parent); ++r)
        if (m->index(r, 0, parent).data().toString() == title) return m->index(r, 0, parent);
    return {};
}

// What a person reads for a time in the English window.
QString inEnglish(const QDateTime& when) {
    return QLocale(QLocale::English).toString(when, QLocale::ShortFormat);
}

// What a person reads for a file's modification time in the English window.
QString shownDate(const std::string& path) {
    return QLocale(QLocale::English)
        .toString(QFileInfo(QString::fromStdString(path)).lastModified(), QLocale::ShortFormat);
}

// Removes what a test made, also when it stops early: the tests share one machine.
struct RemovedAfter {
    std::vector<std::string> paths;
    ~RemovedAfter() {
        for (const auto& p : paths) fs::remove_all(p);
    }
};

// The group of copies (a category's detail) holding a file below folder.
QModelIndex groupBelow(const QAbstractItemModel* m, const std::string& folder) {
    const QString prefix = QString::fromStdString(folder + "/");
    for (int c = 0; c < m->rowCount(); ++c)
        for (int g = 0; g < m->rowCount(m->index(c, 0)); ++g) {
            QModelIndex group = m->index(g, 0, m->index(c, 0));
            if (m->rowCount(group) > 0 &&
                m->index(0, 0, group).data(Qt::ToolTipRole).toString().startsWith(prefix))
                return group;
        }
    return {};
}

void age(const std::string& path, int days) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

// Three copies of different ages and "Keep newest": the one copy left unticked is the one the
// Modified column shows as the latest, and the column sorts by time, not by text.
TEST(DesktopColumns, KeepNewestLeavesTheCopyTheDatesShowAsLatest) {
    const std::string docs = home() + "/Documents/dated copies";
    RemovedAfter made{{docs}};
    const struct {
        const char* name;
        int days;
    } copies[] = {{"a.bin", 30}, {"b.bin", 2}, {"c.bin", 400}};
    for (const auto& c : copies) {
        makeFile(docs + "/" + c.name, 600 * 1024);
        age(docs + "/" + c.name, c.days);
    }
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("duplicates");
    auto* keep = page.findChild<QComboBox*>();
    ASSERT_TRUE(keep);
    keep->setCurrentIndex(1);  // the newest copy
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    const int modified = columnNamed(m, "Modified");
    ASSERT_GT(modified, desktop::ResultTreeModel::Size);
    EXPECT_EQ(columnNamed(m, "Location"), m->columnCount() - 1);
    QModelIndex group = groupBelow(m, docs);
    ASSERT_TRUE(group.isValid());
    ASSERT_EQ(m->rowCount(group), 3);
    EXPECT_EQ(group.siblingAtColumn(modified).data().toString(), "");

    page.view()->sortByColumn(modified, Qt::DescendingOrder);
    QStringList order, unticked;
    for (int r = 0; r < 3; ++r) {
        QModelIndex copy = m->index(r, 0, group);
        const std::string path = docs + "/" + copy.data().toString().toStdString();
        order << copy.data().toString();
        EXPECT_EQ(copy.siblingAtColumn(modified).data().toString(), shownDate(path));
        if (copy.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Unchecked)
            unticked << copy.data().toString();
    }
    EXPECT_EQ(order, (QStringList{"b.bin", "a.bin", "c.bin"}));
    EXPECT_EQ(unticked, QStringList{"b.bin"});
    page.view()->sortByColumn(modified, Qt::AscendingOrder);
    EXPECT_EQ(m->index(0, 0, groupBelow(m, docs)).data().toString(), "c.bin");
}

// Large and old files show their dates; the folder's long path is cut in its middle on
// screen and whole in the tooltip.
TEST(DesktopColumns, LargeAndOldFilesShowTheirDatesAndWholePathsInTooltips) {
    const std::string top = home() + "/Documents/a rather long folder name that will not fit";
    const std::string docs = top + "/and another one/old";
    RemovedAfter made{{top}};
    for (const auto& [name, days] : {std::pair{"backup.img", 800}, std::pair{"video.mkv", 500}}) {
        makeFile(docs + "/" + name, 1);
        fs::resize_file(docs + "/" + name, 6 * 1000 * 1000);  // sparse
        age(docs + "/" + name, days);
    }
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("large-old");
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    const int modified = columnNamed(m, "Modified");
    const int location = columnNamed(m, "Location");
    ASSERT_GT(modified, 0);
    ASSERT_GT(location, modified);
    EXPECT_EQ(page.view()->textElideMode(), Qt::ElideMiddle);
    int seen = 0;
    for (int c = 0; c < m->rowCount(); ++c) {
        QModelIndex cat = m->index(c, 0);
        EXPECT_EQ(cat.siblingAtColumn(modified).data().toString(), "");
        for (int r = 0; r < m->rowCount(cat); ++r) {
            QModelIndex file = m->index(r, 0, cat);
            if (!file.data(Qt::ToolTipRole).toString().startsWith(QString::fromStdString(docs)))
                continue;  // another test's file
            const std::string path = docs + "/" + file.data().toString().toStdString();
            EXPECT_EQ(file.siblingAtColumn(modified).data().toString(), shownDate(path));
            for (int col : {0, modified, location})
                EXPECT_EQ(file.siblingAtColumn(col).data(Qt::ToolTipRole).toString(),
                          QString::fromStdString(path));
            ++seen;
        }
    }
    EXPECT_EQ(seen, 4);  // each file under a size and under an age
}

// A browser's rows show when they were made; their bytes are the row's estimate, not shown.
// Files the browser keeps (downloaded documents) keep their sizes.
TEST(DesktopColumns, BrowserRowsShowTheirDateAndNoInventedSize) {
    const std::string browserHome = populateBrowsers(platform::Layout::current().root(), "alice");
    RemovedAfter made;
    for (const char* folder :
         {"/Library/Application Support/Google", "/Library/Application Support/Firefox",
          "/Library/Safari", "/Library/Cookies", "/Downloads"})
        made.paths.push_back(browserHome + folder);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("privacy");
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    const int date = columnNamed(m, "Date");
    ASSERT_GT(date, desktop::ResultTreeModel::Size);
    QModelIndex chrome = childNamed(m, {}, "Chrome");
    ASSERT_TRUE(chrome.isValid());
    QModelIndex visits = childNamed(m, chrome, "Visit History");
    ASSERT_TRUE(visits.isValid());
    QModelIndex news = childNamed(m, visits, "News; today's \"top\" -- stories");
    ASSERT_TRUE(news.isValid());
    EXPECT_EQ(news.siblingAtColumn(desktop::ResultTreeModel::Size).data().toString(), "");
    EXPECT_EQ(news.siblingAtColumn(date).data().toString(),
              inEnglish(QDateTime::fromSecsSinceEpoch(1700000000 + 100)));
    // The kind itself still totals what its rows weigh.
    EXPECT_NE(visits.siblingAtColumn(desktop::ResultTreeModel::Size).data().toString(), "");
    QModelIndex files = childNamed(m, chrome, "Downloaded Files");
    ASSERT_TRUE(files.isValid());
    ASSERT_GT(m->rowCount(files), 0);
    EXPECT_NE(m->index(0, desktop::ResultTreeModel::Size, files).data().toString(), "");
}

// A visit's Location is its web address, cut in the middle when long, whole in the tooltip;
// controls in it (a planted row's) show as replacement marks.
TEST(DesktopColumns, BrowserRowsShowTheirWebAddress) {
    const std::string browserHome = populateBrowsers(platform::Layout::current().root(), "alice");
    RemovedAfter made;
    for (const char* folder :
         {"/Library/Application Support/Google", "/Library/Application Support/Firefox",
          "/Library/Safari", "/Library/Cookies", "/Downloads"})
        made.paths.push_back(browserHome + folder);
    const std::string longAddress = "https://long.example/" + std::string(300, 'a') + "/end";
    {
        FixtureDb h(browserHome + "/Library/Application Support/Google/Chrome/Default/History");
        h.run("update urls set url = ? where id = 2", {"https://plain.example/\x1b[2J\u202eevil"});
        addChromeVisit(h, 8, longAddress, "Long", chromeTime(1700000900));
    }
    desktop::MainWindow w;
    w.resize(1100, 720);
    w.show();
    auto& page = *w.resultPage("privacy");
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    const int location = columnNamed(m, "Location");
    QModelIndex visits = childNamed(m, childNamed(m, {}, "Chrome"), "Visit History");
    ASSERT_TRUE(visits.isValid());
    page.view()->expand(visits.parent());
    page.view()->expand(visits);
    QModelIndex news = childNamed(m, visits, "News; today's \"top\" -- stories");
    EXPECT_EQ(news.siblingAtColumn(location).data().toString(), "https://news.example/");
    QModelIndex plain = childNamed(m, visits, "Plain");
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(plain.siblingAtColumn(location).data().toString(),
              QString::fromUtf8("https://plain.example/\uFFFD[2J\uFFFDevil"));
    QModelIndex wide = childNamed(m, visits, "Long").siblingAtColumn(location);
    ASSERT_TRUE(wide.isValid());
    EXPECT_EQ(wide.data(Qt::ToolTipRole).toString(), QString::fromStdString(longAddress));
    EXPECT_EQ(page.view()->textElideMode(), Qt::ElideMiddle);
    EXPECT_LT(page.view()->visualRect(wide).width(),
              page.view()->fontMetrics().horizontalAdvance(QString::fromStdString(longAddress)));
    // A cookie has no address: nothing in its Location.
    QModelIndex cookies = childNamed(m, childNamed(m, {}, "Chrome"), "Cookies");
    ASSERT_GT(m->rowCount(cookies), 0);
    EXPECT_EQ(m->index(0, location, cookies).data().toString(), "");
}

// The layout of the process's fake machine, back after a test that uses another.
struct KeepLayout {
    platform::Layout saved = platform::Layout::current();
    ~KeepLayout() { platform::Layout::setCurrent(saved); }
};

// An application's row names it as a person knows it, with its version and its folder: a
// bundle's from its Info.plist, an AppImage's from its file name (the machine's architecture
// is no part of it); a name without a version shows none.
TEST(DesktopColumns, ApplicationsShowTheirNameVersionAndLocation) {
    const struct {
        const char* file;
        const char* name;
        const char* version;
    } images[] = {
        {"Editor-3.0.1-x86_64.AppImage", "Editor", "3.0.1"},
        {"viewer_v2.1.AppImage", "viewer", "v2.1"},
        {"Tool-aarch64.AppImage", "Tool", ""},
    };
    KeepLayout keep;
    TempDir root;
    platform::Layout::setCurrent(platform::Layout::linux(root.path(), "alice"));
    const std::string apps = platform::Layout::current().home() + "/Applications";
    for (const auto& i : images) makeFile(apps + "/" + i.file, 100);
    // Flatpaks state theirs in the AppStream metadata of the active deployment (reached, as
    // flatpak lays it out, through the links "current" and "active"), the newest release
    // first; an /opt folder states none.
    installFakeFlatpak(
        root.path(),
        {{"org.example.Paint", false}, {"org.example.Older", true}, {"org.example.Bare", false}});
    const struct {
        const char* id;
        std::string installation;
        const char* file;  // below files/share, empty: no metadata
        const char* xml;
        const char* version;
    } flatpaks[] = {
        {"org.example.Paint", platform::Layout::current().flatpakUserInstallation(),
         "metainfo/org.example.Paint.metainfo.xml",
         "<?xml version=\"1.0\"?>\n<!-- <releases><release version=\"0.1\"/></releases> -->\n"
         "<component type=\"desktop-application\"><id>org.example.Paint</id>\n"
         "<releases>\n  <release date=\"2026-05-01\" version='2.5&amp;1'/>\n"
         "  <release version=\"2.4\" date=\"2025-01-01\"><description/></release>\n"
         "</releases></component>\n",
         "2.5&1"},
        {"org.example.Older", platform::Layout::current().flatpakSystemInstallation(),
         "appdata/org.example.Older.appdata.xml",
         "<application><releases><release version=\"1.0\" /></releases></application>", "1.0"},
        {"org.example.Bare", platform::Layout::current().flatpakUserInstallation(), "", "", ""},
    };
    for (const auto& f : flatpaks) {
        const std::string app = f.installation + "/app/" + f.id;
        makeDir(app + "/x86_64/stable/0123abcd/files/bin");
        makeLink("x86_64/stable", app + "/current");
        makeLink("0123abcd", app + "/x86_64/stable/active");
        if (*f.file) writeText(app + "/x86_64/stable/0123abcd/files/share/" + f.file, f.xml);
    }
    makeFile(platform::Layout::current().optFolder() + "/Thing/bin/thing", 100);
    {
        desktop::MainWindow w;
        w.show();
        auto& page = *w.resultPage("uninstall");
        ASSERT_TRUE(scanned(page));
        ASSERT_TRUE(page.lastScan()->error.isEmpty()) << page.lastScan()->error.toStdString();
        auto* m = page.view()->model();
        const int version = columnNamed(m, "Version");
        const int location = columnNamed(m, "Location");
        ASSERT_GT(version, desktop::ResultTreeModel::Size);
        for (const auto& i : images) {
            QModelIndex app = childNamed(m, {}, i.name);
            ASSERT_TRUE(app.isValid()) << i.name;
            EXPECT_EQ(app.siblingAtColumn(version).data().toString(), i.version) << i.file;
            EXPECT_EQ(app.siblingAtColumn(location).data().toString(),
                      QString::fromStdString(apps + "/" + i.file));
        }
        for (const auto& f : flatpaks) {
            QModelIndex app = childNamed(m, {}, f.id);
            ASSERT_TRUE(app.isValid()) << f.id;
            EXPECT_EQ(app.siblingAtColumn(version).data().toString(), f.version) << f.id;
        }
        QModelIndex opt = childNamed(m, {}, "Thing");
        ASSERT_TRUE(opt.isValid());
        EXPECT_EQ(opt.siblingAtColumn(version).data().toString(), "");
    }

    platform::Layout::setCurrent(keep.saved);
    const std::string bundle = keep.saved.under("/Applications/Sketch Pad.app");
    RemovedAfter made{{bundle}};
    makeFile(bundle + "/Contents/MacOS/program", 1000);
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", std::string("com.example.SketchPad"));
    info.set("CFBundleShortVersionString", std::string("4.2"));
    ASSERT_EQ(info.writeFile(bundle + "/Contents/Info.plist"), "");
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("uninstall");
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    QModelIndex app = childNamed(m, {}, "Sketch Pad");
    ASSERT_TRUE(app.isValid());
    EXPECT_EQ(app.siblingAtColumn(columnNamed(m, "Version")).data().toString(), "4.2");
    EXPECT_EQ(app.siblingAtColumn(columnNamed(m, "Location")).data().toString(),
              QString::fromStdString(bundle));
    // The bundle itself is the first entry under its name.
    EXPECT_EQ(m->index(0, 0, app).data().toString(), "Sketch Pad.app");
}

// Look-alike pictures show their pixel sizes; the column sorts by area.
TEST(DesktopColumns, SimilarPicturesShowTheirDimensions) {
    const std::string pics = home() + "/Pictures";
    RemovedAfter made{{pics}};
    fs::create_directories(pics);
    Picture photo = scene(640, 480, 7);
    writeJpeg(pics + "/beach.jpg", photo);
    writeJpeg(pics + "/beach small.jpg", halfSize(photo), {.quality = 70});
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("similar");
    ASSERT_TRUE(scanned(page));
    auto* m = page.view()->model();
    const int dims = columnNamed(m, "Dimensions");
    ASSERT_GT(dims, desktop::ResultTreeModel::Size);
    ASSERT_EQ(m->rowCount(), 1);
    QModelIndex group = m->index(0, 0);
    page.view()->sortByColumn(dims, Qt::AscendingOrder);
    ASSERT_EQ(m->rowCount(group), 2);
    EXPECT_EQ(m->index(0, 0, group).data().toString(), "beach small.jpg");
    EXPECT_EQ(m->index(0, dims, group).data().toString(), "320 × 240");
    EXPECT_EQ(m->index(1, dims, group).data().toString(), "640 × 480");
}

}  // namespace
}  // namespace clarimond::test
