// The window's first screen and its habits, driven as a person would, offscreen, over a fake
// machine with real files: the home page's scan of every junk feature and its cards, the clean's
// preview pane and question, what the tree shows after a clean, the language menu's live
// switch, the link menu, the settings window, the first-launch page, archives handed to the
// window, the helper's quit when the window closes, and the status popover.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <filesystem>

#include "ArchivesPage.h"
#include "DesktopMain.h"
#include "DesktopWait.h"
#include "FirstLaunchPage.h"
#include "Format.h"
#include "HomePage.h"
#include "MainQueueDriver.h"
#include "MainWindow.h"
#include "PreviewPane.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "SettingsWindow.h"
#include "ShredPage.h"
#include "TableTranslator.h"
#include "TrayPopover.h"
#include "app/AppDelegate.h"
#include "app/JunkScan.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "app/Settings.h"
#include "finders/SimilarService.h"
#include "helper/XPCUtil.h"
#include "model/Modules.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "scan/JunkScanners.h"
#include "scan/ScanningFramework.h"
#include "support/FakeMachine.h"
#include "support/HelperSession.h"
#include "support/RarFixtures.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

// Every test here reads the window's texts through the string tables, from the first on.
class TableTexts : public ::testing::Environment {
    void SetUp() override { desktop::installTableTranslator(); }
};
[[maybe_unused]] const auto* const kTableTexts =
    ::testing::AddGlobalTestEnvironment(new TableTexts);

std::string caches() { return gMachine->home() + "/Library/Caches"; }

bool homeScanned(desktop::HomePage& home) {
    home.startScan();
    return waitFor([&] { return !home.busy() && home.scanned(); });
}

QModelIndex categoryNamed(desktop::ResultTreeModel* m, const QString& title) {
    for (int r = 0; r < m->rowCount(); ++r) {
        QModelIndex i = m->index(r, 0);
        if (m->data(i, Qt::DisplayRole).toString() == title) return i;
    }
    return {};
}

// Ticks exactly the category titled (and everything in it), unticking the others.
void tickOnly(desktop::ResultTreeModel* m, const QString& title) {
    for (int r = 0; r < m->rowCount(); ++r) {
        QModelIndex i = m->index(r, 0);
        TickState want = tickedIf(m->data(i, Qt::DisplayRole).toString() == title);
        for (int k = 0; k < 3 && m->stateAt(i) != want; ++k) m->click(i);
    }
}

std::vector<FeatureInfoPtr> junkFeatures() {
    return app::junkFeatures(*cleaningModule(Modules::shared().modules));
}

struct Cleanup {
    ~Cleanup() {
        std::filesystem::remove_all(caches());
        std::filesystem::remove_all(gMachine->home() + "/.Trash");
        platform::UserDefaults::standard().remove(app::kLastCleanKey);
    }
};

// ---- The home page ----

