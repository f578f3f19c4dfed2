// Waiting in the window tests: Qt's loop (and so the main queue, through its wake hook) runs
// meanwhile.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ResultPage.h"

namespace clarimond::test {

inline bool waitFor(const std::function<bool()>& pred, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// Runs the page's scan to its end; false when it did not end in time.
inline bool scanned(desktop::ResultPage& page) {
    page.startScan();
    return waitFor([&] { return !page.busy() && page.lastScan().has_value(); });
}

// Presses key on the window's next question as soon as it shows (the question runs its own
// loop, so the answer comes from a timer), and notes what it asked and which buttons it had as
// default and as escape.
struct AnswerWithKey {
    explicit AnswerWithKey(int key) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            timer.stop();
            asked = true;
            text = box->text();
            informativeText = box->informativeText();
            defaultButton = box->standardButton(box->defaultButton());
            escapeButton = box->standardButton(qobject_cast<QAbstractButton*>(box->escapeButton()));
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, static_cast<Qt::Key>(key));
        });
        timer.start();
    }
    QTimer timer;
    bool asked = false;
    QString text;
    QString informativeText;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
};

}  // namespace clarimond::test
