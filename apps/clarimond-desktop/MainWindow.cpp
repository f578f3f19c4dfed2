#include "MainWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

#include "ArchivesPage.h"
#include "Format.h"
#include "HidePage.h"
#include "InfoPage.h"
#include "MaintenancePage.h"
#include "NetworkPage.h"
#include "ResultPage.h"
#include "ShredPage.h"
#include "StatusPage.h"

namespace clarimond::desktop {

const std::vector<std::pair<QString, QString>>& MainWindow::pages() {
    static const std::vector<std::pair<QString, QString>> p = {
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
    setWindowIcon(applicationIcon());
    sidebar_ = new QListWidget;
    sidebar_->setFixedWidth(170);
    sidebar_->setIconSize(QSize(20, 20));
    stack_ = new QStackedWidget;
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
        {"status", status_},     {"hide", hide_},   {"info", info_},
        {"archives", archives_}, {"shred", shred_}, {"maintenance", maintenance_},
        {"network", network_},
    };
    for (const auto& [name, title] : pages()) {
        QWidget* page = nullptr;
        if (auto r = results_.find(name); r != results_.end())
            page = r->second;
        else
            page = tools.at(name);
        index_[name] = stack_->addWidget(page);
        sidebar_->addItem(new QListWidgetItem(
            pageIcon(name), QCoreApplication::translate("MainWindow", title.toUtf8().constData())));
    }
    connect(sidebar_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
    connect(info_, &InfoPage::shredRequested, this, [this](const QString& path) {
        shred_->addItems({path});
        showPage("shred");
    });
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (stack_->widget(row) == status_) status_->start();
    });
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(sidebar_);
    layout->addWidget(stack_, 1);
    setCentralWidget(central);
    sidebar_->setCurrentRow(0);
}

ResultPage* MainWindow::resultPage(const QString& name) const {
    auto it = results_.find(name);
    return it == results_.end() ? nullptr : it->second;
}

void MainWindow::openUninstallerFor(const QStringList& trashed) {
    ResultPage* page = resultPage("uninstall");
    showPage("uninstall");
    show();
    raise();
    activateWindow();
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
    page->cancel();
}

bool MainWindow::showPage(const QString& name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    sidebar_->setCurrentRow(it->second);
    return true;
}

}  // namespace clarimond::desktop
