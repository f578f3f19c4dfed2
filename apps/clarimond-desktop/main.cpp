// clarimond-desktop: the desktop window over the same services as the command line.
//   clarimond-desktop [OPTIONS] [ARCHIVE...]
// Archives named open in the archive tool. --screenshot PAGE FILE opens PAGE, runs its scan
// where it has one (the home page scans every junk feature), saves the window as a PNG and
// exits; with --preview the result page shows its clean preview in the picture.
#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "HomePage.h"
#include "MainQueueDriver.h"
#include "MainWindow.h"
#include "NetworkPage.h"
#include "ResultPage.h"
#include "StatusPage.h"
#include "TableTranslator.h"
#include "TrayPopover.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "platform/core/Path.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "status/FolderEventMonitor.h"
#include "status/NotificationService.h"

#ifndef CLARIMOND_VERSION
#define CLARIMOND_VERSION "unknown"
#endif

using namespace clarimond;

namespace {

struct Options {
    std::string layout, root = "/", user, bundle, lang, page = "home", shotPage, shotFile;
    bool preview = false;
    QSize size{1100, 720};
    QStringList documents;
};

int usage(const QString& why) {
    std::fprintf(stderr, "clarimond-desktop: %s\nTry 'clarimond-desktop --help'.\n",
                 qPrintable(why));
    return 2;
}

// Qt's own options (-platform NAME, -style NAME, ...) are Qt's: they are left to QApplication.
QStringList ownArguments(int argc, char** argv) {
    static const QStringList qtOptions = {"-platform",        "-style",        "-display",
                                          "-qwindowgeometry", "-qwindowtitle", "-qwindowicon",
                                          "-stylesheet"};
    QStringList out;
    for (int i = 0; i < argc; ++i) {
        QString a = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && qtOptions.contains(a)) {
            ++i;
            continue;
        }
        bool qtWithValue = false;
        for (const auto& q : qtOptions) qtWithValue = qtWithValue || a.startsWith(q + "=");
        if (i > 0 && (qtWithValue || a == "-reverse")) continue;
        out << a;
    }
    return out;
}

