/*
 * Runs a junk scan for the feature chosen in the combo box, then cleans the ticked results.
 * startScan and cleanTicked each hand a RunObserver to a started run and keep its handle in run_,
 * whose presence is what busy() reports. The observers' done callbacks fill the result model and
 * call setIdle, which drops the handle. Confirmation and the final report go through the
 * replaceable confirm_ and report_ callbacks, and alive_ makes callbacks that arrive after
 * destruction do nothing.
 */
#include "JunkPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "Format.h"
#include "ResultTreeModel.h"
#include "app/JunkScan.h"
#include "model/Modules.h"
#include "scan/JunkScanners.h"

namespace clarimond::desktop {

namespace {

// Builds the confirmation text: one line per category that has items, giving title, count and
// humanBytes size, plus how many go through the privileged helper when that count is nonzero. With
// fileByFile, a blank line follows and then every plan entry as size, a tab and its path.
QString planText(const CleanPlan& plan, bool fileByFile) {
    QStringList lines;
    for (const auto& c : plan.categories) {
        if (c.count == 0) continue;
        QString line = QString("%1: %2 items, %3")
                           .arg(QString::fromStdString(c.title))
                           .arg(c.count)
                           .arg(humanBytes(c.bytes));
        if (c.viaHelper) line += QString(" (%1 through the privileged helper)").arg(c.viaHelper);
        lines << line;
    }
    if (fileByFile) {
        lines << QString();
        for (const auto& e : plan.entries)
            lines << QString("%1\t%2").arg(humanBytes(e.size), QString::fromStdString(e.path));
    }
    return lines.join('\n');
}

}  // namespace

JunkPage::JunkPage(QWidget* parent) : QWidget(parent) {
    features_ = new QComboBox;
    const auto& catalog = Modules::shared();
    // With no cleaning module the combo stays empty and setIdle keeps Scan disabled. Each entry
    // carries its finder as a qlonglong, read back in startScan.
    if (ModuleInfoPtr module = cleaningModule(catalog.modules))
        for (const auto& f : app::junkFeatures(*module))
            features_->addItem(QString::fromStdString(f->title),
                               QVariant::fromValue<qlonglong>(f->finder));
    scanButton_ = new QPushButton(tr("Scan"));
    cancelButton_ = new QPushButton(tr("Cancel"));
    cleanButton_ = new QPushButton(tr("Clean"));
    progress_ = new QProgressBar;
    // The bar counts thousandths, so a fraction of 0.4235 shows as 423.
    progress_->setRange(0, 1000);
    phase_ = new QLabel;
    summary_ = new QLabel;
    model_ = new ResultTreeModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // The proxy sorts by the model's SortRole rather than by the displayed text.
    proxy_->setSortRole(ResultTreeModel::SortRole);
    view_ = new QTreeView;
    view_->setModel(proxy_);
    view_->setSortingEnabled(true);
    view_->setUniformRowHeights(true);  // keeps very large trees fast to lay out
    view_->header()->setSectionResizeMode(ResultTreeModel::Name, QHeaderView::Interactive);
    view_->setColumnWidth(ResultTreeModel::Name, 320);
    view_->setColumnWidth(ResultTreeModel::Size, 100);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Feature:")));
    top->addWidget(features_, 1);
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

    connect(scanButton_, &QPushButton::clicked, this, &JunkPage::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &JunkPage::cancel);
    connect(cleanButton_, &QPushButton::clicked, this, &JunkPage::cleanTicked);
    // Ticking or unticking in the tree refreshes the summary and whether Clean is enabled.
    connect(model_, &ResultTreeModel::selectionChanged, this, &JunkPage::updateSummary);

    // The default confirmer puts the categories in the informative text and adds the file list as
    // detailed text; only Yes returns true.
    confirm_ = [this](const CleanPlan& plan) {
        QMessageBox box(
            QMessageBox::Warning, tr("Clean"),
            tr("Permanently remove %1 items (%2)?").arg(plan.count()).arg(humanBytes(plan.bytes())),
            QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(planText(plan, false));
        box.setDetailedText(planText(plan, true));
        return box.exec() == QMessageBox::Yes;
    };
    // Items left behind are counted in the informative text and listed with their reasons in the
    // detailed text.
    report_ = [this](const platform::Completion<CleanReport>& c) {
        QString text = tr("Removed %1 items, freed %2.")
                           .arg(c.results.removed)
                           .arg(humanBytes(c.results.freed));
        QMessageBox box(QMessageBox::Information, tr("Clean"), text, QMessageBox::Ok, this);
        if (!c.results.leftBehind.empty()) {
            QStringList left;
            for (const auto& l : c.results.leftBehind)
                left << QString("%1  (%2)")
                            .arg(QString::fromStdString(l.path), QString::fromStdString(l.reason));
            box.setInformativeText(tr("%1 items were left behind.").arg(left.size()));
            box.setDetailedText(left.join('\n'));
        }
        box.exec();
    };
    setIdle();
}

JunkPage::~JunkPage() {
    *alive_ = false;
    // Cancels a run still going; its callbacks then return early because alive_ is false.
    if (run_) run_->cancel();
}

void JunkPage::setBusy(const QString& phase) {
    scanButton_->setEnabled(false);
    cleanButton_->setEnabled(false);
    features_->setEnabled(false);
    cancelButton_->setEnabled(true);
    progress_->setValue(0);
    phase_->setText(phase);
}

void JunkPage::setIdle() {
    // Dropping the handle must come before updateSummary, which enables Clean only when busy() is
    // false.
    run_.reset();
    scanButton_->setEnabled(features_->count() > 0);
    features_->setEnabled(true);
    cancelButton_->setEnabled(false);
    updateSummary();
}

QString JunkPage::summaryText() const { return summary_->text(); }

void JunkPage::updateSummary() {
    const auto& feature = model_->feature();
    if (!feature) {
        summary_->setText(tr("Scan to see what can be cleaned."));
        cleanButton_->setEnabled(false);
        return;
    }
    CleanPlan plan = CleanPlan::fromTicked(feature->categoryInfo, 0);
    summary_->setText(tr("%1 items ticked, %2").arg(plan.count()).arg(humanBytes(plan.bytes())));
    cleanButton_->setEnabled(!busy() && !plan.empty());
}

void JunkPage::startScan() {
    // A click while a run exists, or with an empty feature list, does nothing.
    if (busy() || features_->count() == 0) return;
    int64_t finder = features_->currentData().toLongLong();
    setBusy(tr("Scanning"));
    // Old results are cleared so the tree doesn't show them during the new scan.
    model_->setFeature(nullptr);
    auto alive = alive_;
    platform::RunObserver<JunkScanResult> obs;
    obs.progress = [this, alive](const platform::Progress& p) {
        if (!*alive) return;
        // A negative fraction leaves the bar where it is, while the phase line still updates.
        if (p.fraction >= 0) progress_->setValue(static_cast<int>(p.fraction * 1000));
        phase_->setText(QString("%1: %2 items, %3  %4")
                            .arg(QString::fromStdString(p.phase))
                            .arg(p.items)
                            .arg(humanBytes(p.bytes))
                            .arg(QString::fromStdString(p.path)));
    };
    obs.done = [this, alive](platform::Completion<JunkScanResult> c) {
        if (!*alive) return;
        scanned_ = c;
        progress_->setValue(1000);
        // An error message takes precedence; otherwise the total is shown, labelled as partial
        // when the scan was stopped.
        if (!c.error.empty())
            phase_->setText(QString::fromStdString(c.error));
        else
            phase_->setText(c.stopped ? tr("Stopped: %1 found").arg(humanBytes(c.results.total))
                                      : tr("%1 can be cleaned").arg(humanBytes(c.results.total)));
        model_->setFeature(c.results.feature);
        // Largest entries first after each scan.
        view_->sortByColumn(ResultTreeModel::Size, Qt::DescendingOrder);
        setIdle();
        emit scanFinished(c.stopped);
    };
    run_ = startJunkScan({Modules::shared().modules, finder}, std::move(obs));
}

void JunkPage::cancel() {
    if (run_) run_->cancel();
}

void JunkPage::cleanTicked() {
    // A copy of the model's feature, captured by done below so the categories left after the clean
    // are written back to it.
    const auto feature = model_->feature();
    if (busy() || !feature) return;
    CleanPlan plan = CleanPlan::fromTicked(feature->categoryInfo, 1);
    // An empty plan or a declined dialog returns before setBusy, so the page never looks busy for
    // nothing.
    if (plan.empty() || !confirm_(plan)) return;
    setBusy(tr("Removing"));
    auto alive = alive_;
    platform::RunObserver<CleanReport> obs;
    obs.progress = [this, alive](const platform::Progress& p) {
        if (!*alive) return;
        if (p.fraction >= 0) progress_->setValue(static_cast<int>(p.fraction * 1000));
        phase_->setText(tr("Removing %1").arg(QString::fromStdString(p.path)));
    };
    obs.done = [this, alive, feature](platform::Completion<CleanReport> c) {
        if (!*alive) return;
        // The clean's categories replace the old ones and the model is reset to them, so the tree
        // shows only what remains.
        feature->categoryInfo = c.results.categories;
        model_->setFeature(feature);
        progress_->setValue(1000);
        phase_->setText(tr("Freed %1").arg(humanBytes(c.results.freed)));
        // setIdle runs before the report so the page is already idle while that dialog is open;
        // report_ may be empty after setReporter.
        setIdle();
        if (report_) report_(c);
        emit cleanFinished();
    };
    run_ = startClean(std::move(plan), feature->categoryInfo, std::move(obs));
}

}  // namespace clarimond::desktop
