/*
 * A page where files and folders are listed for shredding. Each one is measured in the background
 * for its file count and size. Shred asks one confirmation for the whole list and then works
 * through a queue, one path at a time. shredNext checks that the path still exists, measures it
 * off the interface thread and gives it to a new ShredController through a view of callbacks. Each
 * success removes that path's row and schedules the next path; the first failure clears the queue.
 * busy_ blocks changes to the list while a run is going, and shredFinished reports how the run
 * ended.
 */
#include "ShredPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "Background.h"
#include "Confirm.h"
#include "Format.h"
#include "HelperNotice.h"
#include "HidePage.h"
#include "app/FileTools.h"
#include "app/HelperAdvice.h"
#include "filetools/ShredService.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::desktop {

namespace {

// The row's text gets counts appended after measuring, so the plain path is kept under this role
// for matching.
constexpr int kPathRole = Qt::UserRole;
// Unset until the background measurement arrives; shred() treats an unset value as an unknown
// count.
constexpr int kFilesRole = Qt::UserRole + 1;  // the regular files the helper will overwrite

// Shows the path, then in parentheses the file count and humanBytes of the measured size.
QString itemText(const QString& path, const app::ShredMeasure& m) {
    return QString("%1    (%2, %3)")
        .arg(path, QObject::tr("%n files", nullptr, static_cast<int>(m.count())),
             humanBytes(m.bytes));
}

}  // namespace

ShredPage::ShredPage(QWidget* parent) : QWidget(parent) {
    auto* description = new QLabel(localizedText(ShredController::kDescription));
    description->setWordWrap(true);
    drop_ = new DropArea(localizedText(ShredController::kDropPrompt));
    addFiles_ = new QPushButton(tr("Add files…"));
    addFolder_ = new QPushButton(tr("Add folder…"));
    remove_ = new QPushButton(tr("Remove from list"));
    list_ = new QListWidget;
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    progress_ = new QProgressBar;
    progress_->setFormat(tr("%v of %m files"));
    progress_->setVisible(false);
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shredButton_ = new QPushButton(tr("Shred…"));
    notice_ = new HelperNotice;

    auto* adds = new QHBoxLayout;
    adds->addWidget(addFiles_);
    adds->addWidget(addFolder_);
    adds->addStretch(1);
    adds->addWidget(remove_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(shredButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(description);
    layout->addWidget(drop_);
    layout->addLayout(adds);
    layout->addWidget(list_, 1);
    layout->addWidget(progress_);
    layout->addLayout(bottom);
    layout->addWidget(notice_);

    connect(drop_, &DropArea::filesDropped, this, &ShredPage::addItems);
    connect(addFiles_, &QPushButton::clicked, this, [this] {
        QStringList files = QFileDialog::getOpenFileNames(this, localizedText("Shredder"));
        if (!files.isEmpty()) addItems(files);
    });
    connect(addFolder_, &QPushButton::clicked, this, [this] {
        QString folder = QFileDialog::getExistingDirectory(this, localizedText("Shredder"));
        if (!folder.isEmpty()) addItems({folder});
    });
    connect(remove_, &QPushButton::clicked, this, &ShredPage::removeSelected);
    connect(shredButton_, &QPushButton::clicked, this, &ShredPage::shred);
    confirm_ = [this](const QString& question, const QStringList& items) {
        DestructiveQuestion q;
        q.title = localizedText("Shredder");
        q.text = question;
        q.informative = tr("These items will be overwritten and removed; they cannot be "
                           "brought back:\n") +
                        items.join('\n');
        q.refuse = QMessageBox::Cancel;
        return confirmDestructive(q, this);
    };
    // Sets the idle state at the start: controls enabled and the progress bar hidden.
    setBusy(false);
}

ShredPage::~ShredPage() = default;

QString ShredPage::statusText() const { return status_->text(); }

// Reads the stored paths, not the display text, which may carry counts.
QStringList ShredPage::items() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(kPathRole).toString();
    return out;
}

void ShredPage::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w : {static_cast<QWidget*>(drop_), static_cast<QWidget*>(addFiles_),
                       static_cast<QWidget*>(addFolder_), static_cast<QWidget*>(remove_)})
        w->setEnabled(!busy);
    shredButton_->setEnabled(!busy);
    progress_->setVisible(busy);
}

