// Waiting in the window tests: Qt's loop (and so the main queue, through its wake hook) runs
// meanwhile.
#pragma once

#include <QElapsedTimer>
#include <QTest>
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

}  // namespace clarimond::test