TEST(DesktopHome, OpensFirstAndOneScanCoversEveryJunkFeature) {
    Cleanup cleanup;
    for (const char* app : {"alpha", "beta", "gamma"})
        makeFile(caches() + "/" + app + "/data.bin", 40000);
    makeFile(gMachine->home() + "/.Trash/old report.pdf", 90000);
    desktop::MainWindow w;
    w.show();
    // The home page is the sidebar's first entry and the page the window opens on.
    EXPECT_EQ(w.sidebar()->item(0)->text(), "Home");
    EXPECT_EQ(w.currentPage(), "home");

    auto& home = *w.homePage();
    const auto features = junkFeatures();
    ASSERT_EQ(home.cards().size(), features.size());
    EXPECT_TRUE(home.totalText().startsWith("Scan to see")) << home.totalText().toStdString();
    EXPECT_FALSE(home.cards()[0]->isEnabled());  // nothing to open before a scan
    ASSERT_TRUE(homeScanned(home));

    // The headline is the sum of the features' finds, and each card says its own.
    int64_t sum = 0;
    int withTrash = -1, withCaches = -1;
    for (size_t i = 0; i < features.size(); ++i) {
        desktop::ScanOutcome o = home.outcome(static_cast<int>(i));
        ASSERT_TRUE(o.feature);
        sum += o.total;
        const QString card = home.cards()[i]->text();
        EXPECT_TRUE(card.contains(desktop::humanBytes(o.total))) << card.toStdString();
        EXPECT_TRUE(home.cards()[i]->isEnabled());
        for (const auto& c : o.feature->categoryInfo) {
            if (c->title == "User Cache Files" && c->details.size() == 3) withCaches = int(i);
            if (c->title == "Trash" && !c->details.empty()) withTrash = int(i);
        }
    }
    ASSERT_GE(withCaches, 0);
    ASSERT_GE(withTrash, 0);  // the Trash is its own feature: the one scan reached it too
    EXPECT_NE(withCaches, withTrash);
    EXPECT_GE(sum, 3 * 40000 + 90000);
    EXPECT_EQ(home.total(), sum);
    EXPECT_EQ(home.totalText(), QString("%1 can be freed").arg(desktop::humanBytes(sum)));
    EXPECT_TRUE(home.cards()[static_cast<size_t>(withCaches)]->text().contains("Entries: "));

    // The figures: the disk and the memory of this machine, and no clean yet.
    EXPECT_TRUE(home.figuresText().contains("Free disk space: "))
        << home.figuresText().toStdString();
    EXPECT_TRUE(home.figuresText().contains("Memory in use: "));
    EXPECT_TRUE(home.figuresText().contains("Last clean: never"));

    // A card opens its feature's results on the Junk page, without a second scan.
    QTest::mouseClick(home.cards()[static_cast<size_t>(withCaches)], Qt::LeftButton);
    EXPECT_EQ(w.currentPage(), "junk");
    auto& junk = *w.junkPage();
    EXPECT_FALSE(junk.busy());
    QModelIndex cat = categoryNamed(junk.model(), "User Cache Files");
    ASSERT_TRUE(cat.isValid());
    EXPECT_EQ(junk.model()->rowCount(cat), 3);

    // A clean there: the home page's figures and cards follow what remains.
    tickOnly(junk.model(), "User Cache Files");
    junk.setConfirmer([](const desktop::PlanSummary&) { return true; });
    std::optional<desktop::CleanOutcome> report;
    junk.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
    junk.cleanTicked();
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }));
    EXPECT_EQ(report->removed, 3);
    EXPECT_FALSE(home.figuresText().contains("Last clean: never"));
    EXPECT_TRUE(home.figuresText().contains("Last clean: "));
    EXPECT_EQ(home.total(), sum - report->freed);
}

TEST(DesktopHome, CancelStopsTheRemainingFeatures) {
    Cleanup cleanup;
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 1500; ++f)
            makeFile(caches() + "/big" + std::to_string(d) + "/f" + std::to_string(f), 1);
    desktop::MainWindow w;
    auto& home = *w.homePage();
    bool stopped = false;
    QObject::connect(&home, &desktop::HomePage::scanFinished, [&](bool s) { stopped = s; });
    home.startScan();
    ASSERT_TRUE(home.busy());
    // The Junk page works on the same records: it waits while the home page scans.
    auto& junk = *w.junkPage();
    EXPECT_TRUE(junk.held());
    junk.startScan();
    EXPECT_FALSE(junk.busy());
    home.cancel();
    ASSERT_TRUE(waitFor([&] { return !home.busy() && home.scanned(); }));
    EXPECT_TRUE(stopped);
    // The features after the stopped one were not scanned: their cards cannot be opened.
    EXPECT_FALSE(home.cards().back()->isEnabled());

    // And the other way round: no home scan while the Junk page scans.
    EXPECT_FALSE(junk.held());
    junk.startScan();
    ASSERT_TRUE(junk.busy());
    home.startScan();
    EXPECT_FALSE(home.busy());
    junk.cancel();
    ASSERT_TRUE(waitFor([&] { return !junk.busy(); }));
    home.startScan();
    EXPECT_TRUE(home.busy());
    home.cancel();
    ASSERT_TRUE(waitFor([&] { return !home.busy(); }));
}

// ---- The clean: preview, question, what remains ----

