// clarimond-desktop: the desktop window over the same services as the command line.
//   clarimond-desktop [--layout macos|linux] [--root DIR] [--user NAME] [--bundle DIR]
//                     [--lang CODE] [--page PAGE] [--screenshot PAGE FILE.png]
// --screenshot opens PAGE, runs its scan where it has one, saves the window as a PNG and exits.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "MainQueueDriver.h"
#include "MainWindow.h"
#include "NetworkPage.h"
#include "ResultPage.h"
#include "StatusPage.h"
#include "TableTranslator.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "platform/core/Path.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "status/FolderEventMonitor.h"
#include "status/NotificationService.h"

using namespace clarimond;

namespace {

struct Options {
    std::string layout, root = "/", user, bundle, lang, page = "junk", shotPage, shotFile;
};

int usage(const char* why) {
    std::fprintf(
        stderr,
        "clarimond-desktop: %s\nusage: clarimond-desktop [--layout macos|linux] [--root DIR] "
        "[--user NAME] [--bundle DIR] [--lang CODE] [--page PAGE] [--screenshot PAGE FILE.png]\n",
        why);
    return 2;
}

bool applyGlobals(const Options& o) {
    platform::Layout layout;
    if (o.layout.empty())
        layout = platform::Layout::systemDefault(o.root, o.user);
    else if (o.layout == "macos")
        layout = platform::Layout::macOS(o.root, o.user);
    else if (o.layout == "linux")
        layout = platform::Layout::linux(o.root, o.user);
    else
        return false;
    platform::Layout::setCurrent(layout);
    if (!o.bundle.empty()) platform::Bundle::setMain(o.bundle);
    return true;
}

void saveAndQuit(desktop::MainWindow& w, const QString& file) {
    QTimer::singleShot(200, &w, [&w, file] {
        bool ok = w.grab().save(file, "PNG");
        if (!ok) std::fprintf(stderr, "clarimond-desktop: cannot write %s\n", qPrintable(file));
        QApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--layout")
            ok = value(o.layout);
        else if (a == "--root")
            ok = value(o.root);
        else if (a == "--user")
            ok = value(o.user);
        else if (a == "--bundle")
            ok = value(o.bundle);
        else if (a == "--lang")
            ok = value(o.lang);
        else if (a == "--page")
            ok = value(o.page);
        else if (a == "--screenshot")
            ok = value(o.shotPage) && value(o.shotFile);
        else if (a.rfind("-", 0) == 0 && a.rfind("-platform", 0) != 0 && a.rfind("-style", 0) != 0)
            return usage(("unknown option '" + a + "'").c_str());
        if (!ok) return usage(("missing value for " + a).c_str());
    }
    if (!applyGlobals(o)) return usage("--layout must be macos or linux");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Clarimond");
    desktop::driveMainQueueFromQt();
    app::registerServices();
    // The shell's start-up: the language chosen (stored, else the system's, or --lang for this
    // run) applies to every text of the window.
    app::LaunchOptions launch;
    // The Trash watcher runs with the window; a screenshot posts no notification.
    launch.watchTrash = o.shotPage.empty();
    if (!o.lang.empty()) {
        auto code = app::canonicalLanguageCode(o.lang);
        if (!code) return usage(("unknown language '" + o.lang + "'").c_str());
        launch.language = *code;
        launch.storeLanguage = false;
    }
    if (!o.shotPage.empty()) launch.storeLanguage = false;  // a screenshot changes no setting
    app::AppDelegate shell;
    shell.applicationDidFinishLaunching(launch);
    desktop::installTableTranslator();
    desktop::MainWindow window;
    window.resize(1100, 720);
    // "Clean" on the notification of an application moved to the Trash: the uninstaller lists
    // it with its leftovers, ticked.
    NotificationService::shared().setOnActivate([&window](const std::string&) {
        QStringList paths;
        for (const auto& p : FolderEventMonitor::pendingUninstalls())
            paths << QString::fromStdString(p);
        FolderEventMonitor::pendingUninstalls().clear();
        window.openUninstallerFor(paths);
    });
    shell.trashMon.pendingItemsUpdate = [](const platform::FileURL& url) {
        std::string path = url.path();
        platform::trimTrailingSlashes(path);
        FolderEventMonitor::pendingUninstalls().erase(path);
    };
    QString page = QString::fromStdString(o.shotPage.empty() ? o.page : o.shotPage);
    if (!window.showPage(page)) return usage(("unknown page '" + page.toStdString() + "'").c_str());

    // The status item; where the desktop has no tray, the Status page holds the same panel.
    if (o.shotPage.empty() && QSystemTrayIcon::isSystemTrayAvailable()) {
        auto* tray = new QSystemTrayIcon(QIcon::fromTheme("utilities-system-monitor"), &window);
        tray->setToolTip("Clarimond");
        QObject::connect(tray, &QSystemTrayIcon::activated, &window, [&window] {
            window.showPage("status");
            window.show();
            window.raise();
        });
        tray->show();
    }
    window.show();
    if (!o.shotPage.empty()) {
        QString file = QString::fromStdString(o.shotFile);
        if (auto* result = window.resultPage(page)) {
            QObject::connect(result, &desktop::ResultPage::scanFinished, &window,
                             [&window, file] { saveAndQuit(window, file); });
            result->startScan();
        } else if (page == "status") {
            auto* s = window.statusPage();
            if (s->diskReady())
                saveAndQuit(window, file);
            else
                QObject::connect(s, &desktop::StatusPage::diskMeasured, &window,
                                 [&window, file] { saveAndQuit(window, file); });
            QTimer::singleShot(30000, &window, [&window, file] { saveAndQuit(window, file); });
        } else if (page == "network") {
            // The Wi-Fi state is read when the page first shows; the picture waits for it.
            auto* n = window.networkPage();
            if (n->loaded())
                saveAndQuit(window, file);
            else
                QObject::connect(n, &desktop::NetworkPage::refreshed, &window,
                                 [&window, file] { saveAndQuit(window, file); });
            QTimer::singleShot(30000, &window, [&window, file] { saveAndQuit(window, file); });
        } else {
            saveAndQuit(window, file);
        }
    }
    int rc = app.exec();
    NotificationService::shared().setOnActivate({});
    shell.trashMon.pendingItemsUpdate = nullptr;
    return rc;
}