// Parses the command line. Returns -1 to go on, else the exit code (after --help, --version
// or a mistake).
int parse(const QStringList& args, Options& o) {
    QCommandLineParser p;
    p.setApplicationDescription(
        "Clarimond: junk cleaning, duplicates, the uninstaller, browser privacy, the shredder, "
        "archives and the machine's status, in one window.");
    p.addHelpOption();
    p.addVersionOption();
    QCommandLineOption layout("layout", "The file-system layout: macos or linux.", "LAYOUT");
    QCommandLineOption root("root", "Work on the machine under DIR (default /).", "DIR");
    QCommandLineOption user("user", "The user whose home folder is used.", "NAME");
    QCommandLineOption bundle("bundle", "The resources folder (catalog, string tables).", "DIR");
    QCommandLineOption lang("lang", "The language for this run (en, de, ja, ...).", "CODE");
    QCommandLineOption page(
        "page",
        "The page to open (default home): " +
            [] {
                QStringList names;
                for (const auto& [name, title] : clarimond::desktop::MainWindow::pages())
                    names << name;
                return names.join(", ");
            }() +
            ".",
        "PAGE");
    QCommandLineOption shot("screenshot",
                            "Open PAGE, run its scan, save the window to FILE.png (the first "
                            "argument) and exit.",
                            "PAGE");
    QCommandLineOption preview("preview", "With --screenshot: show the clean's preview too.");
    QCommandLineOption size("window-size", "The window's size in pixels (default 1100x720).",
                            "WxH");
    p.addOptions({layout, root, user, bundle, lang, page, shot, preview, size});
    p.addPositionalArgument("archive", "RAR archives to open in the archive tool.", "[ARCHIVE...]");
    if (!p.parse(args)) return usage(p.errorText());
    if (p.isSet("help")) {
        // Parsed before the application exists, the text has no program name of its own.
        QString text = p.helpText();
        text.replace("<executable_name>", "clarimond-desktop");
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (p.isSet("version")) {
        std::printf("clarimond-desktop %s\n", CLARIMOND_VERSION);
        return 0;
    }
    auto value = [&](const QCommandLineOption& opt, std::string& out) {
        if (p.isSet(opt)) out = p.value(opt).toStdString();
    };
    value(layout, o.layout);
    value(root, o.root);
    value(user, o.user);
    value(bundle, o.bundle);
    value(lang, o.lang);
    value(page, o.page);
    o.preview = p.isSet(preview);
    if (p.isSet(size)) {
        QStringList wh = p.value(size).split('x');
        bool okW = false, okH = false;
        int w = wh.size() == 2 ? wh[0].toInt(&okW) : 0, h = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
        if (!okW || !okH || w < 200 || h < 150) return usage("--window-size takes WxH, as 800x600");
        o.size = QSize(w, h);
    }
    o.documents = p.positionalArguments();
    if (p.isSet(shot)) {
        o.shotPage = p.value(shot).toStdString();
        if (o.documents.isEmpty()) return usage("--screenshot needs a FILE.png after PAGE");
        o.shotFile = o.documents.takeFirst().toStdString();
    }
    return -1;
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
    QCoreApplication::setApplicationName("clarimond-desktop");
    QCoreApplication::setApplicationVersion(CLARIMOND_VERSION);
    if (int rc = parse(ownArguments(argc, argv), o); rc >= 0) return rc;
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
        if (!code)
            return usage(QString("unknown language '%1'").arg(QString::fromStdString(o.lang)));
        launch.language = *code;
        launch.storeLanguage = false;
    }
    if (!o.shotPage.empty()) launch.storeLanguage = false;  // a screenshot changes no setting
    app::AppDelegate shell;
    shell.applicationDidFinishLaunching(launch);
    desktop::installTableTranslator();
    desktop::MainWindow window;
    window.resize(o.size);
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
    if (!window.showPage(page)) return usage(QString("unknown page '%1'").arg(page));
    // The first launch opens on the welcome page (unless a page was asked for).
    if (shell.wasFirstLaunch() && o.shotPage.empty() && page == "home") window.showFirstLaunch();
    // Documents handed to the program go to the archive tool, as dropped ones do.
    shell.onOpenFiles = [&window](const std::vector<std::string>& paths) {
        QStringList list;
        for (const auto& p : paths) list << QString::fromStdString(p);
        window.openDocuments(list);
    };
    shell.openURL = [](const std::string& url) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    // Closing the window ends the run: the helper this run used is asked to quit (type 140).
    window.setOnClose([&shell] { shell.applicationShouldTerminate(); });

    // The status item with its popover of live figures; where the desktop has no tray, the
    // Status page holds the same figures.
    desktop::TrayPopover* popover = nullptr;
    if (o.shotPage.empty() && QSystemTrayIcon::isSystemTrayAvailable()) {
        popover = new desktop::TrayPopover;
        auto* tray = new QSystemTrayIcon(QIcon::fromTheme("utilities-system-monitor"), &window);
        tray->setToolTip("Clarimond");
        QObject::connect(tray, &QSystemTrayIcon::activated, &window,
                         [tray, popover](QSystemTrayIcon::ActivationReason why) {
                             if (why != QSystemTrayIcon::Trigger) return;
                             QRect at = tray->geometry();
                             popover->toggleAt(at.isValid()
                                                   ? at.center() + QPoint(0, at.height() / 2)
                                                   : QCursor::pos());
                         });
        QObject::connect(popover, &desktop::TrayPopover::openWindow, &window, [&window] {
            window.show();
            window.raise();
            window.activateWindow();
        });
        QObject::connect(popover, &desktop::TrayPopover::openStatus, &window, [&window] {
            window.showPage("status");
            window.show();
            window.raise();
        });
        shell.popoverShown = [popover] { return popover->isVisible(); };
        shell.closePopover = [popover] { popover->hide(); };
        tray->show();
    }
    window.show();
    if (!o.documents.isEmpty()) {
        std::vector<std::string> docs;
        for (const auto& d : o.documents) docs.push_back(d.toStdString());
        shell.openFiles(docs);
    }
    if (!o.shotPage.empty()) {
        QString file = QString::fromStdString(o.shotFile);
        if (page == "home") {
            auto* home = window.homePage();
            QObject::connect(home, &desktop::HomePage::scanFinished, &window,
                             [&window, file] { saveAndQuit(window, file); });
            home->startScan();
        } else if (auto* result = window.resultPage(page)) {
            bool preview = o.preview;
            QObject::connect(result, &desktop::ResultPage::scanFinished, &window,
                             [&window, file, result, preview] {
                                 if (preview) result->setPreviewShown(true);
                                 saveAndQuit(window, file);
                             });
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
    delete popover;
    NotificationService::shared().setOnActivate({});
    shell.trashMon.pendingItemsUpdate = nullptr;
    return rc;
}
