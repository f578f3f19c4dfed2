#include "ResultPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "Confirm.h"
#include "Format.h"
#include "ResultTreeModel.h"

namespace clarimond::desktop {

ResultPage::ResultPage(ResultEngine engine, QWidget* parent)
    : QWidget(parent), engine_(std::move(engine)) {
    scanButton_ = new QPushButton(tr("Scan"));
    cancelButton_ = new QPushButton(tr("Cancel"));
    cleanButton_ = new QPushButton(tr("Clean"));
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    phase_ = new QLabel;
    phase_->setMinimumWidth(100);
    summary_ = new QLabel;
    model_ = new ResultTreeModel(this);
    model_->setHiddenTitles(engine_.hidden);
    model_->setSharedRecords(engine_.sharedRecords);
    model_->setTickedOnlyByName(engine_.namedOnly);
    model_->setThumbnailSize(engine_.thumbnailSize);
    view_ = new QTreeView;
    view_->setModel(model_);
    if (engine_.thumbnailSize > 0)
        view_->setIconSize(QSize(engine_.thumbnailSize, engine_.thumbnailSize));
    view_->setSortingEnabled(true);
    // Largest first until the person picks another column; a new scan keeps the choice.
    view_->sortByColumn(ResultTreeModel::Size, Qt::DescendingOrder);
    // Keeps very large trees fast to lay out; a thumbnail row is taller than a category's.
    view_->setUniformRowHeights(engine_.thumbnailSize == 0);
    view_->header()->setSectionResizeMode(ResultTreeModel::Name, QHeaderView::Interactive);
    view_->setColumnWidth(ResultTreeModel::Name, 320);
    view_->setColumnWidth(ResultTreeModel::Size, 100);

    auto* top = new QHBoxLayout;
    if (!engine_.choices.isEmpty()) {
        choices_ = new QComboBox;
        choices_->addItems(engine_.choices);
        top->addWidget(new QLabel(engine_.choiceLabel));
        top->addWidget(choices_, 1);
    } else {
        top->addStretch(1);
    }
    top->addWidget(scanButton_);
    auto* bar = new QHBoxLayout;
    bar->addWidget(progress_, 2);
    bar->addWidget(phase_, 3);
    bar->addWidget(cancelButton_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary_, 1);
    bottom->addWidget(cleanButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);

    connect(scanButton_, &QPushButton::clicked, this, &ResultPage::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ResultPage::cancel);
    connect(cleanButton_, &QPushButton::clicked, this, &ResultPage::cleanTicked);
    connect(model_, &ResultTreeModel::selectionChanged, this, &ResultPage::updateSummary);

    confirm_ = [this](const PlanSummary& plan) {
        DestructiveQuestion q;
        q.title = tr("Clean");
        q.text =
            tr("Permanently remove %1 items (%2)?").arg(plan.count).arg(humanBytes(plan.bytes));
        q.informative = plan.perCategory;
        q.detailed = plan.fileByFile;
        q.refuse = QMessageBox::No;
        return confirmDestructive(q, this);
    };
    report_ = [this](const CleanOutcome& c) {
        QString text =
            c.error.isEmpty()
                ? tr("Removed %1 items, freed %2.").arg(c.removed).arg(humanBytes(c.freed))
                : c.error;
        QMessageBox box(QMessageBox::Information, tr("Clean"), text, QMessageBox::Ok, this);
        if (!c.leftBehind.isEmpty()) {
            box.setInformativeText(tr("%1 items were left behind.").arg(c.leftBehind.size()));
            box.setDetailedText(c.leftBehind.join('\n'));
        }
        box.exec();
    };
    setIdle();
}

ResultPage::~ResultPage() {
    *alive_ = false;
    if (run_) run_->cancel();
}

void ResultPage::setBusy(const QString& phase) {
    scanButton_->setEnabled(false);
    cleanButton_->setEnabled(false);
    if (choices_) choices_->setEnabled(false);
    cancelButton_->setEnabled(true);
    progress_->setValue(0);
    phase_->setText(phase);
}

void ResultPage::setIdle() {
    run_.reset();
    scanButton_->setEnabled(static_cast<bool>(engine_.scan));
    if (choices_) choices_->setEnabled(true);
    cancelButton_->setEnabled(false);
    updateSummary();
}

QString ResultPage::summaryText() const { return summary_->text(); }

void ResultPage::updateSummary() {
    const auto& feature = model_->feature();
    if (!feature) {
        summary_->setText(engine_.idleText);
        cleanButton_->setEnabled(false);
        return;
    }
    PlanSummary plan = engine_.plan(*feature, false);
    summary_->setText(tr("%1 items ticked, %2").arg(plan.count).arg(humanBytes(plan.bytes)));
    cleanButton_->setEnabled(!busy() && plan.count > 0 && static_cast<bool>(engine_.clean));
}

void ResultPage::showProgress(const platform::Progress& p) {
    if (p.fraction >= 0) progress_->setValue(static_cast<int>(p.fraction * 1000));
    QString text = QString::fromStdString(p.phase);
    if (p.items) text += tr(": %1 items").arg(p.items);
    if (p.bytes) text += ", " + humanBytes(p.bytes);
    if (!p.path.empty()) text += "  " + QString::fromStdString(p.path);
    phase_->setText(text);
}

void ResultPage::startScan() {
    if (busy() || !engine_.scan) return;
    int choice = choices_ ? choices_->currentIndex() : 0;
    setBusy(tr("Scanning"));
    model_->setFeature(nullptr);
    auto alive = alive_;
    auto progress = [this, alive](const platform::Progress& p) {
        if (*alive) showProgress(p);
    };
    auto done = [this, alive](ScanOutcome c) {
        if (!*alive) return;
        progress_->setValue(1000);
        if (!c.error.isEmpty())
            phase_->setText(c.error);
        else
            phase_->setText(c.stopped ? tr("Stopped: %1 found").arg(humanBytes(c.total))
                                      : tr("%1 found").arg(humanBytes(c.total)));
        if (!c.notices.isEmpty()) phase_->setToolTip(c.notices.join('\n'));
        model_->setFeature(c.feature);
        // The first category opens (or the one asked for), so a person sees the entries at once.
        QModelIndex open = c.focus >= 0 ? model_->categoryIndex(c.focus) : model_->index(0, 0);
        if (open.isValid()) {
            view_->expand(open);
            view_->setCurrentIndex(open);
            view_->scrollTo(open, QAbstractItemView::PositionAtTop);
        }
        bool stopped = c.stopped;
        scanned_ = std::move(c);
        setIdle();
        emit scanFinished(stopped);
    };
    run_ = engine_.scan(choice, progress, done);
    if (!run_ && !scanned_) setIdle();
}

void ResultPage::cancel() {
    if (run_) run_->cancel();
}

void ResultPage::cleanTicked() {
    const auto feature = model_->feature();
    if (busy() || !feature || !engine_.clean) return;
    PlanSummary plan = engine_.plan(*feature, true);
    if (!plan.refusal.isEmpty()) {
        CleanOutcome refused;
        refused.error = plan.refusal;
        if (report_) report_(refused);
        return;
    }
    if (plan.count == 0 || !confirm_(plan)) return;
    setBusy(tr("Removing"));
    auto alive = alive_;
    auto progress = [this, alive](const platform::Progress& p) {
        if (*alive) showProgress(p);
    };
    auto done = [this, alive, feature](CleanOutcome c) {
        if (!*alive) return;
        model_->setFeature(feature);  // the records were compacted
        progress_->setValue(1000);
        phase_->setText(c.error.isEmpty() ? tr("Freed %1").arg(humanBytes(c.freed)) : c.error);
        setIdle();
        if (report_) report_(c);
        emit cleanFinished();
    };
    run_ = engine_.clean(feature, progress, done);
}

}  // namespace clarimond::desktop
