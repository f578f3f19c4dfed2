// The desktop window driven as a person would, offscreen: a junk scan on a fake machine, the
// tri-state boxes on screen, a cancelled scan, and a clean that removes exactly what is ticked;
// the shredder and the DNS flush with the real helper, NTFS volumes from a fixture mount table,
// and the network screen over a scripted Wi-Fi backend and a loopback speed-test server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "ArchivesPage.h"
#include "DesktopMain.h"
#include "DesktopWait.h"
#include "HidePage.h"
#include "InfoPage.h"
#include "MainQueueDriver.h"
#include "MainWindow.h"
#include "MaintenancePage.h"
#include "NetworkPage.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "ShredPage.h"
#include "TableTranslator.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "filetools/HideModel.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Layout.h"
#include "platform/system/Processes.h"
#include "platform/system/UserDefaults.h"
#include "platform/system/WiFi.h"
#include "status/MaintenanceTasks.h"
#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/FakeMachine.h"
#include "support/HelperSession.h"
#include "support/NtfsMachine.h"
#include "support/Pictures.h"
#include "support/RarFixtures.h"
#include "support/SpeedServer.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

// The per-user cache folder on the process's fake machine. Each junk and sorting test plants its
// files here and removes the whole folder at its end, so the next scan starts without them.
std::string caches() { return gMachine->home() + "/Library/Caches"; }

// Cleans what the page has ticked, answering the confirmation with confirm; the report, or
// none when the clean did not end in time.
std::optional<desktop::CleanOutcome> cleanTicked(desktop::ResultPage& page,
                                                 desktop::ResultPage::Confirmer confirm) {
    // Filled only when the page calls the reporter; it stays empty if the clean never reports, and
    // that empty result is what the caller asserts against.
    std::optional<desktop::CleanOutcome> report;
    // The confirmer's return decides whether the clean goes ahead. Tests return a check such as
    // plan.count == 1, so a wrong plan refuses the clean and the later expectations fail.
    page.setConfirmer(std::move(confirm));
    // The reporter is installed before cleanTicked is called, so a report delivered at once, or
    // later through the main queue, is still caught.
    page.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
    // Starts the clean of whatever the model has ticked; the confirmer above is asked first.
    page.cleanTicked();
    // The result of waitFor is not checked here: the caller's ASSERT_TRUE(report) covers a clean
    // that never reported.
    waitFor([&] { return report.has_value(); });
    return report;
}

// Finds a top-level category by the English text shown in column 0. Tests use English titles
// because English is the language in force unless a test switches it.
QModelIndex categoryNamed(desktop::ResultTreeModel* m, const QString& title) {
    // Only top-level rows are searched. Details inside a category are never matched, even when
    // they carry the same title.
    for (int r = 0; r < m->rowCount(); ++r) {
        QModelIndex i = m->index(r, 0);
        // The first matching row wins, so a duplicated title always resolves to the upper row.
        if (m->data(i, Qt::DisplayRole).toString() == title) return i;
    }
    // Returns an invalid index when no category has that title; callers assert isValid before they
    // use it.
    return {};
}

// What the view shows in the box of the node.
Qt::CheckState onScreen(desktop::ResultPage& page, const QModelIndex& node) {
    // The index must come from the same model object the view shows. This check fails if a proxy
    // model sits between page.model() and the view, which would make the state read below differ
    // from what is painted.
    EXPECT_EQ(node.model(), page.view()->model());
    // CheckStateRole is read exactly as the view reads it for its box: Unchecked, PartiallyChecked
    // or Checked.
    return node.data(Qt::CheckStateRole).value<Qt::CheckState>();
}

// Scans three cache folders, leaves exactly one ticked, and checks that the clean removes that one
// and keeps the other two.
TEST(DesktopJunk, ScanTickUntickAndCleanExactlyTheTickedFiles) {
    // Three folders of 1000 bytes each; each one becomes a detail of the user-cache category, as
    // the row count below checks.
    for (const char* app : {"alpha", "beta", "gamma"})
        makeFile(caches() + "/" + app + "/data.bin", 1000);
    // A fresh window per test, so no tick state carries over from an earlier test.
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    // Ends the test here if the scan did not finish, because every step below needs its result.
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    // Looked up by title rather than by row, since the order of categories is not fixed by this
    // test.
    QModelIndex cat = categoryNamed(model, "User Cache Files");
    ASSERT_TRUE(cat.isValid());
    // Exactly the three planted folders; any other cache entry on the fake machine would change
    // this count.
    ASSERT_EQ(model->rowCount(cat), 3);

    // Untick the category: every detail follows; tick one detail: the category is partly ticked.
    if (model->stateAt(cat) != TickState::unticked) model->click(cat);
    // Each click moves the category to its next state. From whatever state the scan left, at most
    // two clicks are needed to reach unticked, and the expectation on the next line confirms it.
    if (model->stateAt(cat) != TickState::unticked) model->click(cat);
    // Checked on the view's data, not only in the model's record, so the box as painted is what is
    // tested.
    EXPECT_EQ(onScreen(page, cat), Qt::Unchecked);
    QModelIndex beta;
    // Every detail must have followed its category to unticked; the loop also picks out the beta
    // row for the next step.
    for (int r = 0; r < model->rowCount(cat); ++r) {
        QModelIndex d = model->index(r, 0, cat);
        EXPECT_EQ(onScreen(page, d), Qt::Unchecked);
        if (model->data(d, Qt::DisplayRole).toString() == "beta") beta = d;
    }
    ASSERT_TRUE(beta.isValid());
    // Ticking one detail of three must leave its parent partly ticked, neither checked nor
    // unchecked.
    model->click(beta);
    EXPECT_EQ(onScreen(page, beta), Qt::Checked);
    EXPECT_EQ(onScreen(page, cat), Qt::PartiallyChecked);
    // The summary counts ticked records, here one folder.
    EXPECT_TRUE(page.summaryText().startsWith("1 item ticked"));

    // Starts at -1, so a confirmer that is never called can be told apart from a plan that lists
    // zero items.
    int64_t planned = -1;
    auto report = cleanTicked(page, [&](const desktop::PlanSummary& plan) {
        planned = plan.count;
        return true;
    });
    ASSERT_TRUE(report);
    // The plan holds exactly the ticked detail and nothing of its unticked siblings.
    EXPECT_EQ(planned, 1);
    EXPECT_EQ(report->removed, 1);
    // The whole beta folder is gone, not only its data.bin, because the detail stands for the
    // folder.
    EXPECT_FALSE(exists(caches() + "/beta"));
    EXPECT_TRUE(exists(caches() + "/alpha/data.bin"));
    EXPECT_TRUE(exists(caches() + "/gamma/data.bin"));
    // After the clean the category is looked up again and shows only the two folders that were
    // left.
    EXPECT_EQ(model->rowCount(categoryNamed(model, "User Cache Files")), 2);
    // Removes what the test planted so that later scans on the shared fake machine do not list it.
    std::filesystem::remove_all(caches());
}

// Checks that a cancel issued right after the start leaves a scan record marked as stopped.
TEST(DesktopJunk, CancelStopsTheScan) {
    // 8 folders of 2000 one-byte files, 16000 files in all, so the scan is still running when the
    // cancel arrives.
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 2000; ++f)
            makeFile(caches() + "/big" + std::to_string(d) + "/f" + std::to_string(f), 1);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    // The cancel follows the start with no wait in between, so it lands while the scan runs.
    page.startScan();
    page.cancel();
    // Waits both for the page to go idle and for it to hold a scan record, because the stopped
    // flag lives in that record.
    ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
    // stopped marks a scan that was cut short rather than one that ran to its end.
    EXPECT_TRUE(page.lastScan()->stopped);
    // Removes the 16000 files so that later junk scans stay quick and their counts are not
    // disturbed.
    std::filesystem::remove_all(caches());
}

