// A result page driven from the keyboard: F5 or Ctrl+R scans, Delete or Ctrl+Return asks
// before cleaning (the real question, where Return keeps everything), Escape stops a scan;
// only the page on screen answers; Tab walks the page in reading order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "DesktopWait.h"
#include "MainWindow.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "platform/system/Layout.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

namespace fs = std::filesystem;

std::string caches() { return platform::Layout::current().home() + "/Library/Caches"; }

struct RemovedAfter {
    std::string path;
    ~RemovedAfter() { fs::remove_all(path); }
};

// The window with the page on screen and the keyboard in its tree.
struct OnPage {
    explicit OnPage(const QString& name) {
        w.show();
        w.showPage(name);
        page = w.resultPage(name);
        activate();
        page->view()->setFocus();
    }
    // Keys go to the active window; a question that was answered may have left none active.
    void activate() {
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    void press(QKeySequence keys) {
        activate();
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : page->view();
        QTest::keyClick(at, static_cast<Qt::Key>(keys[0].key()), keys[0].keyboardModifiers());
    }
    desktop::MainWindow w;
    desktop::ResultPage* page = nullptr;
};

bool scanEnded(desktop::ResultPage& page) {
    return waitFor([&] { return !page.busy() && page.lastScan().has_value(); });
}

TEST(DesktopKeys, ScanAndCleanKeysAskFirstAndTheQuestionsDefaultKeepsEverything) {
    RemovedAfter made{caches()};
    for (const char* app : {"alpha", "beta"}) makeFile(caches() + "/" + app + "/data.bin", 1000);
    for (QKeySequence scan : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        SCOPED_TRACE(scan.toString().toStdString());
        OnPage on("junk");
        auto& page = *on.page;
        on.press(scan);
        EXPECT_TRUE(page.busy());
        ASSERT_TRUE(scanEnded(page));
        ASSERT_FALSE(page.lastScan()->stopped);
        ASSERT_GT(page.model()->rowCount(), 0);
    }

    OnPage on("junk");
    auto& page = *on.page;
    on.press(QKeySequence(Qt::Key_F5));
    ASSERT_TRUE(scanEnded(page));
    // The two caches alone are ticked, whatever earlier windows left ticked in the catalog.
    auto* model = page.model();
    for (int r = 0; r < model->rowCount(); ++r)
        while (model->stateAt(model->index(r, 0)) != TickState::unticked)
            model->click(model->index(r, 0));
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == "User Cache Files")
            model->click(model->index(r, 0));
    bool reported = false;
    page.setReporter([&](const desktop::CleanOutcome&) { reported = true; });
    for (QKeySequence clean :
         {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Return),
          QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        SCOPED_TRACE(clean.toString().toStdString());
        // The question the page asks on its own; Return answers it with its default.
        AnswerWithKey answer(Qt::Key_Return);
        on.press(clean);
        EXPECT_TRUE(answer.asked);
        EXPECT_EQ(answer.defaultButton, QMessageBox::Cancel);
        EXPECT_FALSE(page.busy());
        EXPECT_FALSE(reported);
        EXPECT_TRUE(fs::exists(caches() + "/alpha/data.bin"));
        EXPECT_TRUE(fs::exists(caches() + "/beta/data.bin"));
    }

    // Agreed to, the key's clean removes what is ticked: the two caches alone.
    std::optional<desktop::CleanOutcome> report;
    page.setConfirmer([](const desktop::PlanSummary& plan) { return plan.count == 2; });
    page.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
    on.press(QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }));
    EXPECT_EQ(report->removed, 2);
    EXPECT_FALSE(fs::exists(caches() + "/alpha"));
}

TEST(DesktopKeys, EscapeStopsTheScanAndHiddenPagesIgnoreTheKeys) {
    RemovedAfter made{caches()};
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 2000; ++f)
            makeFile(caches() + "/big" + std::to_string(d) + "/f" + std::to_string(f), 1);
    OnPage on("junk");
    auto& page = *on.page;
    page.setConfirmer([](const desktop::PlanSummary&) { return false; });
    on.press(QKeySequence(Qt::Key_F5));
    ASSERT_TRUE(page.busy());
    on.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(scanEnded(page));
    EXPECT_TRUE(page.lastScan()->stopped);

    // The keys belong to the page on screen: the others neither scan nor clean.
    for (const char* other : {"duplicates", "large-old", "uninstall", "privacy"}) {
        auto* hidden = on.w.resultPage(other);
        hidden->setConfirmer([&](const desktop::PlanSummary&) {
            ADD_FAILURE() << other << " asked to clean";
            return false;
        });
        on.press(QKeySequence(Qt::Key_F5));
        ASSERT_TRUE(page.busy());
        EXPECT_FALSE(hidden->busy()) << other;
        on.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(scanEnded(page));
        on.press(QKeySequence(Qt::Key_Delete));
    }
}

// Tab from the choice goes to Scan, the tree, Preview and Clean, skipping what is disabled
// (Cancel while idle) or hidden (the preview's list); Shift+Tab walks back.
TEST(DesktopKeys, TabWalksThePageInReadingOrder) {
    RemovedAfter made{caches()};
    makeFile(caches() + "/alpha/data.bin", 1000);
    OnPage on("junk");
    auto& page = *on.page;
    ASSERT_TRUE(scanned(page));
    auto* model = page.model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == "User Cache Files")
            while (model->stateAt(model->index(r, 0)) != TickState::ticked)
                model->click(model->index(r, 0));
    auto* choice = page.findChild<QComboBox*>();
    ASSERT_TRUE(choice);
    auto button = [&](const QString& text) {
        for (auto* b : page.findChildren<QPushButton*>())
            if (b->text() == text) return static_cast<QWidget*>(b);
        return static_cast<QWidget*>(nullptr);
    };
    const std::vector<QWidget*> order = {choice, button("Scan"), page.view(), button("Preview"),
                                         button("Clean")};
    for (auto* w : order) ASSERT_TRUE(w && w->isEnabled());
    choice->setFocus();
    for (size_t k = 1; k < order.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[k]) << k;
    }
    for (size_t k = order.size() - 1; k > 0; --k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), order[k - 1]) << k;
    }
}

}  // namespace
}  // namespace clarimond::test
