// How the window copes with a large result tree and with a scan running behind it, offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/desktop_tree_responsiveness [ENTRIES]
// Prints: the time to show a tree of ENTRIES files (set the model, first paint), to expand the
// category that holds them and paint, to list them in the clean's preview (sort, filter), to
// tick them all, the longest paint while scrolling
// through them, and the longest stall of the interface thread while a duplicate scan of a
// folder of files runs through the result screen (a 5 ms timer measures the gaps).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MainQueueDriver.h"
#include "PreviewPane.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "app/Services.h"
#include "platform/system/Layout.h"

using namespace clarimond;

namespace {

FeatureInfoPtr bigFeature(int entries) {
    std::vector<DetailInfoPtr> details;
    details.reserve(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        DetailInfo::Fields fields;
        fields.state = TickState::ticked;
        fields.findex = i;
        fields.title = "file" + std::to_string(i) + ".cache";
        fields.size = (i * 7919) % 1000000;
        fields.date = std::chrono::system_clock::now();
        fields.url =
            FileURL::fromPath("/home/alice/.cache/app/file" + std::to_string(i) + ".cache");
        details.push_back(std::make_shared<DetailInfo>(std::move(fields)));
    }
    auto cat =
        std::make_shared<CategoryInfo>(TickState::ticked, 0, "User Cache Files", "", std::nullopt,
                                       0, "", CategoryKind::Clean, std::move(details));
    return std::make_shared<FeatureInfo>(0, FeatureKind::Clean, TickState::ticked, "", std::nullopt,
                                         "Junk", "", std::vector<CategoryURL>{},
                                         std::vector<CategoryInfoPtr>{cat});
}

double ms(QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The longest gap between the ticks of a 5 ms timer while the loop runs until done().
double longestStall(const std::function<bool()>& done) {
    QElapsedTimer since;
    since.start();
    double worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, ms(since));
        since.restart();
    });
    tick.start();
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::string root = std::filesystem::temp_directory_path() / "clarimond-desktop-bench";
    std::filesystem::remove_all(root);
    platform::Layout::setCurrent(platform::Layout::linux(root, "alice"));
    QApplication app(argc, argv);
    desktop::driveMainQueueFromQt();
    app::registerServices();

    desktop::ResultPage page(desktop::junkEngine());
    page.resize(1000, 700);
    page.show();
    auto feature = bigFeature(entries);
    QElapsedTimer t;
    t.start();
    page.model()->setFeature(feature);  // sorted largest first, as after a scan
    double set = ms(t);
    page.grab();
    std::printf("open %d entries (set the model: sort and summary %.1f ms; first paint): %.1f ms\n",
                entries, set, ms(t));
    t.restart();
    page.view()->sortByColumn(desktop::ResultTreeModel::Name, Qt::AscendingOrder);
    page.grab();
    std::printf("sort by name and paint: %.1f ms\n", ms(t));

    t.restart();
    page.view()->expandAll();
    page.grab();
    std::printf("expand the category and paint: %.1f ms\n", ms(t));

    // The clean's preview: every ticked entry in a flat list, sorted and filtered.
    t.restart();
    page.setPreviewShown(true);
    page.grab();
    std::printf("open the preview of %d entries (plan, list, paint): %.1f ms\n",
                page.preview()->model()->rowCount(), ms(t));
    t.restart();
    page.preview()->view()->sortByColumn(desktop::PreviewModel::Location, Qt::AscendingOrder);
    page.grab();
    std::printf("sort the preview by location and paint: %.1f ms\n", ms(t));
    t.restart();
    page.preview()->filterField()->setText("file1999");
    page.grab();
    std::printf("filter the preview to %d entries and paint: %.1f ms\n",
                page.preview()->proxy()->rowCount(), ms(t));
    t.restart();
    page.preview()->filterField()->clear();
    page.grab();
    std::printf("clear the filter and paint: %.1f ms\n", ms(t));
    page.setPreviewShown(false);

    t.restart();
    page.model()->click(page.model()->index(0, 0));
    page.grab();
    std::printf("untick the category (all entries follow) and paint: %.1f ms\n", ms(t));

    QScrollBar* bar = page.view()->verticalScrollBar();
    double worst = 0;
    int steps = 0;
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->maximum() / 200), ++steps) {
        t.restart();
        bar->setValue(v);
        page.grab();
        worst = std::max(worst, ms(t));
    }
    std::printf("scroll through in %d steps: longest step (scroll and paint) %.1f ms\n", steps,
                worst);

    // A duplicate scan through the result screen: the interface thread only handles progress.
    const std::string home = platform::Layout::current().home() + "/Documents";
    std::filesystem::create_directories(home);
    std::string block(600 * 1024, 'x');
    for (int i = 0; i < 400; ++i) {
        block[0] = static_cast<char>('a' + i % 200);  // 200 contents, two copies each
        std::ofstream(home + "/f" + std::to_string(i) + ".bin") << block;
    }
    for (int i = 0; i < 20000; ++i) std::ofstream(home + "/s" + std::to_string(i) + ".txt") << i;
    desktop::ResultPage dups(desktop::duplicatesEngine());
    dups.resize(1000, 700);
    dups.show();
    bool finished = false;
    QObject::connect(&dups, &desktop::ResultPage::scanFinished, [&] { finished = true; });
    t.restart();
    dups.startScan();
    double stall = longestStall([&] { return finished; });
    std::printf("duplicate scan of 20,400 files (%.0f ms): longest interface stall %.1f ms\n",
                ms(t), stall);
    std::filesystem::remove_all(root);
    return 0;
}
