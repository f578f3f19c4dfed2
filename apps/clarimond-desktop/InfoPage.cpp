/*
 * Shows one file or folder's properties in a two-column table, reading them on a detached thread.
 * showInfo checks the path and records it in the history list. It then starts a worker that asks
 * FileManagerService for base and additional info and posts the rows back to the GUI thread. Each
 * call replaces stop_, and the posted callback drops its results if the page is gone or its token
 * was asked to stop. History items keep the full path in Qt::UserRole, which both history() and
 * re-showing read.
 */
#include "InfoPage.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "Format.h"
#include "HidePage.h"
#include "filetools/FileManagerService.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::desktop {

namespace {

// Row order for the table; keys the service doesn't return are skipped, so no row is ever empty.
const char* kBaseOrder[] = {"Path", "Size", "Created", "Last Modified"};
const char* kAdditionalOrder[] = {"MD5",        "SHA512",          "File Lines",
                                  "File Words", "File Characters", "SubPath"};

}  // namespace

InfoPage::InfoPage(QWidget* parent) : QWidget(parent) {
    drop_ = new DropArea(tr("Drop a file or folder here to see its information"));
    auto* choose = new QPushButton(tr("Choose…"));
    shred_ = new QPushButton(tr("Shred…"));
    shred_->setEnabled(false);
    status_ = new QLabel;
    status_->setWordWrap(true);
    table_ = new QTreeWidget;
    table_->setHeaderHidden(true);
    table_->setColumnCount(2);
    table_->setRootIsDecorated(false);
    table_->setWordWrap(true);
    table_->header()->setStretchLastSection(true);
    table_->setColumnWidth(0, 150);
    history_ = new QListWidget;
    history_->setTextElideMode(Qt::ElideMiddle);
    auto* historyColumn = new QWidget;
    auto* historyLayout = new QVBoxLayout(historyColumn);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(new QLabel(tr("Looked at")));
    historyLayout->addWidget(history_, 1);
    auto* split = new QSplitter;
    split->addWidget(historyColumn);
    split->addWidget(table_);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 600});
    auto* row = new QHBoxLayout;
    row->addWidget(status_, 1);
    row->addWidget(choose);
    row->addWidget(shred_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(drop_);
    layout->addLayout(row);
    layout->addWidget(split, 1);
    connect(drop_, &DropArea::filesDropped, this, [this](const QStringList& p) {
        if (!p.isEmpty()) showInfo(p.front());
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        QString file = QFileDialog::getOpenFileName(this, localizedText("File info"));
        if (!file.isEmpty()) showInfo(file);
    });
    connect(history_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showInfo(item->data(Qt::UserRole).toString()); });
    connect(history_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showInfo(item->data(Qt::UserRole).toString()); });
    connect(shred_, &QPushButton::clicked, this, [this] {
        if (!current_.isEmpty()) emit shredRequested(current_);
    });
}

QStringList InfoPage::history() const {
    QStringList out;
    for (int i = 0; i < history_->count(); ++i)
        out << history_->item(i)->data(Qt::UserRole).toString();
    return out;
}

void InfoPage::remember(const QString& path) {
    // Each item once, the latest first.
    for (int i = 0; i < history_->count(); ++i)
        if (history_->item(i)->data(Qt::UserRole).toString() == path) {
            // takeItem returns ownership, so the item is deleted here; one match is enough since
            // each path is listed once.
            delete history_->takeItem(i);
            break;
        }
    // The list shows only the last path segment, e.g. "/docs/notes.txt" shows "notes.txt"; for "/"
    // that segment is empty, so the full path is shown instead.
    QString name = path.section('/', -1);
    auto* item = new QListWidgetItem(name.isEmpty() ? path : name);
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
    history_->insertItem(0, item);
    history_->setCurrentRow(0);
}

QString InfoPage::statusText() const { return status_->text(); }

// A late callback holds its own copy of alive_ and returns once this is false; the stop request
// asks a running read to end.
InfoPage::~InfoPage() {
    *alive_ = false;
    stop_.requestStop();
}

void InfoPage::showInfo(const QString& path) {
    // Stopping the previous token first marks any read still in flight as stale, and the fresh
    // token belongs only to this request.
    stop_.requestStop();
    stop_ = platform::StopToken::make();
    std::string p = path.toStdString();
    // A trailing slash is dropped except on a one-character path, so "/docs/pics/" becomes
    // "/docs/pics" and "/" stays as is.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    table_->clear();
    // A missing path ends here without a thread: the table stays empty, Shred is disabled and
    // infoShown still fires.
    if (!platform::fileExists(p)) {
        current_.clear();
        shred_->setEnabled(false);
        status_->setText(tr("%1: no such file or folder").arg(path));
        emit infoShown();
        return;
    }
    current_ = QString::fromStdString(p);
    shred_->setEnabled(true);
    remember(current_);
    busy_ = true;
    status_->setText(localizedText("Calculating"));
    // The worker captures only these copies and the path; the page is reached through self, and
    // only on the GUI thread.
    auto alive = alive_;
    QPointer<InfoPage> self(this);
    platform::StopToken stop = stop_;
    // Digests of a large file or folder take long: they are read on their own thread.
    std::thread([p, stop, alive, self] {
        FileManagerService service;
        auto url = platform::FileURL::fromPath(p, platform::isDirectoryPath(p));
        auto base = service.baseInfo(url, stop);
        auto additional = service.additionalInfo(url, stop);
        // Posting to qApp with a queued connection runs the table update on the GUI thread, where
        // widgets may be touched.
        QMetaObject::invokeMethod(
            qApp,
            [base, additional, stop, alive, self] {
                // Results are dropped when the page is being destroyed, its QPointer is null, or a
                // later showInfo or the destructor requested a stop on this token.
                if (!*alive || !self || stop.stopRequested()) return;
                self->busy_ = false;
                self->status_->setText(self->current_.section('/', -1));
                auto add = [&](const FileManagerService::Info& info, const char* const* order,
                               size_t n) {
                    for (size_t i = 0; i < n; ++i) {
                        auto it = info.find(order[i]);
                        if (it == info.end()) continue;
                        auto* item = new QTreeWidgetItem(
                            {localizedText(order[i]), QString::fromStdString(it->second)});
                        item->setToolTip(1, QString::fromStdString(it->second));
                        self->table_->addTopLevelItem(item);
                    }
                };
                add(base, kBaseOrder, std::size(kBaseOrder));
                add(additional, kAdditionalOrder, std::size(kAdditionalOrder));
                emit self->infoShown();
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace clarimond::desktop