// Three copies of one content in the home folder: the scan ticks all but the first copy by
// path, and the clean removes exactly those.
TEST(DesktopDuplicates, ScanKeepsOneCopyAndCleanRemovesTheOthers) {
    // A folder inside the fake home, which is the area the duplicate scan searches.
    const std::string docs = gMachine->home() + "/Documents/dups";
    // Three files with the same content, each 600 * 1024 = 614400 bytes.
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) makeFile(docs + "/" + name, 600 * 1024);
    // Same size but a different fill byte, so the size alone matches and the content does not; it
    // must never be grouped with the three.
    makeFile(docs + "/other.bin", 600 * 1024, 'y');
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("duplicates");
    ASSERT_TRUE(scanned(page));
    // An error text would explain an empty result, so it is printed when present.
    ASSERT_TRUE(page.lastScan()->error.isEmpty()) << page.lastScan()->error.toStdString();
    // Two ticked: b.bin and c.bin, with a.bin kept as the first copy by path.
    EXPECT_TRUE(page.summaryText().startsWith("2 items ticked"))
        << page.summaryText().toStdString();
    // "All" and "File" repeat the type categories and are not shown.
    auto* view = page.view();
    // Only top-level rows are checked, since that is where the repeated categories would appear.
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QString title = view->model()->index(r, 0).data().toString();
        EXPECT_NE(title, "All");
        EXPECT_NE(title, "File");
    }
    // Again -1 as a sign that the confirmer never ran.
    int64_t planned = -1;
    auto report = cleanTicked(page, [&](const desktop::PlanSummary& plan) {
        planned = plan.count;
        return true;
    });
    ASSERT_TRUE(report);
    // The plan and the report both count the two extra copies and nothing else.
    EXPECT_EQ(planned, 2);
    EXPECT_EQ(report->removed, 2);
    EXPECT_TRUE(exists(docs + "/a.bin"));
    EXPECT_FALSE(exists(docs + "/b.bin"));
    EXPECT_FALSE(exists(docs + "/c.bin"));
    // A file of the same size but other content is untouched.
    EXPECT_TRUE(exists(docs + "/other.bin"));
    std::filesystem::remove_all(docs);
}

// The privacy scan runs through the same screen; its categories are the browsers found.
TEST(DesktopPrivacy, ScanShowsTheBrowsersFound) {
    // No browser data is planted, so the categories are whatever browsers the fake machine already
    // holds.
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("privacy");
    ASSERT_TRUE(scanned(page));
    // The scan ends with no error text even when it finds little.
    EXPECT_TRUE(page.lastScan()->error.isEmpty());
    auto* m = page.view()->model();
    // Every category is one of the three browsers. A scan with no categories passes this loop as
    // well.
    for (int r = 0; r < m->rowCount(); ++r)
        EXPECT_TRUE(QStringList({"Chrome", "Firefox", "Safari"})
                        .contains(m->index(r, 0).data().toString()));
    // The summary still reports a ticked count, even where that count is zero.
    EXPECT_TRUE(page.summaryText().contains("items ticked"));
}

// Ticking a browser takes its traces, never the downloaded documents or the saved logins:
// those go only when ticked themselves, and the confirmation then says what they are.
TEST(DesktopPrivacy, TickingABrowserLeavesDownloadedFilesAndLogins) {
    // Writes browser profiles, downloads and login databases for alice under the fake root, and
    // returns her home folder.
    const std::string home = populateBrowsers(gMachine->root(), "alice");
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("privacy");
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    QModelIndex chrome = categoryNamed(model, "Chrome");
    ASSERT_TRUE(chrome.isValid());
    while (model->stateAt(chrome) != TickState::unticked) model->click(chrome);
    // After the loop the browser is unticked; this one click ticks it as a whole, and the two
    // excluded details must not follow.
    model->click(chrome);
    QModelIndex files;
    for (int r = 0; r < model->rowCount(chrome); ++r) {
        QModelIndex d = model->index(r, 0, chrome);
        QString title = model->data(d, Qt::DisplayRole).toString();
        // The row is kept so the second clean below can tick it on its own.
        if (title == "Downloaded Files") files = d;
        // These two details stay unticked after the browser is ticked.
        if (title == "Downloaded Files" || title == "Login History") {
            EXPECT_EQ(onScreen(page, d), Qt::Unchecked) << title.toStdString();
        } else if (model->rowCount(d) > 0) {
            EXPECT_EQ(onScreen(page, d), Qt::Checked) << title.toStdString();
        }
    }
    ASSERT_TRUE(files.isValid());
    // The browser shows partly ticked because its two excluded details did not take the tick.
    EXPECT_EQ(onScreen(page, chrome), Qt::PartiallyChecked);
    QString said;
    int64_t planned = -1;
    // The per-category text of the confirmation is kept so it can be checked for the
    // downloaded-files line.
    auto report = cleanTicked(page, [&](const desktop::PlanSummary& plan) {
        said = plan.perCategory;
        planned = plan.count;
        return true;
    });
    ASSERT_TRUE(report);
    // The clean removes exactly what the plan listed.
    EXPECT_EQ(report->removed, planned);
    // The confirmation lists no downloaded documents, since they were not ticked.
    EXPECT_FALSE(said.contains("Downloaded Files:")) << said.toStdString();
    EXPECT_TRUE(exists(home + "/Downloads/report.pdf"));
    // Both saved logins are still in the login database after the first clean.
    EXPECT_EQ(FixtureDb(home + "/Library/Application Support/Google/Chrome/Default/Login Data")
                  .count("logins"),
              2);

    // Looked up again because the clean changes the model's rows, and the index taken earlier may
    // no longer point at Chrome.
    chrome = categoryNamed(model, "Chrome");
    for (int r = 0; r < model->rowCount(chrome); ++r)
        if (model->data(model->index(r, 0, chrome), Qt::DisplayRole) == "Downloaded Files")
            model->click(model->index(r, 0, chrome));
    // A second clean, this time with only Downloaded Files ticked; said is overwritten with the
    // new confirmation text.
    report = cleanTicked(page, [&](const desktop::PlanSummary& plan) {
        said = plan.perCategory;
        return true;
    });
    ASSERT_TRUE(report);
    // One removal: Chrome's downloaded document, report.pdf.
    EXPECT_EQ(report->removed, 1);
    // Once the documents are ticked on their own, the confirmation says plainly that the files
    // themselves will go.
    EXPECT_TRUE(said.contains("the downloaded documents themselves will be removed"))
        << said.toStdString();
    EXPECT_FALSE(exists(home + "/Downloads/report.pdf"));
    // fx.bin is not removed, because only Chrome's detail was ticked.
    EXPECT_TRUE(exists(home + "/Downloads/fx.bin"));
    // Removes every folder populateBrowsers wrote, so the next privacy scan sees the machine as it
    // was before.
    for (const char* made :
         {"/Library/Application Support/Google", "/Library/Application Support/Firefox",
          "/Library/Safari", "/Library/Cookies", "/Downloads"})
        std::filesystem::remove_all(home + made);
}

// Sorting happens in the model: rows follow the sort, a click still reaches the record on its
// row, and an expanded category stays expanded.
// A helper session moves the process to its own machine; the next test gets the shared one.
struct BackToTheFakeMachine {
    // Declared first in a test, it is destroyed last: after the session or temporary folder is
    // gone, the layout points back at the shared fake machine.
    ~BackToTheFakeMachine() { platform::Layout::setCurrent(gMachine->layout()); }
};

