/*
 * Sends dropped or chosen paths either to extraction of a RAR archive or to packing into a new
 * one, runs each job through DecompressionService, and shows its progress and outcome in the
 * status label. run_ holds the current job's handle: busy() is true while it is set, and
 * setBusy(false) clears it. Callbacks capture the shared alive_ flag, which the destructor clears,
 * so a job ending after the page is gone touches no widget. A started extraction or packing ends
 * by emitting finished(ok).
 */
#include "ArchivesPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Format.h"
#include "HidePage.h"
#include "filetools/DecompressionService.h"
#include "platform/formats/rar/URKArchive.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::desktop {

ArchivesPage::ArchivesPage(QWidget* parent) : QWidget(parent) {
    drop_ =
        new DropArea(tr("Drop a RAR archive here to extract it,\nor files and folders to "
                        "put them into a new RAR archive"));
    drop_->setMinimumHeight(140);
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(tr("Password for a new archive (optional)"));
    auto* open = new QPushButton(tr("Extract…"));
    auto* pack = new QPushButton(tr("Compress…"));
    progress_ = new QProgressBar;
    // A range of 0 to 1000 maps a fraction of 0.25 to 250.
    progress_->setRange(0, 1000);
    cancel_ = new QPushButton(tr("Cancel"));
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(password_, 1);
    buttons->addWidget(open);
    buttons->addWidget(pack);
    auto* bar = new QHBoxLayout;
    bar->addWidget(progress_, 1);
    bar->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(drop_);
    layout->addLayout(buttons);
    layout->addLayout(bar);
    layout->addWidget(status_);
    layout->addStretch(1);

    connect(drop_, &DropArea::filesDropped, this, &ArchivesPage::take);
    connect(cancel_, &QPushButton::clicked, this, &ArchivesPage::cancel);
    connect(open, &QPushButton::clicked, this, [this] {
        QString f = QFileDialog::getOpenFileName(this, tr("Extract"), {}, "RAR (*.rar *.RAR)");
        if (!f.isEmpty()) extract(f);
    });
    connect(pack, &QPushButton::clicked, this, [this] {
        QStringList f = QFileDialog::getOpenFileNames(this, tr("Compress"));
        if (!f.isEmpty()) create(f);
    });
    // The default asker. setAsker can replace it, so no dialog has to appear.
    ask_ = [this](const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        QString text = QInputDialog::getText(this, tr("Archives"), prompt, QLineEdit::Password,
                                             QString(), &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    // Starts idle, with Cancel disabled and no job handle.
    setBusy(false);
}

ArchivesPage::~ArchivesPage() {
    *alive_ = false;
    if (run_) run_->cancel();
}

QString ArchivesPage::statusText() const { return status_->text(); }

void ArchivesPage::setBusy(bool busy) {
    // Dropping the handle is what makes busy() false again.
    if (!busy) run_.reset();
    drop_->setEnabled(!busy);
    password_->setEnabled(!busy);
    cancel_->setEnabled(busy);
    if (busy) progress_->setValue(0);
}

void ArchivesPage::take(const QStringList& paths) {
    if (busy() || paths.isEmpty()) return;
    // Only a single extractable path is extracted. Several paths are always packed, archives among
    // them.
    if (paths.size() == 1 && DecompressionService::isExtractable(paths.front().toStdString()))
        extract(paths.front());
    else
        create(paths);
}

void ArchivesPage::extract(const QString& archive) {
    if (busy()) return;
    std::string path = archive.toStdString();
    if (!DecompressionService::isExtractable(path)) {
        status_->setText(tr("%1: not a RAR archive (the name must end in .rar)").arg(archive));
        return;
    }
    platform::URKError error;
    // The archive is opened here only to learn whether it needs a password before the job starts.
    auto opened = platform::URKArchive::initWithPath(path, &error);
    if (!opened) {
        status_->setText(archive + ": " + QString::fromStdString(error.message));
        emit finished(false);
        return;
    }
    std::string password;
    if (opened->isPasswordProtected()) {
        auto answer = ask_(localizedText("Enter Password :"));
        // An empty answer counts as a cancel.
        if (!answer || answer->isEmpty()) {
            status_->setText(tr("No password given; nothing extracted."));
            emit finished(false);
            return;
        }
        password = answer->toStdString();
    }
    auto chosen = DecompressionService::destinationFor(path, "");
    if (!chosen) {
        status_->setText(archive + ": " + localizedText(DecompressionService::kNoFreeDestination));
        emit finished(false);
        return;
    }
    std::string destination = *chosen;
    setBusy(true);
    status_->setText(localizedText("Decompression Progress"));
    auto alive = alive_;
    platform::RunObserver<DecompressionService::ExtractResult> obs;
    // A negative fraction is skipped and leaves the bar where it was.
    obs.progress = [this, alive](const platform::Progress& p) {
        if (*alive && p.fraction >= 0) progress_->setValue(static_cast<int>(p.fraction * 1000));
    };
    obs.done = [this, alive, archive](platform::Completion<DecompressionService::ExtractResult> c) {
        if (!*alive) return;
        setBusy(false);
        bool ok = !c.stopped && c.error.empty();
        progress_->setValue(ok ? 1000 : 0);
        if (ok)
            status_->setText(tr("Extracted %1 to %2")
                                 .arg(archive, QString::fromStdString(c.results.destination)));
        else if (c.stopped)
            status_->setText(tr("Stopped; nothing was left behind."));
        else
            status_->setText(
                tr("Extraction failed: %1; nothing was left behind.").arg(localizedText(c.error)));
        emit finished(ok);
    };
    run_ = DecompressionService::startExtract(password, path, destination, std::move(obs));
}

void ArchivesPage::create(const QStringList& sources) {
    if (busy() || sources.isEmpty()) return;
    std::vector<std::string> paths;
    for (const auto& s : sources) {
        std::string p = s.toStdString();
        if (!platform::fileExists(p)) {
            status_->setText(tr("%1: no such file or folder").arg(s));
            emit finished(false);
            return;
        }
        paths.push_back(p);
    }
    // The new archive is named after the first source.
    std::string archive = DecompressionService::archivePathFor(paths.front());
    setBusy(true);
    // The bar runs as a busy indicator here, and the done callback restores the 0 to 1000 range.
    progress_->setRange(0, 0);  // the tool reports no fraction
    status_->setText(tr("Compressing into %1 …").arg(QString::fromStdString(archive)));
    auto alive = alive_;
    platform::RunObserver<std::string> obs;
    obs.done = [this, alive](platform::Completion<std::string> c) {
        if (!*alive) return;
        setBusy(false);
        progress_->setRange(0, 1000);
        bool ok = !c.stopped && c.error.empty();
        progress_->setValue(ok ? 1000 : 0);
        status_->setText(
            ok ? localizedText("Compress Successfully") + ": " + QString::fromStdString(c.results)
               : localizedText("Compress Failed") + ": " + QString::fromStdString(c.error));
        emit finished(ok);
    };
    // The field's text is read once, at start. An empty field passes an empty password.
    run_ = DecompressionService::startCreateRAR(password_->text().toStdString(), std::move(paths),
                                                archive, std::move(obs));
}

void ArchivesPage::cancel() {
    // This only asks the job to stop. The done callback then clears busy state and reports the
    // result.
    if (run_) run_->cancel();
}

}  // namespace clarimond::desktop