TEST(DesktopPreview, ListsEveryEntrySortedFilteredAndTotalled) {
    Cleanup cleanup;
    makeFile(caches() + "/alpha/data.bin", 3000);
    makeFile(caches() + "/beta/data.bin", 1000);
    makeFile(caches() + "/gamma/data.bin", 2000);
    desktop::MainWindow w;
    w.show();
    w.showPage("junk");
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    tickOnly(page.model(), "User Cache Files");
    ASSERT_FALSE(page.preview()->isVisible());
    QTest::mouseClick(page.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(page.preview()->isVisible());  // on the result screen, not in a dialog
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    auto* view = page.preview()->view();
    auto* proxy = view->model();
    ASSERT_EQ(proxy->rowCount(), 3);
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < proxy->rowCount(); ++r)
            out << proxy->index(r, desktop::PreviewModel::Name).data().toString();
        return out;
    };
    // Largest first, as the tree; a click on a header sorts by that column.
    EXPECT_EQ(names(), (QStringList{"alpha", "gamma", "beta"}));
    view->sortByColumn(desktop::PreviewModel::Size, Qt::AscendingOrder);
    EXPECT_EQ(names(), (QStringList{"beta", "gamma", "alpha"}));
    view->sortByColumn(desktop::PreviewModel::Location, Qt::AscendingOrder);
    EXPECT_EQ(names(), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(proxy->index(0, desktop::PreviewModel::Group).data().toString(), "User Cache Files");
    EXPECT_EQ(page.preview()->totalText(),
              QString("Entries: 3, total %1").arg(desktop::humanBytes(6000)));

    // The filter keeps the matching entries, and the totals say what is shown of what.
    QTest::keyClicks(page.preview()->filterField(), "GAMMA");
    ASSERT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(names(), QStringList{"gamma"});
    EXPECT_TRUE(page.preview()->totalText().startsWith(
        QString("Shown: 1 of 3, %1").arg(desktop::humanBytes(2000))))
        << page.preview()->totalText().toStdString();
    page.preview()->filterField()->clear();

    // The list follows the ticks.
    QModelIndex cat = categoryNamed(page.model(), "User Cache Files");
    for (int r = 0; r < page.model()->rowCount(cat); ++r) {
        QModelIndex d = page.model()->index(r, 0, cat);
        if (d.data().toString() == "beta") page.model()->click(d);
    }
    page.refreshPreview();
    EXPECT_EQ(proxy->rowCount(), 2);
}

// The question names the count and the bytes, and Cancel is its default: Return removes nothing.
TEST(DesktopPreview, TheQuestionNamesCountAndBytesWithCancelFirst) {
    Cleanup cleanup;
    makeFile(caches() + "/alpha/data.bin", 3000);
    makeFile(caches() + "/beta/data.bin", 1000);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    tickOnly(page.model(), "User Cache Files");
    AnswerWithKey answer(Qt::Key_Return);
    page.cleanTicked();
    EXPECT_EQ(answer.text,
              QString("Permanently remove 2 items (%1)?").arg(desktop::humanBytes(4000)));
    EXPECT_EQ(answer.defaultButton, QMessageBox::Cancel);
    EXPECT_TRUE(exists(caches() + "/alpha/data.bin"));
    EXPECT_TRUE(exists(caches() + "/beta/data.bin"));
}

// After a clean the tree holds what remains, with sizes and boxes that are true of it.
TEST(DesktopPreview, AfterACleanTheTreeShowsWhatRemains) {
    Cleanup cleanup;
    makeFile(caches() + "/alpha/data.bin", 3000);
    makeFile(caches() + "/beta/data.bin", 1000);
    makeFile(caches() + "/gamma/data.bin", 2000);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    tickOnly(model, "");
    QModelIndex cat = categoryNamed(model, "User Cache Files");
    for (int r = 0; r < model->rowCount(cat); ++r) {
        QModelIndex d = model->index(r, 0, cat);
        if (d.data().toString() != "gamma") model->click(d);
    }
    page.setPreviewShown(true);
    page.setConfirmer([](const desktop::PlanSummary&) { return true; });
    std::optional<desktop::CleanOutcome> report;
    page.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
    page.cleanTicked();
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }));
    EXPECT_EQ(report->removed, 2);
    cat = categoryNamed(model, "User Cache Files");
    ASSERT_TRUE(cat.isValid());
    ASSERT_EQ(model->rowCount(cat), 1);
    EXPECT_EQ(model->index(0, 0, cat).data().toString(), "gamma");
    // The category's size is the remaining entry's, and nothing is ticked that will not go.
    EXPECT_EQ(model->index(cat.row(), desktop::ResultTreeModel::Size).data().toString(),
              model->index(0, desktop::ResultTreeModel::Size, cat).data().toString());
    EXPECT_EQ(model->stateAt(cat), TickState::unticked);
    EXPECT_TRUE(page.summaryText().startsWith("0 items ticked"))
        << page.summaryText().toStdString();
    EXPECT_EQ(page.preview()->view()->model()->rowCount(), 0);
}