void ShredPage::showMessage(const QString& text, bool failure) {
    setFailureLook(status_, failure);
    status_->setText(text);
}

void ShredPage::addItems(const QStringList& paths) {
    if (busy_) return;
    QStringList have = items();
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith('/')) path.chop(1);
        // have grows as paths are added, so a duplicate is skipped both against the list and
        // within this same call.
        if (path.isEmpty() || have.contains(path)) continue;
        have << path;
        auto* item = new QListWidgetItem(path);
        item->setData(kPathRole, path);
        item->setToolTip(path);
        list_->addItem(item);
        // A walk of a folder, so not on the interface thread.
        runInBackground<app::ShredMeasure>(
            this, [p = path.toStdString()] { return app::measureShred(p); },
            [this, path](const app::ShredMeasure& m) {
                // The row is found again by path when the result arrives. If it was removed in the
                // meantime, nothing is updated.
                for (int i = 0; i < list_->count(); ++i) {
                    QListWidgetItem* it = list_->item(i);
                    if (it->data(kPathRole).toString() != path) continue;
                    it->setText(itemText(path, m));
                    it->setData(kFilesRole, QVariant::fromValue<qint64>(m.count()));
                }
            });
    }
    // Clears any earlier status whenever paths arrive, even if every one was a duplicate.
    if (!paths.isEmpty()) showMessage({}, false);
}

void ShredPage::removeSelected() {
    if (busy_) return;
    qDeleteAll(list_->selectedItems());
}

void ShredPage::shred() {
    if (busy_) return;
    if (ShredController::isShredding()) {
        showMessage(localizedText(ShredController::kShredding), false);
        return;
    }
    QStringList paths = items();
    if (paths.isEmpty()) {
        showMessage(localizedText(ShredController::kChooseFirst), false);
        return;
    }
    QStringList lines;
    int64_t total = 0;
    bool counted = true;
    // counted stays true only if every row has a measured count; total adds them up.
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* it = list_->item(i);
        lines << it->text();
        QVariant files = it->data(kFilesRole);
        counted = counted && files.isValid();
        total += files.toLongLong();
    }
    // One question names everything the run will destroy.
    if (!confirm_ || !confirm_(localizedText(ShredController::kConfirm), lines)) {
        showMessage(tr("Nothing was shredded."), false);
        return;
    }
    // A snapshot of the list; each path leaves the queue only after it succeeds.
    queue_ = paths;
    shredded_ = 0;
    // Clears the helper notice left from an earlier run.
    notice_->clear();
    // With every count known, the range is 0..total, and at least 1 so it is never 0..0; counts of
    // 3 and 5 give 0..8. With any count unknown, the range is 0..0, which QProgressBar shows as a
    // busy indicator.
    progress_->setRange(0, counted ? static_cast<int>(std::max<int64_t>(total, 1)) : 0);
    progress_->setValue(0);
    setBusy(true);
    shredNext();
}

