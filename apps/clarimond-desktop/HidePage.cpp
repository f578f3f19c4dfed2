/*
 * Screen for the hide store. The person unlocks the store with a passcode, or sets the first one;
 * after that they drop or pick files to hide or encrypt, list the protected records of both kinds
 * and restore selected ones. Every store operation goes through runLocked: it marks the page busy,
 * runs the work on a detached thread under the store's lock, and passes the resulting message back
 * on the interface thread, where an empty message means success. unlocked_ and busy_ gate each
 * slot and decide which controls setBusy enables.
 */
#include "HidePage.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "Format.h"
#include "app/FileTools.h"
#include "filetools/HideRecords.h"

namespace clarimond::desktop {

namespace {

using Kind = HideService::HideKind;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A loaded model of one kind, or the message why not.
std::unique_ptr<HideModel> openModel(Kind kind, QString* message) {
    auto opened = app::openHideModel(kind);
    // On failure the model is null, and the localized error message is written through message for
    // the caller to return.
    if (!opened.model) *message = localizedText(opened.error.message());
    return std::move(opened.model);
}

}  // namespace

DropArea::DropArea(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(90);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void DropArea::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void DropArea::dropEvent(QDropEvent* e) {
    QStringList paths;
    // Non-local URLs are ignored; if none is local, the drop is not accepted and no signal is
    // sent.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    if (!paths.isEmpty()) {
        e->acceptProposedAction();
        emit filesDropped(paths);
    }
}

HidePage::HidePage(QWidget* parent) : QWidget(parent) {
    status_ = new QLabel;
    status_->setWordWrap(true);
    unlockButton_ = new QPushButton(tr("Unlock…"));
    restoreButton_ = new QPushButton(tr("Restore"));
    kind_ = new QComboBox;
    kind_->addItem(tr("Hide: move out of sight, encrypted"));
    kind_->addItem(tr("Encrypt: leave in place, unreadable"));
    drop_ = new DropArea(tr("Drop files here to protect them"));
    auto* add = new QPushButton(tr("Add files…"));
    list_ = new QTreeWidget;
    list_->setHeaderLabels({tr("ID"), tr("Kind"), tr("Type"), tr("Label"), tr("Original place")});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);

