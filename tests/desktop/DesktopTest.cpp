// The desktop window driven as a person would, offscreen: a junk scan on a fake machine, the
// tri-state boxes on screen, a cancelled scan, and a clean that removes exactly what is ticked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "JunkPage.h"
#include "MainQueueDriver.h"
#include "MainWindow.h"
#include "ResultTreeModel.h"
#include "support/FakeMachine.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

FakeMachine* gMachine = nullptr;

std::string caches() { return gMachine->home() + "/Library/Caches"; }

// Waits, while Qt's loop (and so the main queue, through its wake hook) runs.
bool waitFor(const std::function<bool()>& pred, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

QModelIndex categoryNamed(desktop::ResultTreeModel* m, const QString& title) {
    for (int r = 0; r < m->rowCount(); ++r) {
        QModelIndex i = m->index(r, 0);
        if (m->data(i, Qt::DisplayRole).toString() == title) return i;
    }
    return {};
}

// What the view shows in the box of the source node.
Qt::CheckState onScreen(desktop::JunkPage& page, const QModelIndex& source) {
    auto* proxy = static_cast<QSortFilterProxyModel*>(page.view()->model());
    return proxy->mapFromSource(source).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

TEST(DesktopJunk, ScanTickUntickAndCleanExactlyTheTickedFiles) {
    for (const char* app : {"alpha", "beta", "gamma"})
        makeFile(caches() + "/" + app + "/data.bin", 1000);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    page.startScan();
    ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
    auto* model = page.model();
    QModelIndex cat = categoryNamed(model, "User Cache Files");
    ASSERT_TRUE(cat.isValid());
    ASSERT_EQ(model->rowCount(cat), 3);

    // Untick the category: every detail follows; tick one detail: the category is partly ticked.
    if (model->stateAt(cat) != 0) model->click(cat);
    if (model->stateAt(cat) != 0) model->click(cat);
    EXPECT_EQ(onScreen(page, cat), Qt::Unchecked);
    QModelIndex beta;
    for (int r = 0; r < model->rowCount(cat); ++r) {
        QModelIndex d = model->index(r, 0, cat);
        EXPECT_EQ(onScreen(page, d), Qt::Unchecked);
        if (model->data(d, Qt::DisplayRole).toString() == "beta") beta = d;
    }
    ASSERT_TRUE(beta.isValid());
    model->click(beta);
    EXPECT_EQ(onScreen(page, beta), Qt::Checked);
    EXPECT_EQ(onScreen(page, cat), Qt::PartiallyChecked);
    EXPECT_TRUE(page.summaryText().startsWith("1 items ticked"));

    int64_t planned = -1;
    page.setConfirmer([&](const CleanPlan& plan) {
        planned = plan.count();
        return true;
    });
    std::optional<platform::Completion<CleanReport>> report;
    page.setReporter([&](const platform::Completion<CleanReport>& c) { report = c; });
    page.cleanTicked();
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }));
    EXPECT_EQ(planned, 1);
    EXPECT_EQ(report->results.removed, 1);
    EXPECT_FALSE(exists(caches() + "/beta"));
    EXPECT_TRUE(exists(caches() + "/alpha/data.bin"));
    EXPECT_TRUE(exists(caches() + "/gamma/data.bin"));
    EXPECT_EQ(model->rowCount(categoryNamed(model, "User Cache Files")), 2);
    std::filesystem::remove_all(caches());
}

TEST(DesktopJunk, CancelStopsTheScan) {
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 2000; ++f)
            makeFile(caches() + "/big" + std::to_string(d) + "/f" + std::to_string(f), 1);
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    page.startScan();
    page.cancel();
    ASSERT_TRUE(waitFor([&] { return !page.busy() && page.lastScan().has_value(); }));
    EXPECT_TRUE(page.lastScan()->stopped);
    std::filesystem::remove_all(caches());
}

TEST(DesktopWindow, EveryPageOpens) {
    desktop::MainWindow w;
    w.show();
    for (const auto& [name, title] : desktop::MainWindow::pages())
        EXPECT_TRUE(w.showPage(name)) << name.toStdString();
    EXPECT_FALSE(w.showPage("bogus"));
}

}  // namespace
}  // namespace clarimond::test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One fake machine for the process: the catalog is loaded once, for the layout in force.
    clarimond::test::FakeMachine machine;
    clarimond::test::gMachine = &machine;
    QApplication app(argc, argv);
    clarimond::desktop::driveMainQueueFromQt();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