// Sorts the junk results by size and by name, then checks that clicks reach the right record and
// that expansion survives each sort.
TEST(DesktopResults, SortedRowsKeepTheirRecordsAndExpandedNodes) {
    // Sizes 2000, 3000 and 1000 put the rows in the order small, mid, big when sorted ascending by
    // size.
    makeFile(caches() + "/mid/data.bin", 2000);
    makeFile(caches() + "/big/data.bin", 3000);
    makeFile(caches() + "/small/data.bin", 1000);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    QModelIndex cat = categoryNamed(model, "User Cache Files");
    ASSERT_EQ(model->rowCount(cat), 3);
    // Expanded before any sort, so the check inside the loop shows whether sorting keeps the
    // expansion.
    page.view()->expand(cat);
    auto titles = [&] {
        QStringList t;
        // The category is looked up on each call, because a sort may also move the category rows.
        QModelIndex c = categoryNamed(model, "User Cache Files");
        for (int r = 0; r < model->rowCount(c); ++r) t << model->index(r, 0, c).data().toString();
        return t;
    };
    const struct {
        int column;
        Qt::SortOrder order;
        QStringList rows;
    } cases[] = {
        {desktop::ResultTreeModel::Size, Qt::DescendingOrder, {"big", "mid", "small"}},
        {desktop::ResultTreeModel::Size, Qt::AscendingOrder, {"small", "mid", "big"}},
        {desktop::ResultTreeModel::Name, Qt::AscendingOrder, {"big", "mid", "small"}},
        {desktop::ResultTreeModel::Name, Qt::DescendingOrder, {"small", "mid", "big"}},
    };
    // Each case sorts through the view, as a click on a column header would, and then reads the
    // rows the model now returns.
    for (const auto& c : cases) {
        page.view()->sortByColumn(c.column, c.order);
        EXPECT_EQ(titles(), c.rows) << c.column << " " << c.order;
        // The expanded state has to survive every sort.
        EXPECT_TRUE(page.view()->isExpanded(categoryNamed(model, "User Cache Files")));
    }
    // Sorted small, mid, big: untick the category, then tick the first row.
    cat = categoryNamed(model, "User Cache Files");
    while (model->stateAt(cat) != TickState::unticked) model->click(cat);
    // After the last case (name, descending) row 0 is small, as the comment above notes.
    QModelIndex first = model->index(0, 0, cat);
    model->click(first);
    // recordAt maps the sorted row back to its record; the title proves that the click reached
    // small and not the record that held row 0 before sorting.
    EXPECT_EQ(model->recordAt(first)->title, "small");
    EXPECT_EQ(model->recordAt(first)->state, TickState::ticked);
    EXPECT_EQ(onScreen(page, first), Qt::Checked);
    // Row 2 is big, which the click must not have ticked.
    EXPECT_EQ(onScreen(page, model->index(2, 0, cat)), Qt::Unchecked);
    // Only the one clicked record counts as ticked.
    EXPECT_TRUE(page.summaryText().startsWith("1 item ticked"));
    std::filesystem::remove_all(caches());
}

// Look-alike pictures: the group shows thumbnails made off the interface thread, the smaller
// copy is ticked (the largest is kept), and the clean removes only it.
// After a clean, each category the screen lists weighs what its remaining entries add up to.
void expectCategorySizesAddUp(const desktop::ResultPage& page) {
    // Needs a finished scan that has feature data; otherwise there are no categories to add up.
    ASSERT_TRUE(page.lastScan() && page.lastScan()->feature);
    // Every category's size has to equal the sum of its remaining details; checked after a clean,
    // when removed details must already be subtracted.
    for (const auto& c : page.lastScan()->feature->categoryInfo) {
        int64_t sum = 0;
        for (const auto& d : c->details) sum += d->size;
        // The category title is printed to name the one whose size does not add up.
        EXPECT_EQ(c->size, sum) << c->title;
    }
}

// Two versions of one picture and a third, unrelated one: only the pair forms a group, and the
// clean keeps the larger file.
TEST(DesktopSimilar, GroupShowsThumbnailsAndCleanKeepsTheLargest) {
    const std::string pics = gMachine->home() + "/Pictures";
    std::filesystem::create_directories(pics);
    // beach.jpg at 640 x 480; its half-size copy is saved at quality 70, so the two files differ
    // but look alike.
    Picture photo = scene(640, 480, 7);
    writeJpeg(pics + "/beach.jpg", photo);
    writeJpeg(pics + "/beach small.jpg", halfSize(photo), {.quality = 70});
    // A scene with another seed, unlike the beach pair, so it must stay out of any group.
    writeJpeg(pics + "/forest.jpg", scene(640, 480, 99));
    desktop::MainWindow w;
    w.show();
    w.showPage("similar");
    auto& page = *w.resultPage("similar");
    ASSERT_TRUE(scanned(page));
    ASSERT_TRUE(page.lastScan()->error.isEmpty()) << page.lastScan()->error.toStdString();
    auto* model = page.model();
    // A single group: the beach pair. forest.jpg has nothing similar to it.
    ASSERT_EQ(model->rowCount(), 1);
    QModelIndex group = model->index(0, 0);
    ASSERT_EQ(model->rowCount(group), 2);
    page.view()->expand(group);
    // Reading each row's decoration is what asks for its thumbnail. The result is thrown away,
    // because the thumbnails are made off the interface thread and are waited for next.
    for (int r = 0; r < 2; ++r) model->index(r, 0, group).data(Qt::DecorationRole);
    // thumbnailsReady counts the finished thumbnails; two means both rows of the group are done.
    ASSERT_TRUE(waitFor([&] { return model->thumbnailsReady() == 2; }));
    for (int r = 0; r < 2; ++r) {
        auto icon = model->index(r, 0, group).data(Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.availableSizes().isEmpty());
        QSize s = icon.availableSizes().front();
        EXPECT_EQ(s.width(), 48) << r;  // 640 x 480 and 320 x 240 both scale to 48 x 36
        EXPECT_EQ(s.height(), 36) << r;
    }
    // One ticked: the half-size copy.
    EXPECT_TRUE(page.summaryText().startsWith("1 item ticked")) << page.summaryText().toStdString();
    auto report = cleanTicked(page, [](const desktop::PlanSummary&) { return true; });
    ASSERT_TRUE(report);
    // One file removed, and the two larger pictures remain.
    EXPECT_EQ(report->removed, 1);
    EXPECT_TRUE(exists(pics + "/beach.jpg"));
    EXPECT_FALSE(exists(pics + "/beach small.jpg"));
    EXPECT_TRUE(exists(pics + "/forest.jpg"));
    // The group's size now matches what is left in it.
    expectCategorySizesAddUp(page);
    std::filesystem::remove_all(pics);
}

// A large file not touched for two years sits under a size and under an age: ticking it in one
// ticks it in the other, nothing is ticked before the person chooses, and the clean removes it.
TEST(DesktopLargeOld, AFileListedTwiceIsOneRecordOnScreen) {
    // Two files under the fake home, each to be found both by size and by age.
    const std::string docs = gMachine->home() + "/Documents/archive";
    // 800 days back, a little over two years, which puts the files beyond the age limit.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 800);
    for (const char* name : {"backup.img", "video.mkv"}) {
        makeFile(docs + "/" + name, 1);
        // Grown to 6,000,000 bytes after they are written with 1 byte, so the size is reached
        // without writing the data.
        std::filesystem::resize_file(docs + "/" + name, 6 * 1000 * 1000);  // sparse
        // The age is set after the resize, because resizing writes the file and would move its
        // time to now.
        std::filesystem::last_write_time(docs + "/" + name, old);
    }
    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("large-old");
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    // The scan ticks nothing by itself; the person has to choose.
    EXPECT_TRUE(page.summaryText().startsWith("0 items ticked"))
        << page.summaryText().toStdString();
    // The categories holding backup.img, and its row in each.
    std::vector<QModelIndex> rows;
    // Looks through every category for backup.img; the file is expected in one size category and
    // one age category.
    for (int c = 0; c < model->rowCount(); ++c) {
        QModelIndex cat = model->index(c, 0);
        for (int r = 0; r < model->rowCount(cat); ++r)
            if (model->index(r, 0, cat).data().toString() == "backup.img")
                rows.push_back(model->index(r, 0, cat));
    }
    // Exactly two rows, one per listing, that share a single record.
    ASSERT_EQ(rows.size(), 2u);
    // One click on the first listing must tick the record in both places.
    model->click(rows[0]);
    for (const auto& row : rows) {
        EXPECT_EQ(onScreen(page, row), Qt::Checked);
        // Each parent is partly ticked, because video.mkv next to it stays unticked.
        EXPECT_EQ(onScreen(page, row.parent()), Qt::PartiallyChecked);
    }
    // The confirmer accepts only a plan that counts the file once; a plan listing it twice is
    // refused, and the removed count below then fails.
    auto report =
        cleanTicked(page, [](const desktop::PlanSummary& plan) { return plan.count == 1; });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed, 1);
    EXPECT_FALSE(exists(docs + "/backup.img"));
    EXPECT_TRUE(exists(docs + "/video.mkv"));
    expectCategorySizesAddUp(page);
    std::filesystem::remove_all(docs);
}