// ---- The menus and the settings ----

TEST(DesktopMenus, TheLanguageMenuSwitchesEveryPageLive) {
    desktop::MainWindow w;
    w.show();
    auto shredButtons = w.shredPage()->findChildren<QPushButton*>();
    ASSERT_FALSE(shredButtons.isEmpty());
    QStringList before;
    for (auto* b : shredButtons) before << b->text();

    QAction* german = nullptr;
    for (QAction* a : w.languageMenu()->actions())
        if (a->data().toString() == "de") german = a;
    ASSERT_TRUE(german);
    EXPECT_EQ(german->text(), "Deutsch");
    german->trigger();
    EXPECT_TRUE(german->isChecked());
    EXPECT_EQ(app::LocalizationServices::shared().currentLanguage(), "de");
    EXPECT_EQ(platform::UserDefaults::standard().string(app::switchLanguageKey()), "de");
    // The window's own pages, another helper's page and the menus, without a restart.
    EXPECT_EQ(w.sidebar()->item(0)->text(), QString::fromStdString(app::localized("Home")));
    EXPECT_NE(w.sidebar()->item(0)->text(), "Home");
    EXPECT_EQ(w.junkPage()->findChildren<QPushButton*>().first()->text(), "Scannen");
    QStringList after;
    for (auto* b : shredButtons) after << b->text();
    EXPECT_NE(after, before);
    EXPECT_EQ(w.helpMenu()->title(), QString::fromStdString(app::localized("Help")));
    EXPECT_NE(w.helpMenu()->title(), "Help");

    ASSERT_TRUE(w.chooseLanguage("en"));
    EXPECT_EQ(w.sidebar()->item(0)->text(), "Home");
    QStringList back;
    for (auto* b : shredButtons) back << b->text();
    EXPECT_EQ(back, before);
    EXPECT_EQ(w.helpMenu()->title(), "Help");
}

TEST(DesktopMenus, TheLinkMenuOpensEachLinkKey) {
    desktop::MainWindow w;
    QStringList opened;
    w.setLinkOpener([&](const QString& key) {
        opened << key;
        return true;
    });
    for (QAction* a : w.helpMenu()->actions()) a->trigger();
    QStringList expected;
    for (const char* k : app::AppDelegate::kLinkKeys) expected << k;
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
    // Each key names a page in the tables.
    for (const auto& k : expected)
        EXPECT_TRUE(QString::fromStdString(app::localized(k.toStdString())).startsWith("https://"))
            << k.toStdString();
}

// What a fresh window's duplicates scan finds, in bytes over its categories.
int64_t duplicatesFound() {
    desktop::MainWindow w;
    auto& page = *w.resultPage("duplicates");
    EXPECT_TRUE(scanned(page));
    return page.lastScan() ? page.lastScan()->total : -1;
}

TEST(DesktopSettings, TheSmallestSizeIsAnIntegerAndReachesTheDuplicateScan) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string dir = gMachine->home() + "/Documents/twins";
    makeFile(dir + "/a.bin", 1500 * 1024);
    makeFile(dir + "/b.bin", 1500 * 1024);
    struct Restore {
        ~Restore() {
            platform::UserDefaults::standard().remove(app::AppDelegate::kDuplicateLimitSize);
            platform::UserDefaults::standard().remove(kSimilarityLevelKey);
            DuplicateScanService::limitSize = 512;
            setSimilarityLevel(5);
        }
    } restore;

    // What is not an integer is refused with the text, and nothing is stored.
    for (const char* typed : {"12x", "1.5", "-3", "", "2 MB", "99999999999999999999"}) {
        SCOPED_TRACE(typed);
        desktop::SettingsWindow s;
        s.minimumSizeField()->setText(typed);
        EXPECT_FALSE(s.save());
        EXPECT_EQ(s.errorText(), "The number entered can only be an integer");
        EXPECT_FALSE(defaults.integer("DuplicateLitmitSize").has_value());
    }

    {
        desktop::SettingsWindow s;
        s.minimumSizeField()->setText(" 2048 ");
        s.levelBox()->setCurrentText("7");
        ASSERT_TRUE(s.save()) << s.errorText().toStdString();
    }
    EXPECT_EQ(defaults.integer("DuplicateLitmitSize"), 2048);
    EXPECT_EQ(defaults.integer(kSimilarityLevelKey), 7);
    EXPECT_EQ(similarityLevel(), 7);
    EXPECT_EQ(duplicatesFound(), 0);  // the two 1.5 MB copies are below 2048 KB
    {
        desktop::SettingsWindow s;
        EXPECT_EQ(s.minimumSizeField()->text(), "2048");  // the stored value comes back
        EXPECT_EQ(s.levelBox()->currentText(), "7");
        s.minimumSizeField()->setText("1024");
        ASSERT_TRUE(s.save());
    }
    EXPECT_GE(duplicatesFound(), 1500 * 1024);
    std::filesystem::remove_all(dir);
}

