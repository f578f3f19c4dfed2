/*
 * Builds the main window from the pages() list. Each entry becomes both a sidebar row and a stack
 * page: scanning features are backed by ResultPage objects in results_, and the rest by tool
 * pages. index_ maps every name, plus the hidden welcome page, to its stack index. Changing the
 * sidebar row is what switches pages, so showPage moves the row rather than the stack. RAR
 * archives opened from the menu or dropped on the window are queued in documents_ and handed to
 * the archives page one at a time.
 */
#include "MainWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QUrl>

#include "ArchivesPage.h"
#include "FirstLaunchPage.h"
#include "Format.h"
#include "HidePage.h"
#include "HomePage.h"
#include "InfoPage.h"
#include "MaintenancePage.h"
#include "NetworkPage.h"
#include "ResultPage.h"
#include "SettingsWindow.h"
#include "ShredPage.h"
#include "StatusPage.h"
#include "TableTranslator.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "filetools/DecompressionService.h"

namespace clarimond::desktop {

namespace {

// The link menu: the text of each entry and the key of its address.
const std::vector<std::pair<const char*, const char*>>& links() {
    // Titles are marked with QT_TR_NOOP for extraction and translated where used; retranslate
    // relies on the help menu holding these entries in this order.
    static const std::vector<std::pair<const char*, const char*>> l = {
        {QT_TR_NOOP("Help"), "help_link"},
        {QT_TR_NOOP("Support"), "support_link"},
        {QT_TR_NOOP("Send Feedback"), "feedback_link"},
        {QT_TR_NOOP("Home Page"), "home_link"},
        {QT_TR_NOOP("Product Page"), "product_link"},
        {QT_TR_NOOP("Follow Us"), "facebook_link"},
    };
    return l;
}

QString pageTitle(const QString& title) {
    return QCoreApplication::translate("MainWindow", title.toUtf8().constData());
}

}  // namespace

// The order sets each page's sidebar row and stack index; every name must be in results_ or in the
// tools map below, or tools.at throws std::out_of_range.
const std::vector<std::pair<QString, QString>>& MainWindow::pages() {
    static const std::vector<std::pair<QString, QString>> p = {
        {"home", "Home"},
        {"junk", "Junk"},
        {"duplicates", "Duplicates"},
        {"similar", "Similar pictures"},
        {"large-old", "Large and old"},
        {"uninstall", "Uninstaller"},
        {"privacy", "Privacy"},
        {"hide", "Hide store"},
        {"shred", "Shredder"},
        {"archives", "Archives"},
        {"info", "File info"},
        {"status", "Status"},
        {"maintenance", "Maintenance"},
        {"network", "Network"},
    };
    return p;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Clarimond");
    setAcceptDrops(true);
    setWindowIcon(applicationIcon());
    sidebar_ = new QListWidget;
    sidebar_->setFixedWidth(170);
    sidebar_->setIconSize(QSize(20, 20));
    stack_ = new QStackedWidget;
    home_ = new HomePage;
    welcome_ = new FirstLaunchPage;
    // The uninstaller engine is given trashed_, which openUninstallerFor adds paths to before
    // rescanning.
    results_ = {
        {"junk", new ResultPage(junkEngine())},
        {"duplicates", new ResultPage(duplicatesEngine())},
        {"similar", new ResultPage(similarEngine())},
        {"large-old", new ResultPage(largeOldEngine())},
        {"uninstall", new ResultPage(uninstallEngine(trashed_))},
        {"privacy", new ResultPage(privacyEngine())},
    };
    status_ = new StatusPage;
    hide_ = new HidePage;
    info_ = new InfoPage;
    archives_ = new ArchivesPage;
    shred_ = new ShredPage;
    maintenance_ = new MaintenancePage;
    network_ = new NetworkPage;
    const std::map<QString, QWidget*> tools = {
        {"home", home_},
        {"status", status_},
        {"hide", hide_},
        {"info", info_},
        {"archives", archives_},
        {"shred", shred_},
        {"maintenance", maintenance_},
        {"network", network_},
    };
    for (const auto& [name, title] : pages()) {
        QWidget* page = nullptr;
        if (auto r = results_.find(name); r != results_.end())
            page = r->second;
        else
            page = tools.at(name);
        // Rows and stack pages are added together, so sidebar row i is stack index i; the
        // currentRowChanged handler depends on that.
        index_[name] = stack_->addWidget(page);
        sidebar_->addItem(new QListWidgetItem(pageIcon(name), pageTitle(title)));
    }
    // The welcome page has no entry in the sidebar: it is shown once.
    index_["welcome"] = stack_->addWidget(welcome_);
    // The info page's Shred button queues its path on the shredder and switches to it.
    connect(info_, &InfoPage::shredRequested, this, [this](const QString& path) {
        shred_->addItems({path});
        showPage("shred");
    });
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        stack_->setCurrentIndex(row);
        // The status page is started each time it becomes the visible page.
        if (stack_->widget(row) == status_) status_->start();
    });
    connect(home_, &HomePage::openFeature, this, &MainWindow::openFeature);
    // The home page and the Junk page scan the same records: one at a time.
    connect(home_, &HomePage::scanStarted, this, [this] { junkPage()->setHeld(true); });
    connect(home_, &HomePage::scanFinished, this, [this] { junkPage()->setHeld(false); });
    // The Junk page's busy state is forwarded to the home page's setHeld, the reverse direction of
    // the two connections above.
    connect(junkPage(), &ResultPage::busyChanged, home_, &HomePage::setHeld);
    for (const auto& [name, page] : results_)
        connect(page, &ResultPage::cleanFinished, home_, &HomePage::refresh);
    connect(welcome_, &FirstLaunchPage::startScan, this, [this] {
        showPage("home");
        home_->startScan();
    });
    connect(welcome_, &FirstLaunchPage::openWelcome, this,
            [this] { openLink_(app::AppDelegate::kInstallLink); });
    connect(archives_, &ArchivesPage::finished, this, [this] {
        if (!documents_.isEmpty()) nextDocument();
    });
    // app::localized hands back the key itself when there is no entry, which counts as no address:
    // "help_link" coming back unchanged returns false, and the caller shows a status message.
    openLink_ = [](const QString& key) {
        std::string address = app::localized(key.toStdString());
        if (address == key.toStdString()) return false;
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(sidebar_);
    layout->addWidget(stack_, 1);
    setCentralWidget(central);
    buildMenus();
    // Selecting row 0 fires currentRowChanged and shows the home page.
    sidebar_->setCurrentRow(0);
}