// "Clean" on the Trash notification: the uninstaller lists the trashed application with its
// leftovers, ticked and opened; other applications stay unticked, and the clean removes exactly
// the trashed bundle and its leftovers.
TEST(DesktopUninstall, TrashedApplicationIsListedTickedAndCleaned) {
    // Writes a minimal application bundle: a program file and an Info.plist that gives its
    // identifier.
    auto bundle = [](const std::string& path, const std::string& id) {
        makeFile(path + "/Contents/MacOS/program", 1000);
        platform::PlistValue info = platform::PlistValue::dict();
        info.set("CFBundleIdentifier", id);
        // writeFile returns an empty text on success, so anything else is an error message and
        // stops the test.
        ASSERT_EQ(info.writeFile(path + "/Contents/Info.plist"), "");
    };
    const std::string lib = gMachine->home() + "/Library";
    // at maps an absolute path onto the fake machine's root.
    const std::string notes = gMachine->at("/Applications/Sketchbook.app");
    const std::string trashed = gMachine->home() + "/.Trash/Old Editor.app";
    bundle(notes, "com.example.Notes");
    bundle(trashed, "org.old.Editor");
    // One preference for the application that stays, and two leftovers for the trashed one.
    makeFile(lib + "/Preferences/com.example.Notes.plist", 10);
    makeFile(lib + "/Preferences/org.old.Editor.plist", 20);
    makeFile(lib + "/Application Support/Old Editor/state", 30);

    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("uninstall");
    // Opens the uninstaller on the trashed bundle, as the Clean button of the Trash notification
    // does.
    w.openUninstallerFor({QString::fromStdString(trashed)});
    ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
    ASSERT_TRUE(page.lastScan()->error.isEmpty()) << page.lastScan()->error.toStdString();
    auto* model = page.model();
    // The page selects the trashed application's row.
    QModelIndex current = page.view()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.data().toString(), "Old Editor");
    EXPECT_EQ(model->stateAt(current), TickState::ticked);
    // Three children: the bundle itself, its preferences file and its Application Support folder.
    EXPECT_EQ(model->rowCount(current), 3);
    QModelIndex other = categoryNamed(model, "Sketchbook");
    ASSERT_TRUE(other.isValid());
    // Another application on the same screen is listed but left unticked.
    EXPECT_EQ(model->stateAt(other), TickState::unticked);

    // Accepted only when the plan holds the trashed application's three items.
    auto report =
        cleanTicked(page, [](const desktop::PlanSummary& plan) { return plan.count == 3; });
    ASSERT_TRUE(report);
    // The error text is printed if fewer than three items went.
    EXPECT_EQ(report->removed, 3) << report->error.toStdString();
    EXPECT_FALSE(exists(trashed));
    EXPECT_FALSE(exists(lib + "/Preferences/org.old.Editor.plist"));
    EXPECT_FALSE(exists(lib + "/Application Support/Old Editor"));
    EXPECT_TRUE(exists(notes + "/Contents/MacOS/program"));
    EXPECT_TRUE(exists(lib + "/Preferences/com.example.Notes.plist"));
    // Removes the installed bundle and the preferences the test wrote, so later uninstall scans do
    // not list them.
    std::filesystem::remove_all(notes);
    std::filesystem::remove_all(lib + "/Preferences");
}