TEST(DesktopSettings, AnExcludedFolderIsLeftOutOfEveryScan) {
    const std::string dir = gMachine->home() + "/Documents/twins";
    makeFile(dir + "/a/x.bin", 1500 * 1024);
    makeFile(dir + "/b/x.bin", 1500 * 1024);
    struct Restore {
        ~Restore() { app::saveExclusions({}); }
    } restore;
    EXPECT_GE(duplicatesFound(), 1500 * 1024);
    {
        desktop::SettingsWindow s;
        s.chooseFolder = [&] { return QString::fromStdString(dir + "/b"); };
        QTest::mouseClick(s.addExclusionButton(), Qt::LeftButton);
        QTest::mouseClick(s.addExclusionButton(), Qt::LeftButton);  // listed once
        ASSERT_EQ(s.exclusionList()->count(), 1);
        ASSERT_TRUE(s.save());
    }
    EXPECT_EQ(app::storedExclusions(), std::vector<std::string>{dir + "/b"});
    EXPECT_EQ(duplicatesFound(), 0);  // one copy left in sight
    {
        desktop::SettingsWindow s;
        ASSERT_EQ(s.exclusionList()->count(), 1);  // the stored list comes back
        s.exclusionList()->item(0)->setSelected(true);
        QTest::mouseClick(s.removeExclusionButton(), Qt::LeftButton);
        ASSERT_TRUE(s.save());
    }
    EXPECT_GE(duplicatesFound(), 1500 * 1024);
    std::filesystem::remove_all(dir);
}

// A folder and a file chosen in the settings are offered by the one scan and cleaned from the
// Junk page: the folder's contents go, the folder stays; the home folder is refused.
TEST(DesktopSettings, ChosenFoldersToCleanAreScannedAndCleaned) {
    const std::string dir = gMachine->home() + "/Scratch";
    const std::string file = gMachine->home() + "/Documents/big.iso";
    makeFile(dir + "/a.tmp", 1000);
    makeFile(dir + "/sub/b.tmp", 2000);
    makeFile(file, 4000);
    struct Restore {
        std::string dir;
        ~Restore() {
            app::saveCustomFolders({});
            std::filesystem::remove_all(dir);
        }
    } restore{dir};
    {
        desktop::SettingsWindow s;
        QString next;
        s.chooseFolder = [&] { return next; };
        s.chooseFile = [&] { return QString::fromStdString(file); };
        next = QString::fromStdString(gMachine->home());
        QTest::mouseClick(s.addCustomFolderButton(), Qt::LeftButton);
        EXPECT_EQ(s.customList()->count(), 0);
        EXPECT_TRUE(s.errorText().contains("The home folder, or a folder that holds it"))
            << s.errorText().toStdString();
        next = QString::fromStdString(dir);
        QTest::mouseClick(s.addCustomFolderButton(), Qt::LeftButton);
        QTest::mouseClick(s.addCustomFileButton(), Qt::LeftButton);
        QTest::mouseClick(s.addCustomFileButton(), Qt::LeftButton);  // listed once
        ASSERT_EQ(s.customList()->count(), 2);
        EXPECT_TRUE(s.errorText().isEmpty());
        ASSERT_TRUE(s.save());
    }
    EXPECT_EQ(app::storedCustomFolders(), (std::vector<std::string>{dir, file}));

    desktop::MainWindow w;
    w.show();
    auto& home = *w.homePage();
    ASSERT_TRUE(homeScanned(home));
    int custom = -1;
    for (size_t i = 0; i < home.cards().size(); ++i)
        if (home.outcome(static_cast<int>(i)).feature->title == "Custom Folders") custom = int(i);
    ASSERT_GE(custom, 0);
    EXPECT_EQ(home.outcome(custom).total, 1000 + 2000 + 4000);
    QTest::mouseClick(home.cards()[static_cast<size_t>(custom)], Qt::LeftButton);
    auto& junk = *w.junkPage();
    QModelIndex cat = categoryNamed(junk.model(), "Custom Folders");
    ASSERT_TRUE(cat.isValid());
    EXPECT_EQ(junk.model()->rowCount(cat), 3);
    tickOnly(junk.model(), "Custom Folders");
    junk.setConfirmer([](const desktop::PlanSummary&) { return true; });
    std::optional<desktop::CleanOutcome> report;
    junk.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
    junk.cleanTicked();
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }));
    EXPECT_EQ(report->removed, 3);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_FALSE(exists(file));

    {
        desktop::SettingsWindow s;
        ASSERT_EQ(s.customList()->count(), 2);  // the stored list comes back
        s.customList()->item(1)->setSelected(true);
        QTest::mouseClick(s.removeCustomButton(), Qt::LeftButton);
        ASSERT_TRUE(s.save());
    }
    EXPECT_EQ(app::storedCustomFolders(), std::vector<std::string>{dir});
}