void MainWindow::buildMenus() {
    fileMenu_ = menuBar()->addMenu(tr("File"));
    QAction* open = fileMenu_->addAction(tr("Open Archive…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        // Only .rar names are offered; openDocuments still checks each file.
        QString f =
            QFileDialog::getOpenFileName(this, tr("Open Archive…"), {}, "RAR (*.rar *.RAR)");
        if (!f.isEmpty()) openDocuments({f});
    });
    QAction* settings = fileMenu_->addAction(tr("Settings…"));
    settings->setShortcut(QKeySequence::Preferences);
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    fileMenu_->addSeparator();
    QAction* quit = fileMenu_->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // The languages by their own names, which no switch translates.
    languageMenu_ = menuBar()->addMenu(tr("Language"));
    languages_ = new QActionGroup(this);
    languages_->setExclusive(true);
    // The action of the language in use starts checked; the exclusive group keeps at most one
    // checked.
    const std::string current = app::LocalizationServices::shared().currentLanguage();
    for (const auto& l : app::languages()) {
        QAction* a = languageMenu_->addAction(QString::fromUtf8(l.title));
        a->setCheckable(true);
        a->setData(QString::fromUtf8(l.code));
        a->setChecked(current == l.code);
        languages_->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, code = QString::fromUtf8(l.code)] { chooseLanguage(code); });
    }

    helpMenu_ = menuBar()->addMenu(tr("Help"));
    for (const auto& [title, key] : links()) {
        QAction* a = helpMenu_->addAction(tr(title));
        a->setData(QString::fromUtf8(key));
        connect(a, &QAction::triggered, this, [this, key = QString::fromUtf8(key)] {
            if (!openLink_(key))
                statusBar()->showMessage(tr("The page could not be opened."), 5000);
        });
    }
}

bool MainWindow::chooseLanguage(const QString& code) {
    // switchLanguage returns an error text, empty on success; on success the checks are synced so
    // the checked action follows code however the switch was requested.
    QString error = switchLanguage(code);
    if (!error.isEmpty()) {
        statusBar()->showMessage(error, 8000);
        return false;
    }
    for (QAction* a : languages_->actions()) a->setChecked(a->data().toString() == code);
    return true;
}

void MainWindow::changeEvent(QEvent* e) {
    // A language change redoes every text set in code before the base handling.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QMainWindow::changeEvent(e);
}