// Setting the passcode warns that a lost one cannot be recovered, and two entries that differ
// are named as such (not as a wrong passcode); nothing is created then.
TEST(DesktopHide, SetUpWarnsAndNamesPasscodesThatDiffer) {
    // Restores the shared machine's layout when the test ends.
    BackToTheFakeMachine back;
    TempDir tmp;
    // An empty home for alice under a temporary root, so there is no hide store yet.
    std::filesystem::create_directories(tmp / "Users/alice");
    // The macOS layout for that root, so the page looks for its store in the new home and not on
    // the shared machine.
    platform::Layout::setCurrent(platform::Layout::macOS(tmp.path(), "alice"));
    desktop::HidePage page;
    std::vector<QString> prompts;
    std::vector<QString> answers = {"first horse", "second horse"};
    // Hands out the queued answers in order; once they run out it returns nothing, as a cancelled
    // prompt would.
    page.setAsker([&](const QString& prompt) -> std::optional<QString> {
        prompts.push_back(prompt);
        if (answers.empty()) return std::nullopt;
        QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    // With no store, unlocking asks for a new passcode and then for it once more.
    page.unlock();
    // Two prompts only: the mismatch stops the setup without asking a third time.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(prompts[0].contains("A lost passcode cannot be recovered"))
        << prompts[0].toStdString();
    // The page stays locked after the failed setup.
    EXPECT_FALSE(page.unlocked());
    EXPECT_EQ(page.statusText(), "The two passcodes do not match: please enter them again");
    // Built only to ask whether a store exists under the current layout; the empty passcode plays
    // no part in that question.
    EXPECT_FALSE(
        HideModel(HideService::HideKind::hide, "", HideLocations::standard()).storeExists());
}

// The hide store through its screen: a passcode is set, a wrong one leaves the store locked,
// the right one opens it; a dropped file is hidden and restored.
TEST(DesktopHide, WrongPasscodeThenRightOneThenHideAndRestore) {
    // Uses the shared fake machine, so the store created here is found again by the second window.
    desktop::MainWindow w;
    w.show();
    auto* page = w.hidePage();
    ASSERT_NE(page, nullptr);
    // The same passcode twice, so the setup succeeds.
    std::vector<QString> answers = {"right horse", "right horse"};
    // Both windows share this asker, which reads the answers list by reference, so refilling the
    // list feeds the next unlock.
    auto asker = [&](const QString&) -> std::optional<QString> {
        if (answers.empty()) return std::nullopt;
        QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    page->setAsker(asker);
    // No store yet: the first unlock sets the passcode (asked twice).
    page->unlock();
    // Unlocking runs in the background; the state is read once the page is idle.
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    ASSERT_TRUE(page->unlocked()) << page->statusText().toStdString();

    // A fresh window knows nothing of the passcode: a wrong one leaves it locked.
    desktop::MainWindow w2;
    // The second window's hide page has not been unlocked and must check the passcode against the
    // store.
    auto* again = w2.hidePage();
    // One wrong answer for the next unlock.
    answers = {"wrong horse"};
    again->setAsker(asker);
    again->unlock();
    ASSERT_TRUE(waitFor([&] { return !again->busy(); }));
    EXPECT_FALSE(again->unlocked());
    EXPECT_TRUE(again->statusText().contains("Wrong passcode"))
        << again->statusText().toStdString();
    // The right passcode on the same page opens the store.
    answers = {"right horse"};
    again->unlock();
    ASSERT_TRUE(waitFor([&] { return !again->busy() && again->unlocked(); }));
    // The new store is empty.
    EXPECT_EQ(again->list()->topLevelItemCount(), 0);

    const std::string file = gMachine->home() + "/Documents/secret.txt";
    // A 300-byte file inside the fake home, to be hidden.
    makeFile(file, 300);
    // Dropped on the drop area, as from a file manager.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(again->dropArea(), &enter);
    // The drop area takes the entry; without that the drop that follows would not reach it.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Hiding starts from the drop; the list then shows the one hidden item.
    QApplication::sendEvent(again->dropArea(), &drop);
    ASSERT_TRUE(waitFor([&] { return !again->busy() && again->list()->topLevelItemCount() == 1; }));
    // Hiding moves the file away from its old path.
    EXPECT_FALSE(exists(file));
    again->list()->topLevelItem(0)->setSelected(true);
    // Restores the selected row, which is the only one in the list.
    again->restoreSelected();
    ASSERT_TRUE(waitFor([&] { return !again->busy() && again->list()->topLevelItemCount() == 0; }));
    // The file is back at its old path.
    EXPECT_TRUE(exists(file));
}

// A file dropped on the file info page shows its base and additional information.
TEST(DesktopInfo, DroppedFileShowsItsInformation) {
    // The window is not shown: the info page reads a dropped file all the same.
    desktop::MainWindow w;
    auto* page = w.infoPage();
    const std::string file = gMachine->home() + "/Documents/notes.txt";
    // A 12-byte file, so the hashing finishes quickly.
    makeFile(file, 12);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    // Qt hands a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->dropArea(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->dropArea(), &drop);
    // Waits up to ten seconds for the first rows of the table.
    ASSERT_TRUE(
        waitFor([&] { return !page->busy() && page->table()->topLevelItemCount() > 0; }, 10000))
        << page->statusText().toStdString();
    // Rows are keyed by their label in column 0 and hold the value shown in column 1.
    std::map<QString, QString> rows;
    for (int i = 0; i < page->table()->topLevelItemCount(); ++i)
        rows[page->table()->topLevelItem(i)->text(0)] = page->table()->topLevelItem(i)->text(1);
    EXPECT_EQ(rows["Path"].toStdString(), file);
    // MD5 is 128 bits, written as 32 hexadecimal digits.
    EXPECT_EQ(rows["MD5"].size(), 32);
    // Only the presence of the SHA512 row is checked, not its value.
    EXPECT_TRUE(rows.count("SHA512"));
    std::filesystem::remove(file);
}

// A file dropped on the archives page goes into a new password-protected RAR archive; the
// archive dropped there comes out again once its password is given (asked without echo).
TEST(DesktopArchives, CreateWithPasswordThenExtract) {
    // Points the archiver at the test's RAR tool before the window is built; the final 1 replaces
    // any value already set.
    setenv("CLARIMOND_CREATERAR", createRarPath().c_str(), 1);
    desktop::MainWindow w;
    auto* page = w.archivesPage();
    // The password field hides what is typed.
    EXPECT_EQ(page->passwordField()->echoMode(), QLineEdit::Password);
    const std::string dir = gMachine->home() + "/Documents/pack";
    makeFile(dir + "/letter.txt", 2000);
    // The password is set before the drop, so the new archive is created with it.
    page->passwordField()->setText("open sesame");
    std::optional<bool> ok;
    QObject::connect(page, &desktop::ArchivesPage::finished, [&](bool b) { ok = b; });
    // A plain file dropped on the page is packed into letter.txt.rar beside it.
    page->take({QString::fromStdString(dir + "/letter.txt")});
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok) << page->statusText().toStdString();
    ASSERT_TRUE(exists(dir + "/letter.txt.rar"));
    // The source is removed, since the extraction below writes into a folder named letter.txt.
    std::filesystem::remove(dir + "/letter.txt");

    QStringList prompts;
    // Asked once for the archive's password; every answer is recorded.
    page->setAsker([&](const QString& prompt) -> std::optional<QString> {
        prompts << prompt;
        return QString("open sesame");
    });
    ok.reset();
    // The archive dropped on the page is extracted, not packed again.
    page->take({QString::fromStdString(dir + "/letter.txt.rar")});
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok) << page->statusText().toStdString();
    // Exactly one question, for the one password.
    EXPECT_EQ(prompts.size(), 1);
    // The extracted file sits inside a folder named after the archive, without .rar.
    EXPECT_TRUE(exists(dir + "/letter.txt/letter.txt"));
    // Removes the folder, the archive and what was extracted from it.
    std::filesystem::remove_all(dir);
}

// The window's texts are keys of the string tables: the language chosen is the window's too.
TEST(DesktopWindow, TextsFollowTheChosenLanguage) {
    // The translator reads the app's string tables; without it the window would keep the English
    // keys.
    desktop::installTableTranslator();
    app::LocalizationServices::shared().useLanguage("de");
    // Builds a new window for each read, so each one reflects the language in force when it is
    // built.
    auto texts = [] {
        desktop::MainWindow w;
        QStringList t;
        for (auto* b : w.junkPage()->findChildren<QPushButton*>()) t << b->text();
        return t;
    };
    EXPECT_TRUE(texts().contains("Bereinigen")) << texts().join(", ").toStdString();
    // Set back to English before the second read; this also leaves English in force for the tests
    // that follow.
    app::LocalizationServices::shared().useLanguage("en");
    EXPECT_TRUE(texts().contains("Clean")) << texts().join(", ").toStdString();
}

// Opens every page the window lists by its name.
TEST(DesktopWindow, EveryPageOpens) {
    desktop::MainWindow w;
    w.show();
    for (const auto& [name, title] : desktop::MainWindow::pages())
        EXPECT_TRUE(w.showPage(name)) << name.toStdString();
    // An unknown name is refused rather than opening some page.
    EXPECT_FALSE(w.showPage("bogus"));
}

// ---- The shredder, maintenance and network screens ----

void script(const std::string& path, const std::string& body) {
    // Writes a shell script with a shebang line in front of the given body.
    std::string p = writeText(path, "#!/bin/sh\n" + body);
    // owner_all gives the owner read, write and execute and clears every other bit, so the helper
    // and the page can run the script.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

// The helper session's bundle has no string tables: the screen shows the texts' keys.
TEST(DesktopShred, RefusedLeavesEverythingConfirmedShredsThroughTheHelper) {
    // The helper session moves the layout; it is restored when the test ends.
    BackToTheFakeMachine back;
    HelperSession s;
    // alice's home inside the session's root, where the helper works.
    const std::string home = s.dir / "Users/alice";
    const std::string file = writeText(home + "/secret.txt", "the secret");
    const std::string folder = home + "/Old letters";
    writeText(folder + "/a.txt", "first");
    // A hidden file inside a subfolder, so the shred has to reach dot files deeper down.
    const std::string hidden = writeText(folder + "/sub/.b", "second");
    // A second name of the hidden file shows whether its content was overwritten.
    makeDir(s.dir / "keep");
    // A hard link outside the shredded folder shares the file's content. After the folder is
    // removed it still shows whether that content was overwritten.
    std::filesystem::create_hard_link(hidden, s.dir / "keep/b");

    desktop::ShredPage page;
    // The same file twice, and the folder with a trailing slash: the list keeps two entries and
    // drops the slash.
    page.addItems({QString::fromStdString(file), QString::fromStdString(folder) + "/",
                   QString::fromStdString(file)});
    ASSERT_EQ(page.items(),
              (QStringList{QString::fromStdString(file), QString::fromStdString(folder)}));
    // The list says what each item holds once it is measured.
    ASSERT_TRUE(waitFor([&] { return page.list()->item(1)->text().contains("2 files"); }));

    QString question;
    QStringList named;
    // Records the question and the items it names, and refuses.
    page.setConfirmer([&](const QString& q, const QStringList& items) {
        question = q;
        named = items;
        return false;
    });
    page.shred();
    EXPECT_EQ(question, "Are you sure to delete the selected files?");
    ASSERT_EQ(named.size(), 2);
    // The file's entry starts with its path.
    EXPECT_TRUE(named[0].startsWith(QString::fromStdString(file))) << named[0].toStdString();
    // The folder's entry carries its measured count: a.txt and sub/.b make 2 files.
    EXPECT_TRUE(named[1].contains("2 files")) << named[1].toStdString();
    EXPECT_FALSE(page.busy());
    // A refusal changes nothing and says so.
    EXPECT_EQ(page.statusText(), "Nothing was shredded.");
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(exists(hidden));

    // This time the question is answered yes.
    page.setConfirmer([](const QString&, const QStringList&) { return true; });
    page.shred();
    // Up to 30 seconds, since the helper overwrites before it removes.
    ASSERT_TRUE(waitFor([&] { return !page.busy(); }, 30000));
    EXPECT_TRUE(page.statusText().startsWith("Shred Success")) << page.statusText().toStdString();
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(page.items().isEmpty());
    // "second" is 6 bytes, so the link now reads six zero bytes: the content was overwritten
    // before the name was removed.
    EXPECT_EQ(platform::readWholeFile(s.dir / "keep/b").value_or("?"), std::string(6, '\0'));

    // Nothing chosen: the screen says so and asks nothing.
    page.setConfirmer([](const QString&, const QStringList&) -> bool {
        // Fails the test if a question is asked with nothing chosen.
        ADD_FAILURE() << "asked with nothing chosen";
        return false;
    });
    page.shred();
    // With an empty list the page only tells the person to choose.
    EXPECT_EQ(page.statusText(), "Please choose file or folder to shred");
}

TEST(DesktopMaintenance, TheDateRecordFollowsTheResolversReply) {
    // Restores the shared machine's layout when the test ends.
    BackToTheFakeMachine back;
    HelperSession s;
    script(s.root() + "/usr/bin/killall", "exit 0\n");
    // Not written yet: the first flush finds no resolver tool and fails.
    const std::string dscacheutil = s.root() + "/usr/bin/dscacheutil";
    desktop::MaintenancePage page;
    EXPECT_EQ(page.dnsDateText(), "No cleanup history");
    // The flush runs in the background, so the page is busy right after the call; the lambda then
    // waits for the page to go idle.
    auto flush = [&] {
        page.flushDNS();
        EXPECT_TRUE(page.busy());
        return waitFor([&] { return !page.busy(); }, 30000);
    };

    // No resolver cache: a failure, and still no history.
    ASSERT_TRUE(flush());
    EXPECT_TRUE(page.statusText().startsWith("Clean Error — Refresh DNS is Failed!"))
        << page.statusText().toStdString();
    // A failed flush writes no date.
    EXPECT_EQ(page.dnsDateText(), "No cleanup history");

    // Succeeds only when called with -flushcache and exits with 3 otherwise, so a call with the
    // wrong argument shows up as a failure.
    script(dscacheutil, "[ \"$1\" = -flushcache ] || exit 3\nexit 0\n");
    ASSERT_TRUE(flush());
    EXPECT_EQ(page.statusText(), "Clean Successfully — Refresh DNS is complete! (mDNSResponder)");
    // Only the start of the date is checked, since the seconds vary.
    EXPECT_TRUE(page.dnsDateText().startsWith("Last Clear Data 20"))
        << page.dnsDateText().toStdString();

    // A later failure keeps the date of the last success.
    auto& defaults = platform::UserDefaults::standard();
    // Moves the stored date 48 hours back, so a later failure that rewrote it would be seen.
    auto earlier = *defaults.object(DNSService::kDateKey)->asDate() - std::chrono::hours(48);
    defaults.set(DNSService::kDateKey, platform::PlistValue::date(earlier));
    // From here on the flush fails.
    script(dscacheutil, "exit 1\n");
    ASSERT_TRUE(flush());
    // The expected text is formatted in local time, as the page shows it.
    std::time_t t = std::chrono::system_clock::to_time_t(earlier);
    std::tm tm{};
    localtime_r(&t, &tm);
    char expected[64];
    std::strftime(expected, sizeof expected, "Last Clear Data %Y-%m-%d %H:%M:%S", &tm);
    EXPECT_EQ(page.dnsDateText().toStdString(), expected);
    // A DNS flush never starts a keep-awake.
    EXPECT_FALSE(page.keepingAwake());
}

// The window and the command line keep one keep-awake between them: each sees and can stop
// the other's, "Permanently" runs, and a tool that fails shows its own message.
TEST(DesktopMaintenance, KeepAwakeSharedWithTheCommandLine) {
    // Restores the shared machine's layout when the test ends.
    BackToTheFakeMachine back;
    TempDir tmp;
    std::filesystem::create_directories(tmp / "home/alice");
    // The inhibit tool is looked up under the temporary root, where the script below is written.
    const std::string tool = tmp / "usr/bin/systemd-inhibit";
    // As systemd-inhibit: SIGINT is left to the command it runs, SIGTERM ends it.
    script(tool,
           "printf '%s\\n' \"$@\" > \"$0.args\"\n"
           "trap '' INT\n"
           "sleep 100000 </dev/null >/dev/null 2>&1 &\n"
           "trap 'kill $!; exit 143' TERM\n"
           "wait $!\n");
    // The window's page uses the same Linux root and user as the command line below.
    platform::Layout::setCurrent(platform::Layout::linux(tmp.path(), "alice"));
    // The command line is given the same machine, so the window and the command line share one
    // keep-awake.
    const std::vector<std::string> machine = {"--layout", "linux",  "--root",
                                              tmp.path(), "--user", "alice"};
    // Runs the command line with the machine's arguments in front of the given ones.
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), machine.begin(), machine.end());
        return runClarimond(args);
    };

    desktop::MaintenancePage page;
    auto* duration = page.findChild<QComboBox*>();
    ASSERT_NE(duration, nullptr);
    // Chooses the entry whose item data is "Permanently".
    duration->setCurrentIndex(duration->findData("Permanently"));
    page.toggleKeepAwake();
    // The status text explains a keep-awake that failed to start.
    ASSERT_TRUE(page.keepingAwake()) << page.statusText().toStdString();
    // The shell creates the file before printf fills it: wait for the words, not the name.
    EXPECT_TRUE(waitFor([&] {
        return platform::readWholeFile(tool + ".args").value_or("").find("9223372036854775806") !=
               std::string::npos;
    })) << platform::readWholeFile(tool + ".args").value_or("");

    // A second keep-awake is refused while the window's one runs.
    auto refused = cli({"awake", "2 H"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errorOutput.find("already running"), std::string::npos);
    // Stopping from the command line names the window's process.
    auto stop = cli({"awake", "--stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.errorOutput;
    EXPECT_NE(stop.output.find("process " + std::to_string(platform::currentProcessID())),
              std::string::npos);
    // The page notices that its keep-awake was stopped from outside.
    ASSERT_TRUE(waitFor([&] { return !page.keepingAwake(); }));
    ASSERT_TRUE(waitFor([&] { return page.statusText() == "The keep-awake has ended."; }))
        << page.statusText().toStdString();

    // The command line's keep-awake, seen and stopped from the window.
    std::mutex mutex;
    // Collects the command line's output; it is filled by the output handler and read by the test.
    std::string output;
    // Runs through env so the command line gets the resource folder and a fixed locale; the empty
    // LANGUAGE and C.UTF-8 keep its output in English, the texts matched below.
    platform::Process awake("/usr/bin/env", [&] {
        std::vector<std::string> a = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                                      "LANGUAGE=", "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                      clarimondPath()};
        a.insert(a.end(), machine.begin(), machine.end());
        a.insert(a.end(), {"awake", "1 H"});
        return a;
    }());
    // The handler may run off the test's thread, so every access to the output goes through the
    // mutex.
    awake.setOutputHandler([&](const std::string& chunk) {
        std::lock_guard lock(mutex);
        output += chunk;
    });
    ASSERT_TRUE(awake.launch());
    auto said = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        return output.find(text) != std::string::npos;
    };
    // Waits until the command line reports that it is keeping the computer awake.
    ASSERT_TRUE(waitFor([&] { return said("Keeping the computer awake"); }));
    page.refreshKeepAwake();
    // The window names the command line's process as the owner of the keep-awake.
    EXPECT_TRUE(
        page.awakeStateText().contains(QString("process %1").arg(awake.processIdentifier())))
        << page.awakeStateText().toStdString();
    // That keep-awake is not the window's own, yet the toggle below still stops it.
    EXPECT_FALSE(page.keepingAwake());
    page.toggleKeepAwake();
    // The command line ends normally, with exit code 0, once the window stops it.
    EXPECT_EQ(awake.waitUntilExit(), 0);
    EXPECT_TRUE(said("Stopped."));
    page.refreshKeepAwake();
    // Nothing keeps the computer awake any more.
    EXPECT_EQ(page.awakeStateText(), "The computer may sleep as usual.");

    // No logind: the tool's own message, as a failure.
    script(tool, "echo 'Failed to connect to bus: No such file or directory' >&2\nexit 1\n");
    // The tool now fails at once, and the page has to show the tool's own message.
    page.toggleKeepAwake();
    ASSERT_TRUE(waitFor([&] { return page.statusText().contains("Failed to connect to bus"); }))
        << page.statusText().toStdString();
    EXPECT_FALSE(page.keepingAwake());
}

TEST(DesktopMaintenance, NtfsVolumesAndTheirFilesFromTheMountTable) {
    // Restores the shared machine's layout when the test ends.
    BackToTheFakeMachine back;
    TempDir tmp;
    // Writes a mount table and volumes under the temporary root.
    installNtfsMachine(tmp.path());
    platform::Layout::setCurrent(platform::Layout::linux(tmp.path(), "alice"));
    desktop::MaintenancePage page;
    auto* volumes = page.volumes();
    // Two NTFS volumes, with the FAT stick left out.
    ASSERT_TRUE(waitFor([&] { return volumes->topLevelItemCount() == 2; }));
    // Returns every column of one row as text.
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < volumes->columnCount(); ++c) cells << volumes->topLevelItem(r)->text(c);
        return cells;
    };
    // The FAT stick is not listed; the ntfs-3g disk is read-only, the ntfs3 one read-write.
    EXPECT_EQ(row(0).mid(0, 3),
              (QStringList{"sdb1", "Backup", QString::fromStdString(tmp / "media/alice/Backup")}));
    // Columns 4 and 5 hold the file system type and the access; column 3 is not checked.
    EXPECT_EQ(row(0).mid(4), (QStringList{"fuseblk", "read-only"}));
    EXPECT_EQ(row(1)[0], "sdd1");
    // The ntfs3 volume is listed as read-write.
    EXPECT_EQ(row(1)[5], "read-write");

    // The file list shows the selected volume.
    volumes->setCurrentItem(volumes->topLevelItem(0));
    page.showFiles();
    // The folder and the file at the volume's top.
    ASSERT_TRUE(waitFor([&] { return page.files()->topLevelItemCount() == 2; }));
    // The folder comes first and is marked with a trailing slash.
    EXPECT_EQ(page.files()->topLevelItem(0)->text(0), "Docs/");
    EXPECT_EQ(page.files()->topLevelItem(1)->text(0), "a.txt");
    // Nothing picked: no helper request.
    page.addFiles({});
    // An empty selection is stopped on the page, and nothing starts.
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(page.statusText(), "Add files first");
}