// The finders scan a folder the person chooses: copies outside the home folder are found only
// once it is chosen.
TEST(DesktopSettings, AFinderScansTheChosenFolder) {
    const std::string dir = gMachine->root() + "/elsewhere";
    makeFile(dir + "/a/x.bin", 1500 * 1024);
    makeFile(dir + "/b/x.bin", 1500 * 1024);
    desktop::MainWindow w;
    {
        // Chosen before any scan, the page says where the scan will look.
        auto& similar = *w.resultPage("similar");
        similar.chooseFolder = [&] { return QString::fromStdString(dir); };
        QTest::mouseClick(similar.folderButton(), Qt::LeftButton);
        EXPECT_TRUE(similar.summaryText().contains(QString::fromStdString(dir)));
    }
    auto& page = *w.resultPage("duplicates");
    ASSERT_NE(page.folderButton(), nullptr);
    ASSERT_TRUE(scanned(page));
    const int64_t before = page.lastScan()->total;
    page.chooseFolder = [&] { return QString::fromStdString(dir); };
    QTest::mouseClick(page.folderButton(), Qt::LeftButton);
    EXPECT_EQ(page.folderButton()->toolTip(), QString::fromStdString(dir));
    ASSERT_TRUE(scanned(page));
    EXPECT_GT(page.lastScan()->total, before);
    EXPECT_NE(w.resultPage("large-old")->folderButton(), nullptr);
    for (const char* tool : {"junk", "privacy", "uninstall"})
        EXPECT_EQ(w.resultPage(tool)->folderButton(), nullptr) << tool;
    std::filesystem::remove_all(dir);
}

// ---- Launch, documents, quit, popover ----

TEST(DesktopLaunch, TheFirstLaunchPageLeadsToTheHomePageScan) {
    Cleanup cleanup;
    desktop::MainWindow w;
    w.show();
    w.showFirstLaunch();
    EXPECT_EQ(w.currentPage(), "welcome");
    EXPECT_EQ(w.sidebar()->currentRow(), -1);
    QStringList opened;
    w.setLinkOpener([&](const QString& key) {
        opened << key;
        return true;
    });
    auto buttons = w.firstLaunchPage()->findChildren<QPushButton*>();
    for (auto* b : buttons)
        if (b != w.firstLaunchPage()->startButton()) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"install_link"});
    QTest::mouseClick(w.firstLaunchPage()->startButton(), Qt::LeftButton);
    EXPECT_EQ(w.currentPage(), "home");
    EXPECT_EQ(w.sidebar()->currentRow(), 0);
    EXPECT_TRUE(w.homePage()->busy());
    ASSERT_TRUE(waitFor([&] { return !w.homePage()->busy(); }));
}

std::string makeArchive(const std::string& folder, const std::string& name) {
    makeFile(folder + "/" + name + "/inside.txt", 500);
    std::string archive = folder + "/" + name + ".rar";
    auto r = runCreateRAR({"a", "-ep1", "-m0", archive, folder + "/" + name});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    std::filesystem::remove_all(folder + "/" + name);
    return archive;
}