void ShredPage::shredNext() {
    // An empty queue means every path succeeded: the controller is dropped and the count of items
    // is reported.
    if (queue_.isEmpty()) {
        controller_.reset();
        setBusy(false);
        showMessage(localizedText(ShredController::kSuccess) + ": " +
                        tr("%n items overwritten and removed.", nullptr, shredded_),
                    false);
        emit shredFinished(true);
        return;
    }
    const QString path = queue_.front();
    // Callbacks may arrive after the page is gone; each one checks self first.
    QPointer<ShredPage> self(this);
    // Clearing the queue stops the run; no later path is started.
    auto stopWith = [self, path](const QString& why) {
        if (!self) return;
        self->queue_.clear();
        self->setBusy(false);
        self->showMessage(why, true);
        emit self->shredFinished(false);
    };
    // A path deleted since it was listed stops the whole run.
    auto values = platform::resourceValues(path.toStdString());
    if (!values) {
        stopWith(tr("%1: no such file or folder; nothing more was shredded.").arg(path));
        return;
    }
    ShredController::View view;
    // Holds the last failure message the controller showed, so the final status can repeat it.
    auto failure = std::make_shared<QString>();
    view.show = [self, failure](const std::string& message, bool failed) {
        if (!self) return;
        if (failed) *failure = localizedText(message);
        self->showMessage(localizedText(message), failed);
        // A failure of the helper itself says what to do about it.
        if (failed && app::adviceForHelperFailure(message).offerInstall)
            self->notice_->showFailure(message);
    };
    // The person confirmed the whole list at once.
    view.confirm = [](const std::string&) { return true; };
    // What the run meant to overwrite (the walk's count, known before the helper answers) and
    // what it reported done: a refusal before any answer still says "0 of 1 file".
    auto planned = std::make_shared<int64_t>(0);
    // Counts processed callbacks. The bar moves one step per file, is capped at its maximum and
    // moves only when the range is known (maximum above 0).
    auto overwritten = std::make_shared<int64_t>(0);
    view.processed = [self, overwritten](const std::string&, int64_t) {
        ++*overwritten;
        if (self && self->progress_->maximum() > 0)
            self->progress_->setValue(
                std::min(self->progress_->value() + 1, self->progress_->maximum()));
    };
    view.finished = [self, path, failure, stopWith, planned, overwritten](
                        bool ok, const platform::PlistValue::Dict& folders) {
        if (!self) return;
        // done is the larger of the processed callbacks and the folders whose array ends in
        // integer 1; total is the largest of planned, the number of folders and done. With planned
        // 4, two callbacks and one folder ending in 1, the message reads "2 of 4 files".
        if (!ok) {
            int64_t done = *overwritten;
            int64_t answered = 0;
            for (const auto& [_, v] : folders) {
                const auto* arr = v.asArray();
                if (arr && !arr->empty() && arr->back().asInteger().value_or(0) == 1) ++answered;
            }
            done = std::max(done, answered);
            int64_t total =
                std::max<int64_t>({*planned, static_cast<int64_t>(folders.size()), done});
            stopWith(
                tr("%1: %2 of %n files were overwritten; %3 is left in place.", nullptr,
                   static_cast<int>(total))
                    .arg(failure->isEmpty() ? localizedText(ShredController::kFailed) : *failure)
                    .arg(done)
                    .arg(path));
            return;
        }
        // On success the path's row is removed, the count of items goes up and the queue advances.
        for (int i = 0; i < self->list_->count(); ++i)
            if (self->list_->item(i)->data(kPathRole).toString() == path) {
                delete self->list_->takeItem(i);
                break;
            }
        ++self->shredded_;
        self->queue_.removeFirst();
        // Later: this runs inside the controller being replaced.
        QTimer::singleShot(0, self, [self] {
            if (self) self->shredNext();
        });
    };
    // A large folder's walk runs off the interface thread; the controller gets its result.
    auto url = platform::FileURL::fromPath(path.toStdString(), values->isDirectory);
    runInBackground<ShredController::Measured>(
        this, [url] { return ShredController::measure(url); },
        [self, url, view, path, failure, stopWith, planned](ShredController::Measured m) {
            if (!self) return;
            *planned = static_cast<int64_t>(m.folders.size());
            // Each path gets a fresh controller, kept in controller_ until the next path replaces
            // it or the run ends.
            self->controller_ = std::make_shared<ShredController>(view);
            self->controller_->choose(url, m.size);
            // A false result means the shred did not start. The message uses the failure shown by
            // the view if there was one, otherwise a plain "not shredded".
            if (!self->controller_->shred(std::move(m.folders)))
                stopWith(failure->isEmpty() ? tr("%1 was not shredded.").arg(path)
                                            : QString("%1: %2").arg(path, *failure));
        });
}

}  // namespace clarimond::desktop