void MainWindow::retranslate() {
    int row = 0;
    for (const auto& [name, title] : pages()) sidebar_->item(row++)->setText(pageTitle(title));
    // Menus exist only once buildMenus has run; before that, only the sidebar is retitled.
    if (fileMenu_) {
        fileMenu_->setTitle(tr("File"));
        languageMenu_->setTitle(tr("Language"));
        helpMenu_->setTitle(tr("Help"));
        int i = 0;
        // Help actions are matched to links() by position.
        for (QAction* a : helpMenu_->actions())
            a->setText(tr(links()[static_cast<size_t>(i++)].first));
    }
}

void MainWindow::openSettings() {
    SettingsWindow settings(this);
    settings.exec();
}

void MainWindow::openFeature(int position) {
    ResultPage* junk = junkPage();
    showPage("junk");
    // The Junk page is shown first, then given the home page's outcome for that position.
    junk->present(position, home_->outcome(position));
}

void MainWindow::showFirstLaunch() {
    // Row -1 clears the sidebar; the row < 0 guard keeps that from changing the stack, which is
    // then set to the welcome page.
    sidebar_->setCurrentRow(-1);
    stack_->setCurrentIndex(index_.at("welcome"));
    // The sidebar taking the focus would pick its first page and leave the welcome.
    welcome_->startButton()->setFocus();
}

// Extractable paths join the queue and the rest are named in the status bar; show, raise and
// activate then bring the window forward on the archives page.
void MainWindow::openDocuments(const QStringList& paths) {
    QStringList refused;
    for (const auto& p : paths) {
        if (DecompressionService::isExtractable(p.toStdString()))
            documents_ << p;
        else
            refused << p;
    }
    if (!refused.isEmpty())
        statusBar()->showMessage(tr("Not a RAR archive: %1").arg(refused.join(", ")), 8000);
    if (documents_.isEmpty()) return;
    showPage("archives");
    show();
    raise();
    activateWindow();
    // A busy archives page takes the next document when its finished signal fires.
    if (!archives_->busy()) nextDocument();
}

void MainWindow::nextDocument() {
    if (documents_.isEmpty() || archives_->busy()) return;
    archives_->extract(documents_.takeFirst());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Archives dropped anywhere on the window (the pages with drop areas of their own take
    // their drops first).
    if (!e->mimeData()->hasUrls()) return;
    // The drag is accepted as soon as one local file is extractable; otherwise it is left
    // unaccepted and no drop follows.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile() && DecompressionService::isExtractable(u.toLocalFile().toStdString())) {
            e->acceptProposedAction();
            return;
        }
}

void MainWindow::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    // Every local path is passed on, and openDocuments sorts out the ones that aren't archives.
    if (paths.isEmpty()) return;
    e->acceptProposedAction();
    openDocuments(paths);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    QMainWindow::closeEvent(e);
    // onClose_ runs at most once and only for an accepted close: exchange clears it before the
    // call.
    if (e->isAccepted() && onClose_) std::exchange(onClose_, nullptr)();
}

ResultPage* MainWindow::resultPage(const QString& name) const {
    auto it = results_.find(name);
    // Unknown names give nullptr.
    return it == results_.end() ? nullptr : it->second;
}

void MainWindow::openUninstallerFor(const QStringList& trashed) {
    ResultPage* page = resultPage("uninstall");
    showPage("uninstall");
    show();
    raise();
    activateWindow();
    // Paths already listed are skipped, so repeat calls don't duplicate them.
    for (const auto& t : trashed)
        if (!trashed_->contains(t)) *trashed_ << t;
    if (!page->busy()) {
        page->startScan();
        return;
    }
    // A scan or clean under way ends first; a scan is stopped, its list would lack these.
    auto links = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto again = [page, links] {
        QObject::disconnect(links->first);
        QObject::disconnect(links->second);
        page->startScan();
    };
    links->first = connect(page, &ResultPage::scanFinished, this, again);
    links->second = connect(page, &ResultPage::cleanFinished, this, again);
    // Cancel comes after connecting, so a finish signal emitted during the cancel isn't missed.
    page->cancel();
}

bool MainWindow::showPage(const QString& name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    // The welcome page has no row, so it goes through showFirstLaunch.
    if (name == "welcome") {
        showFirstLaunch();
        return true;
    }
    // Moving the row lets currentRowChanged switch the stack and start the status page when
    // needed.
    sidebar_->setCurrentRow(it->second);
    return true;
}

QString MainWindow::currentPage() const {
    int at = stack_->currentIndex();
    // Linear reverse lookup over index_; empty when no name has the current index.
    for (const auto& [name, index] : index_)
        if (index == at) return name;
    return {};
}

}  // namespace clarimond::desktop