TEST(DesktopLaunch, ArchivesHandedOrDroppedOpenInTheArchiveTool) {
    const std::string dir = gMachine->home() + "/Downloads/handed";
    const std::string first = makeArchive(dir, "one");
    const std::string second = makeArchive(dir, "two");
    const std::string notes = writeText(dir + "/notes.txt", "not an archive");
    desktop::MainWindow w;
    w.show();
    // Handed over (the command line's arguments): both archives in turn; the text file is
    // named and left alone.
    w.openDocuments({QString::fromStdString(first), QString::fromStdString(notes),
                     QString::fromStdString(second)});
    EXPECT_EQ(w.currentPage(), "archives");
    EXPECT_TRUE(w.statusBar()->currentMessage().contains("notes.txt"));
    ASSERT_TRUE(waitFor(
        [&] { return exists(dir + "/two/two/inside.txt") || exists(dir + "/two/inside.txt"); }));
    EXPECT_TRUE(exists(dir + "/one/one/inside.txt") || exists(dir + "/one/inside.txt"));
    EXPECT_TRUE(exists(notes));
    EXPECT_FALSE(exists(notes + ".rar"));
    ASSERT_TRUE(waitFor([&] { return !w.archivesPage()->busy(); }));

    // Dropped on the window, from another page.
    std::filesystem::remove_all(dir + "/one");
    w.showPage("home");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.currentPage(), "archives");
    ASSERT_TRUE(waitFor(
        [&] { return exists(dir + "/one/one/inside.txt") || exists(dir + "/one/inside.txt"); }));
    // A file that is no archive is not taken by the window.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted());
    ASSERT_TRUE(waitFor([&] { return !w.archivesPage()->busy(); }));
    std::filesystem::remove_all(dir);
}

struct BackToTheFakeMachine {
    ~BackToTheFakeMachine() { platform::Layout::setCurrent(gMachine->layout()); }
};

// A window that used the helper asks it to quit when it closes; the helper goes by itself.
TEST(DesktopLaunch, ClosingTheWindowAsksTheHelperItUsedToQuit) {
    BackToTheFakeMachine back;
    HelperSession s;
    const std::string file = writeText(s.dir / "Users/alice/secret.txt", "the secret");
    auto w = std::make_unique<desktop::MainWindow>();
    w->show();
    int closed = 0;
    w->setOnClose([&] {
        ++closed;
        XPCUtil::shared().quitXPC();
    });
    auto& shred = *w->shredPage();
    shred.addItems({QString::fromStdString(file)});
    shred.setConfirmer([](const QString&, const QStringList&) { return true; });
    shred.shred();
    ASSERT_TRUE(waitFor([&] { return !shred.busy(); }, 30000));
    ASSERT_FALSE(exists(file));
    ASSERT_EQ(platform::helpersStartedOnDemand().size(), 1u);
    w->close();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(waitFor([] { return platform::helpersStartedOnDemand().empty(); }, 5000))
        << "the helper did not quit";
}

TEST(DesktopLaunch, ThePopoverShowsLiveFiguresAndClosesOnAnOutsideClick) {
    Cleanup cleanup;
    desktop::TrayPopover popover;
    int opened = 0;
    QObject::connect(&popover, &desktop::TrayPopover::openWindow, [&] { ++opened; });
    popover.toggleAt(QPoint(400, 10));
    ASSERT_TRUE(popover.isVisible());
    const QString figures = popover.figuresText();
    EXPECT_TRUE(figures.contains("Processor in use: ")) << figures.toStdString();
    EXPECT_TRUE(figures.contains("Memory in use: "));
    EXPECT_TRUE(figures.contains("Free disk space: "));
    EXPECT_TRUE(figures.contains("Last clean: never"));
    // The figures are read again: a clean recorded meanwhile shows at the next refresh.
    app::recordClean(std::chrono::system_clock::now());
    popover.refresh();
    EXPECT_FALSE(popover.figuresText().contains("Last clean: never"));
    popover.toggleAt(QPoint(400, 10));
    EXPECT_FALSE(popover.isVisible());
    popover.toggleAt(QPoint(400, 10));
    QPushButton* open = nullptr;
    for (auto* b : popover.findChildren<QPushButton*>())
        if (b->text() == "Open Clarimond") open = b;
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(popover.isVisible());
}

}  // namespace
}  // namespace clarimond::test