TEST(DesktopNetwork, NetworksAppearPasswordsWaitForTheAskAndTheSpeedTestForItsButton) {
    // A scripted backend, shared with the platform layer until the Reset below runs.
    auto fake = std::make_shared<platform::FakeWiFiBackend>();
    platform::WiFiInterfaceInfo wlan;
    wlan.name = "wlan0";
    wlan.hardwareAddress = "AA:BB:CC:DD:EE:01";
    wlan.ssid = "Home";
    wlan.rssi = -52;
    wlan.ipv4Address = "192.168.1.23";
    wlan.subnetMask = "255.255.255.0";
    // One interface, connected to Home.
    fake->interfaces = {wlan};
    // Builds a scanned network from its name, station address and signal.
    auto net = [](std::string ssid, std::string bssid, int rssi) {
        platform::WiFiNetwork n;
        n.ssid = std::move(ssid);
        n.bssid = std::move(bssid);
        n.rssi = rssi;
        return n;
    };
    // Home is heard twice, at -52 and at -70; Cafe at -90; and one network has no name. The page
    // lists one row per name.
    fake->networks = {net("Home", "AA:00:00:00:00:01", -52), net("Cafe", "AA:00:00:00:00:02", -90),
                      net("Home", "AA:00:00:00:00:03", -70), net("", "AA:00:00:00:00:04", -60)};
    fake->gateway = "192.168.1.1";
    platform::SavedWiFiNetwork home, old;
    home.ssid = "Home";
    old.ssid = "Old Cafe";
    fake->saved = {home, old};
    // Only Home has a saved password.
    fake->passwords = {{"Home", "hunter2"}};
    platform::setWiFiBackend(fake);
    // Puts the default backend back when the test ends, including on an early return from a failed
    // assertion.
    struct Reset {
        ~Reset() { platform::setWiFiBackend(nullptr); }
    } reset;

    desktop::MainWindow w;
    w.show();
    auto* page = w.networkPage();
    ASSERT_TRUE(w.showPage("network"));
    // The page loads in the background.
    ASSERT_TRUE(waitFor([&] { return page->loaded(); }));
    auto column = [](QTreeWidget* t, int c) {
        QStringList out;
        for (int r = 0; r < t->topLevelItemCount(); ++r) out << t->topLevelItem(r)->text(c);
        return out;
    };
    EXPECT_EQ(column(page->connection(), 0), (QStringList{"WiFi Name", "Mac Address", "Signal",
                                                          "Subnet Mask", "Gateway", "IP Address"}));
    EXPECT_EQ(column(page->connection(), 1),
              (QStringList{"Home", "AA:BB:CC:DD:EE:01", "-52 dBm (Good)", "255.255.255.0",
                           "192.168.1.1", "192.168.1.23"}));
    // One row per name, the connected one first.
    EXPECT_EQ(column(page->nearby(), 0), (QStringList{"Home", "Cafe", "(hidden network)"}));
    // -90 dBm counts as Not Good, where -52 counted as Good above.
    EXPECT_EQ(column(page->nearby(), 2)[1], "-90 dBm (Not Good)");
    // The connected network is shown in bold.
    EXPECT_TRUE(page->nearby()->topLevelItem(0)->font(0).bold());

    auto* known = page->known();
    ASSERT_EQ(column(known, 0), (QStringList{"Home", "Old Cafe"}));
    // Looks through every column of the three tables and the status line for the text.
    auto shownAnywhere = [&](const QString& text) {
        for (QTreeWidget* t : {page->connection(), page->nearby(), known})
            for (int c = 0; c < t->columnCount(); ++c)
                if (column(t, c).join('\n').contains(text)) return true;
        return page->statusText().contains(text);
    };
    // No password is shown before it is asked for.
    EXPECT_FALSE(shownAnywhere("hunter2"));

    // A network without a saved secret: an error, and its field stays masked.
    known->setCurrentItem(known->topLevelItem(1));
    // Set from the passwordRevealed signal, which carries whether the password was read.
    bool answered = false, revealed = false;
    // The page is the connection's context, so the handler is dropped along with the page.
    QObject::connect(page, &desktop::NetworkPage::passwordRevealed, page, [&](bool ok) {
        answered = true;
        revealed = ok;
    });
    page->revealSelectedPassword();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(revealed);
    // Old Cafe has no saved secret, so the reveal fails with an error.
    EXPECT_TRUE(page->statusText().startsWith("Could not update"))
        << page->statusText().toStdString();
    // Its password cell still shows the same mask as Home's.
    EXPECT_EQ(known->topLevelItem(1)->text(2), known->topLevelItem(0)->text(2));
    EXPECT_FALSE(shownAnywhere("hunter2"));

    answered = false;
    known->setCurrentItem(known->topLevelItem(0));
    page->revealSelectedPassword();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(revealed);
    // Once asked for, Home's password is shown in its row.
    EXPECT_EQ(known->topLevelItem(0)->text(2), "hunter2");

    // The speed test has not run: its figures are unknown until its button is pressed.
    EXPECT_FALSE(page->speedTesting());
    // Before the test runs, the speed text holds no figure at all.
    EXPECT_FALSE(page->speedText().contains(QRegularExpression(R"(\d)")))
        << page->speedText().toStdString();
    // A speed-test server on the loopback, so the test needs no network.
    SpeedServer server;
    page->setSpeedTest(QString::fromStdString(server.url()), 1);
    bool finished = false, ok = false;
    QObject::connect(page, &desktop::NetworkPage::speedTestFinished, page, [&](bool good) {
        finished = true;
        ok = good;
    });
    page->startSpeedTest();
    // The test runs in the background and is marked as running at once.
    EXPECT_TRUE(page->speedTesting());
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(ok) << page->statusText().toStdString();
    // One decimal for the ping and two for each speed, in Mbit/s.
    EXPECT_TRUE(page->speedText().contains(QRegularExpression(
        R"(^Ping: \d+\.\d ms  Download: \d+\.\d\d Mbit/s  Upload: \d+\.\d\d Mbit/s$)")))
        << page->speedText().toStdString();
}