    auto* top = new QHBoxLayout;
    top->addWidget(status_, 1);
    top->addWidget(unlockButton_);
    auto* how = new QHBoxLayout;
    how->addWidget(kind_, 1);
    how->addWidget(add);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(restoreButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(how);
    layout->addWidget(drop_);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(unlockButton_, &QPushButton::clicked, this, &HidePage::unlock);
    connect(restoreButton_, &QPushButton::clicked, this, &HidePage::restoreSelected);
    connect(drop_, &DropArea::filesDropped, this, &HidePage::protectFiles);
    connect(add, &QPushButton::clicked, this, [this] {
        QStringList files = QFileDialog::getOpenFileNames(this, tr("Protect files"));
        if (!files.isEmpty()) protectFiles(files);
    });
    // A cancelled dialog gives nullopt, which callers treat as doing nothing; OK with an empty
    // field gives an empty string, which callers reject with a status message.
    ask_ = [this](const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        QString text = QInputDialog::getText(this, tr("Hide store"), prompt, QLineEdit::Password,
                                             QString(), &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    setBusy(false);
}

// Continuations already queued by runLocked check this flag and return instead of touching the
// destroyed page.
HidePage::~HidePage() { *alive_ = false; }

void HidePage::setBusy(bool busy) {
    busy_ = busy;
    // Unlock is offered only while the store is locked; restore, the kind choice and the drop area
    // only once it is unlocked; none of them while an operation runs.
    unlockButton_->setEnabled(!busy && !unlocked_);
    restoreButton_->setEnabled(!busy && unlocked_);
    kind_->setEnabled(!busy && unlocked_);
    drop_->setEnabled(!busy && unlocked_);
    if (!unlocked_ && !busy) {
        // This model is used only to ask storeExists, which chooses between the locked wording and
        // the set-a-passcode wording.
        bool exists = HideModel(Kind::hide, "", HideLocations::standard()).storeExists();
        status_->setText(exists ? tr("The hide store is locked. Unlock it with its passcode.")
                                : tr("No passcode is set yet. Set one to start using the store."));
        unlockButton_->setText(exists ? tr("Unlock…") : tr("Set passcode…"));
    }
}

void HidePage::runLocked(std::function<QString()> work, std::function<void(const QString&)> then) {
    setBusy(true);
    // The detached thread captures the alive flag and a QPointer, never a bare this, because it
    // may finish after the page is gone.
    auto alive = alive_;
    QPointer<HidePage> self(this);
    std::thread([work = std::move(work), then = std::move(then), alive, self] {
        platform::Error busy;
        QString message;
        auto lock = HideModel::lockStore(HideLocations::standard(), HideModel::kLockWait, &busy);
        // When lock evaluates false, the store's lock was not obtained within kLockWait; the work
        // is skipped and the lock error's message is returned instead.
        message = lock ? work() : localizedText(busy.message());
        // A queued call on qApp runs the continuation on the interface thread, where widgets may
        // be touched.
        QMetaObject::invokeMethod(
            qApp,
            [then, message, alive, self] {
                if (!*alive || !self) return;
                // Busy is cleared before then runs, so a continuation can start the next
                // operation, such as refresh, at once.
                self->setBusy(false);
                then(message);
                emit self->operationFinished();
            },
            Qt::QueuedConnection);
    }).detach();
}

void HidePage::unlock() {
    if (busy_ || unlocked_) return;
    bool exists = HideModel(Kind::hide, "", HideLocations::standard()).storeExists();
    // With no store yet, the new passcode is asked twice, the first prompt headed by the
    // lost-passcode warning. Cancelling either prompt returns silently; an empty or mismatched
    // entry only sets a status message.
    if (!exists) {
        auto first =
            ask_(localizedText(HidePasscode::kLostPasscodeWarning) + "\n\n" + tr("New passcode:"));
        if (!first) return;
        if (first->isEmpty()) {
            status_->setText(localizedText("Please Enter Password"));
            return;
        }
        auto second = ask_(tr("Passcode again:"));
        if (!second) return;
        if (*second != *first) {
            status_->setText(localizedText(HidePasscode::kPasscodesDifferMessage));
            return;
        }
        std::string passcode = first->toStdString();
        runLocked(
            [passcode] {
                // The passcode is set before the store is created with it; a create error keeps
                // the page locked and shows the error's message.
                HidePasscode::set(passcode);
                HideModel m(Kind::hide, passcode, HideLocations::standard());
                platform::Error e = m.create();
                return e ? localizedText(e.message()) : QString();
            },
            [this](const QString& message) {
                unlocked_ = message.isEmpty();
                if (!unlocked_) status_->setText(message);
                setBusy(false);
                refresh();
            });
        return;
    }
    auto passcode = ask_(tr("Passcode:"));
    if (!passcode) return;
    if (passcode->isEmpty()) {
        status_->setText(localizedText("Please Enter Password"));
        return;
    }
    std::string p = passcode->toStdString();
    runLocked(
        [p]() -> QString {
            // A passcode that does not open the store returns a message and is never set.
            if (!HideModel::checkPasscode(HideLocations::standard(), p))
                return tr("Wrong passcode: the store does not open with it. Nothing was opened.");
            HidePasscode::set(p);
            return {};
        },
        [this](const QString& message) {
            unlocked_ = message.isEmpty();
            if (!unlocked_) {
                setBusy(false);
                status_->setText(message);
                return;
            }
            setBusy(false);
            refresh();
        });
}

void HidePage::refresh() {
    if (!unlocked_ || busy_) return;
    // The worker fills rows and the continuation reads it only after the work has returned, so the
    // two never use it at once.
    auto rows = std::make_shared<std::vector<QStringList>>();
    runLocked(
        [rows]() -> QString {
            // Both kinds go into one list; if the second kind fails to open, the first kind's rows
            // are still shown and the error replaces the count.
            for (Kind kind : {Kind::hide, Kind::encrypt}) {
                QString message;
                auto m = openModel(kind, &message);
                if (!m) return message;
                for (const auto& info : m->infos)
                    rows->push_back({qs(hide::recordID(kind, info->finderInDB)),
                                     qs(HideService::rawValue(kind)),
                                     qs(HideService::rawValue(info->type)), qs(info->label),
                                     qs(info->originalPath.path())});
            }
            return {};
        },
        [this, rows](const QString& message) {
            list_->clear();
            for (const auto& r : *rows) list_->addTopLevelItem(new QTreeWidgetItem(r));
            list_->resizeColumnToContents(0);
            status_->setText(
                message.isEmpty()
                    ? tr("%1 files are protected. Drop files below to add more.").arg(rows->size())
                    : message);
        });
}

void HidePage::protectFiles(const QStringList& paths) {
    if (!unlocked_ || busy_ || paths.isEmpty()) return;
    Kind kind = kind_->currentIndex() == 1 ? Kind::encrypt : Kind::hide;
    std::vector<std::string> files;
    for (const auto& p : paths) files.push_back(p.toStdString());
    runLocked(
        [kind, files]() -> QString {
            QString message;
            auto m = openModel(kind, &message);
            if (!m) return message;
            QStringList failures;
            // Each file is tried even after one fails. Failures collect as "path: message", one
            // per line, so an empty result means every file was protected.
            for (const auto& f : files)
                if (platform::Error e = m->protect(platform::FileURL::fromPath(f), ""))
                    failures << qs(f) + ": " + localizedText(e.message());
            return failures.join('\n');
        },
        [this](const QString& message) {
            refresh();
            if (!message.isEmpty()) status_->setText("Fail: " + message);
        });
}

void HidePage::restoreSelected() {
    if (!unlocked_ || busy_) return;
    std::vector<std::pair<Kind, int64_t>> wanted;
    for (auto* item : list_->selectedItems())
        if (auto id = hide::parseRecordID(item->text(0).toStdString())) wanted.push_back(*id);
    if (wanted.empty()) return;
    runLocked(
        [wanted]() -> QString {
            QStringList failures;
            for (Kind kind : {Kind::hide, Kind::encrypt}) {
                QString message;
                auto m = openModel(kind, &message);
                if (!m) return message;
                std::vector<HideInfoPtr> chosen;
                // Each record is matched against the wanted (kind, id) pairs, so it is restored
                // only through the model of its own kind. Failures from both kinds are gathered,
                // one per line; a model that will not open stops the work with its message.
                for (const auto& info : m->infos)
                    for (const auto& [k, id] : wanted)
                        if (k == kind && id == info->finderInDB) chosen.push_back(info);
                for (const auto& info : chosen)
                    if (platform::Error e = m->restore(info))
                        failures << qs(HideService::rawValue(kind)) + " Fail! " +
                                        qs(info->originalPath.path()) + ": " +
                                        localizedText(e.message());
            }
            return failures.join('\n');
        },
        [this](const QString& message) {
            refresh();
            if (!message.isEmpty()) status_->setText(message);
        });
}

}  // namespace clarimond::desktop
