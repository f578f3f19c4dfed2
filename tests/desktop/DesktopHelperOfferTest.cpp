// A clean that leaves what only the privileged helper may remove offers the helper's install on
// the result page itself; a clean that leaves nothing of the kind does not, and the next scan
// takes the offer away. The file the user may not remove is made immutable (the suite runs as
// root, who may remove any other file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QPushButton>
#include <filesystem>

#include "DesktopWait.h"
#include "HelperNotice.h"
#include "MainWindow.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "platform/system/Layout.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

// Sets or clears a file's immutable flag; false when the file system has none.
bool setImmutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

TEST(DesktopHelperOffer, ACleanLeavingWhatOnlyTheHelperMayRemoveOffersItsInstall) {
    const std::string caches = platform::Layout::current().home() + "/Library/Caches";
    const std::string locked = makeFile(caches + "/locked/keep.bin", 1000);
    struct Undo {
        std::string locked, caches;
        ~Undo() {
            setImmutable(locked, false);
            std::filesystem::remove_all(caches);
        }
    } undo{locked, caches};
    makeFile(caches + "/locked/other.bin", 1000);
    if (::geteuid() != 0 || !setImmutable(locked, true))
        GTEST_SKIP() << "no immutable files here, or not root";

    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    auto* notice = page.helperNotice();
    // Ticks the caches alone, then cleans them.
    auto clean = [&] {
        EXPECT_TRUE(scanned(page));
        auto* m = page.model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QModelIndex cat = m->index(r, 0);
            while (m->stateAt(cat) != TickState::unticked) m->click(cat);
            if (cat.data().toString() == "User Cache Files") m->click(cat);
        }
        std::optional<desktop::CleanOutcome> report;
        page.setConfirmer([](const desktop::PlanSummary&) { return true; });
        page.setReporter([&](const desktop::CleanOutcome& c) { report = c; });
        page.cleanTicked();
        EXPECT_TRUE(waitFor([&] { return report.has_value(); }));
        return report.value_or(desktop::CleanOutcome{});
    };

    auto report = clean();
    ASSERT_FALSE(report.leftBehind.isEmpty());
    EXPECT_TRUE(report.leftBehind.join('\n').contains("keep.bin"));
    EXPECT_FALSE(std::filesystem::exists(caches + "/locked/other.bin"));
    ASSERT_TRUE(notice->isVisibleTo(&page));
    EXPECT_TRUE(notice->installButton()->isVisibleTo(&page));
    EXPECT_EQ(notice->text(),
              "Some items can be removed only by the privileged helper, which is not installed "
              "for you.");

    // The next scan takes the offer away; a clean that leaves nothing makes none.
    setImmutable(locked, false);
    report = clean();
    EXPECT_TRUE(report.leftBehind.isEmpty()) << report.leftBehind.join('\n').toStdString();
    EXPECT_FALSE(std::filesystem::exists(caches + "/locked"));
    EXPECT_FALSE(notice->isVisibleTo(&page));
}

}  // namespace
}  // namespace clarimond::test