// Applications moved to the Trash that are named like the system's data ("MobileSync", the
// device backups) or share a name's first letters with the shared folder's ("Go", "Google
// Drive Backup"), or own a two-part identifier ("com.baz"): "Clean" on the notification ticks
// only what is theirs, and the clean leaves the rest byte for byte.
TEST(DesktopUninstall, TrashedNamesakesTickOnlyWhatIsTheirs) {
    // Writes a minimal bundle with its identifier.
    auto bundle = [](const std::string& path, const std::string& id) {
        makeFile(path + "/Contents/MacOS/program", 1000);
        platform::PlistValue info = platform::PlistValue::dict();
        info.set("CFBundleIdentifier", id);
        ASSERT_EQ(info.writeFile(path + "/Contents/Info.plist"), "");
    };
    const std::string lib = gMachine->home() + "/Library";
    const std::string trash = gMachine->home() + "/.Trash";
    // The shared users' folder on the fake machine.
    const std::string shared = gMachine->at("/Users/Shared");
    bundle(trash + "/MobileSync.app", "org.example.MobileSync");
    // Go shares its first letters with "Google Drive Backup" in the shared folder.
    bundle(trash + "/Go.app", "com.example.go");
    // A two-part identifier; only the pane whose identifier starts with it, com.baz.Pane, belongs
    // to it.
    bundle(trash + "/Baz.app", "com.baz");
    // The system's device backups, named like the trashed MobileSync; they must stay.
    writeText(lib + "/Application Support/MobileSync/Backup/phone/Manifest.db", "a phone");
    writeText(shared + "/Go/cache", "go cache");
    writeText(shared + "/Google Drive Backup/photos.zip", "the user's backup");
    // Belongs to Baz and has to go.
    bundle(lib + "/PreferencePanes/BazPane.prefPane", "com.baz.Pane");
    // Another pane, with another identifier, that has to stay.
    bundle(lib + "/PreferencePanes/Other.prefPane", "com.other.Pane");
    // Every folder where anything was planted, photographed before and after the clean.
    const std::vector<std::string> watched = {shared, lib + "/Application Support",
                                              lib + "/PreferencePanes", trash};
    std::map<std::string, std::map<std::string, std::string>> before;
    // Each snapshot maps a path relative to its folder to that entry's content.
    for (const auto& f : watched) before[f] = snapshot(f);

    desktop::MainWindow w;
    w.show();
    auto& page = *w.resultPage("uninstall");
    w.openUninstallerFor({QString::fromStdString(trash + "/MobileSync.app"),
                          QString::fromStdString(trash + "/Go.app"),
                          QString::fromStdString(trash + "/Baz.app")});
    ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
    // Five items: the three bundles, the shared Go folder and Baz's pane.
    std::set<std::string> gone = {trash + "/MobileSync.app", trash + "/Go.app", trash + "/Baz.app",
                                  shared + "/Go", lib + "/PreferencePanes/BazPane.prefPane"};
    auto report = cleanTicked(page, [&](const desktop::PlanSummary& plan) {
        // On a wrong count, prints every location the plan holds.
        EXPECT_EQ(plan.count, static_cast<int64_t>(gone.size())) << [&] {
            std::string listed;
            for (const auto& r : plan.rows) listed += r.location.toStdString() + "\n";
            return listed;
        }();
        // Refuses a plan of any other size, so nothing is removed when the plan is wrong.
        return plan.count == static_cast<int64_t>(gone.size());
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed, static_cast<int64_t>(gone.size())) << report->error.toStdString();
    for (const auto& f : watched) {
        auto after = snapshot(f);
        for (const auto& [rel, what] : before[f]) {
            std::string path = f + "/" + rel;
            // Planned when the path is an item itself or lies under one. The "/" matters:
            // shared/Go/cache is under shared/Go, while shared/Google Drive Backup/photos.zip is
            // not.
            bool planned = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
                return path == g || path.rfind(g + "/", 0) == 0;
            });
            auto now = after.find(rel);
            if (planned) {
                EXPECT_TRUE(now == after.end()) << path << " was not removed";
            } else {
                // Everything not planned must still exist with the same content.
                EXPECT_TRUE(now != after.end() && now->second == what) << path << " changed";
            }
        }
    }
    // Removes everything the test planted.
    for (const auto& f :
         {shared, lib + "/Application Support/MobileSync", trash, lib + "/PreferencePanes"})
        std::filesystem::remove_all(f);
}

// Every question before a removal (the clean of every result page, the shredder's) refuses on
// Return and on Escape: nothing is removed, and the refusing button is the default.
TEST(DesktopDialogs, ReturnOrEscapeOnADestructiveQuestionRemovesNothing) {
    // Restores the shared machine's layout when the test ends.
    BackToTheFakeMachine back;
    const std::string junk = caches() + "/dialog-probe/data.bin";
    const std::string trashed = gMachine->home() + "/.Trash/Probe.app";
    const std::string shredded = gMachine->home() + "/Documents/shred-probe.txt";
    writeText(junk, "cache bytes");
    makeFile(trashed + "/Contents/MacOS/program", 100);
    writeText(shredded, "a letter");
    // The three places the questions could remove from; each is photographed before any question
    // is asked.
    const std::vector<std::string> planted = {caches(), trashed, shredded};
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const auto& p : planted) before[p] = snapshot(p);
    // Checks all three after each answer; the shredded file's text is also read directly.
    auto unchanged = [&] {
        for (const auto& p : planted) EXPECT_EQ(snapshot(p), before[p]) << p;
        EXPECT_EQ(platform::readWholeFile(shredded).value_or("?"), "a letter");
    };

    // Each question, asked the way a click on the page asks it.
    struct Question {
        const char* name;
        std::function<void(desktop::MainWindow&)> ask;
    };
    // Each question is raised by the page's own dialog, since no confirmer is set.
    const Question questions[] = {
        {"junk clean",
         [&](desktop::MainWindow& w) {
             auto& page = *w.junkPage();
             ASSERT_TRUE(scanned(page));
             QModelIndex cat = categoryNamed(page.model(), "User Cache Files");
             ASSERT_TRUE(cat.isValid());
             while (page.model()->stateAt(cat) != TickState::ticked) page.model()->click(cat);
             // Set only if the clean reports, which a refusal must not cause.
             bool reported = false;
             page.setReporter([&](const desktop::CleanOutcome&) { reported = true; });
             // No confirmer is set, so the page asks through its message box, which the key then
             // answers.
             page.cleanTicked();
             // A refusal ends at once: the page is idle and nothing was reported.
             EXPECT_FALSE(page.busy());
             EXPECT_FALSE(reported);
         }},
        {"uninstall clean",
         [&](desktop::MainWindow& w) {
             auto& page = *w.resultPage("uninstall");
             w.openUninstallerFor({QString::fromStdString(trashed)});
             // The trashed probe has to be listed and ticked before its clean is asked for.
             ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
             ASSERT_EQ(page.model()->stateAt(page.view()->currentIndex()), TickState::ticked);
             bool reported = false;
             page.setReporter([&](const desktop::CleanOutcome&) { reported = true; });
             page.cleanTicked();
             EXPECT_FALSE(page.busy());
             EXPECT_FALSE(reported);
         }},
        {"shred",
         [&](desktop::MainWindow&) {
             // A standalone shredder page, outside the window passed in.
             desktop::ShredPage page;
             page.addItems({QString::fromStdString(shredded)});
             page.shred();
             EXPECT_FALSE(page.busy());
             EXPECT_EQ(page.statusText(), "Nothing was shredded.");
         }},
    };
    // Three questions times three keys: nine runs, each in a fresh window.
    for (const auto& q : questions)
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Names the question and the key in every failure inside the run.
            SCOPED_TRACE(std::string(q.name) + ", key " + std::to_string(key));
            desktop::MainWindow w;
            w.show();
            // answer records whether a question box came up and its default and escape buttons.
            AnswerWithKey answer(key);
            q.ask(w);
            EXPECT_TRUE(answer.asked);
            // The default button is the one that refuses.
            EXPECT_TRUE(answer.defaultButton == QMessageBox::No ||
                        answer.defaultButton == QMessageBox::Cancel);
            // Escape and Return choose the same button, so both refuse.
            EXPECT_EQ(answer.escapeButton, answer.defaultButton);
            // Nothing planted has changed after this run.
            unchanged();
        }
    // Removes what the questions left in place.
    std::filesystem::remove_all(caches());
    std::filesystem::remove_all(trashed);
    std::filesystem::remove(shredded);
}

}  // namespace
}  // namespace clarimond::test
