#include "ResultPage.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "Confirm.h"
#include "Format.h"
#include "HelperNotice.h"
#include "ResultTreeModel.h"
#include "app/HelperAdvice.h"
#include "app/Quantities.h"
#include "app/Settings.h"

namespace clarimond::desktop {

namespace {
// A count of entries in the language's plural form: "1 item", "2 items", "5 объектов".
QString countedItems(int64_t n) {
    return QString::fromStdString(app::localizedCount("%n items", n));
}
}  // namespace

ResultPage::ResultPage(ResultEngine engine, QWidget* parent)
    : QWidget(parent), engine_(std::move(engine)) {
    scanButton_ = new QPushButton;
    cancelButton_ = new QPushButton;
    cleanButton_ = new QPushButton;
    previewButton_ = new QPushButton;
    previewButton_->setCheckable(true);
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    phase_ = new QLabel;
    phase_->setMinimumWidth(100);
    // The path at hand may be long: it is cut, never widening the window.
    phase_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary_ = new QLabel;
    // The idle explanations are sentences: they wrap rather than set the window's width.
    summary_->setWordWrap(true);
    model_ = new ResultTreeModel(this);
    model_->setHiddenTitles(engine_.hidden);
    model_->setSharedRecords(engine_.sharedRecords);
    model_->setTickedOnlyByName(engine_.namedOnly);
    model_->setThumbnailSize(engine_.thumbnailSize);
    model_->setExtraColumns(engine_.columns);
    model_->setCategoryTitle(engine_.categoryTitle, engine_.categoryPath);
    model_->setUnsized(engine_.unsized);
    model_->setRecordPlace(engine_.recordPlace);
    view_ = new QTreeView;
    view_->setModel(model_);
    // Long paths lose their middle, so the folder's start and the name both stay readable;
    // the tooltip has the whole path.
    view_->setTextElideMode(Qt::ElideMiddle);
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
    if (engine_.folder) {
        folderButton_ = new QPushButton;
        top->addWidget(folderButton_);
        chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, tr("Folder…")); };
        connect(folderButton_, &QPushButton::clicked, this, [this] {
            QString chosen = chooseFolder ? chooseFolder() : QString();
            if (chosen.isEmpty()) return;
            *engine_.folder = chosen;
            folderButton_->setToolTip(chosen);
            if (!busy()) updateSummary();
        });
    }
    top->addWidget(scanButton_);
    auto* bar = new QHBoxLayout;
    bar->addWidget(progress_, 2);
    bar->addWidget(phase_, 3);
    bar->addWidget(cancelButton_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary_, 1);
    bottom->addWidget(previewButton_);
    bottom->addWidget(cleanButton_);
    preview_ = new PreviewPane;
    preview_->hide();
    split_ = new QSplitter(Qt::Vertical);
    split_->addWidget(view_);
    split_->addWidget(preview_);
    split_->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bar);
    layout->addWidget(split_, 1);
    notice_ = new HelperNotice;
    layout->addWidget(notice_);
    layout->addLayout(bottom);
    // The preview follows the ticks a moment after the last click, not at each one.
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(150);
    connect(previewTimer_, &QTimer::timeout, this, &ResultPage::refreshPreview);
    connect(previewButton_, &QPushButton::toggled, this, &ResultPage::setPreviewShown);

    connect(scanButton_, &QPushButton::clicked, this, &ResultPage::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ResultPage::cancel);
    connect(cleanButton_, &QPushButton::clicked, this, &ResultPage::cleanTicked);
    connect(model_, &ResultTreeModel::selectionChanged, this, &ResultPage::updateSummary);
    connect(model_, &ResultTreeModel::selectionChanged, this, [this] {
        if (!preview_->isHidden()) previewTimer_->start();
    });

    // Keys for the page's three actions. They act only while this page is the one shown (Qt
    // ignores shortcuts of hidden widgets); a text box of the page keeps its own Delete and
    // Escape. Clean still asks first, with Cancel as the default answer.
    auto shortcut = [this](QKeySequence keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    for (QKeySequence keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)})
        shortcut(keys, &ResultPage::startScan);
    for (QKeySequence keys : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Return),
                              QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        shortcut(keys, &ResultPage::cleanTicked);
    shortcut(QKeySequence(Qt::Key_Escape), &ResultPage::cancel);
    // Tab goes through the page as it reads: the choice, Scan, Cancel, the tree, the preview's
    // filter and list, then Preview and Clean.
    QWidget* chain[] = {
        choices_,         scanButton_,    cancelButton_, view_, preview_->filterField(),
        preview_->view(), previewButton_, cleanButton_};
    QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        if (!w) continue;
        if (previous) setTabOrder(previous, w);
        previous = w;
    }

    confirm_ = [this](const PlanSummary& plan) {
        DestructiveQuestion q;
        q.title = tr("Clean");
        q.text =
            tr("Permanently remove %1 (%2)?").arg(countedItems(plan.count), humanBytes(plan.bytes));
        // Every entry is in the preview pane beside the tree; the question names the totals
        // and the categories.
        q.informative = plan.perCategory;
        q.refuse = QMessageBox::Cancel;
        return confirmDestructive(q, this);
    };
    report_ = [this](const CleanOutcome& c) {
        QString text =
            c.error.isEmpty()
                ? tr("Removed %1, freed %2.").arg(countedItems(c.removed), humanBytes(c.freed))
                : c.error;
        QMessageBox box(QMessageBox::Information, tr("Clean"), text, QMessageBox::Ok, this);
        if (!c.leftBehind.isEmpty()) {
            box.setInformativeText(tr("Left behind: %1.").arg(countedItems(c.leftBehind.size())));
            box.setDetailedText(c.leftBehind.join('\n'));
        }
        box.exec();
    };
    retranslate();
    setIdle();
}

void ResultPage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void ResultPage::retranslate() {
    scanButton_->setText(tr("Scan"));
    if (folderButton_) folderButton_->setText(tr("Folder…"));
    cancelButton_->setText(tr("Cancel"));
    cleanButton_->setText(tr("Clean"));
    previewButton_->setText(tr("Preview"));
    // The keys, in the form the desktop writes them ("F5", "Del", "Esc").
    scanButton_->setToolTip(QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
    cleanButton_->setToolTip(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText));
    cancelButton_->setToolTip(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText));
    previewButton_->setToolTip(tr("List every file and record the clean would remove"));
    model_->retranslate();
    fitColumns();  // the dates take the new language's style
    if (!busy()) updateSummary();
}

void ResultPage::setPreviewShown(bool shown) {
    if (!preview_->isHidden() == shown) return;
    preview_->setVisible(shown);
    previewButton_->setChecked(shown);  // its toggle comes back here and stops above
    if (shown) {
        split_->setSizes({split_->height() / 2, split_->height() - split_->height() / 2});
        refreshPreview();
    }
}

void ResultPage::refreshPreview() {
    previewTimer_->stop();
    const auto& feature = model_->feature();
    if (!feature || !engine_.plan) {
        preview_->setRows({});
        return;
    }
    preview_->setRows(engine_.plan(*feature, true).rows);
}

void ResultPage::fitColumns() {
    // The tool's columns (dates, versions) are as wide as what they show, never cut.
    const int margin =
        2 * view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 8;
    for (int column = ResultTreeModel::FirstExtra; column < model_->pathColumn(); ++column) {
        view_->resizeColumnToContents(column);
        if (const ResultColumn* c = model_->extraAt(column); c && c->widest) {
            const int wide = view_->fontMetrics().horizontalAdvance(c->widest()) + margin;
            if (view_->columnWidth(column) < wide) view_->setColumnWidth(column, wide);
        }
    }
}

QString ResultPage::phaseText() const { return phase_->text(); }

int ResultPage::choiceCount() const { return choices_ ? choices_->count() : 1; }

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
    notice_->clear();
    emit busyChanged(true);
}

void ResultPage::setHeld(bool held) {
    held_ = held;
    if (!busy()) setIdle();
}

void ResultPage::setIdle() {
    const bool wasBusy = static_cast<bool>(run_);
    run_.reset();
    scanButton_->setEnabled(static_cast<bool>(engine_.scan) && !held_);
    if (choices_) choices_->setEnabled(!held_);
    cancelButton_->setEnabled(false);
    updateSummary();
    if (wasBusy) emit busyChanged(false);
}

QString ResultPage::summaryText() const { return summary_->text(); }

void ResultPage::updateSummary() {
    const auto& feature = model_->feature();
    if (!feature) {
        summary_->setText(engine_.folder && !engine_.folder->isEmpty()
                              ? tr("The next scan searches %1.").arg(*engine_.folder)
                              : engine_.idleText);
        cleanButton_->setEnabled(false);
        return;
    }
    PlanSummary plan = engine_.plan(*feature, false);
    summary_->setText(tr("%1 ticked, %2").arg(countedItems(plan.count), humanBytes(plan.bytes)));
    cleanButton_->setEnabled(!busy() && !held_ && plan.count > 0 &&
                             static_cast<bool>(engine_.clean));
}

QString progressText(const platform::Progress& p) {
    QString text = QString::fromStdString(p.phase);
    if (p.items)
        text += QObject::tr(": %n items", nullptr,
                            static_cast<int>(std::min<int64_t>(p.items, INT32_MAX)));
    if (p.bytes) text += ", " + humanBytes(p.bytes);
    if (!p.path.empty()) text += "  " + QString::fromStdString(p.path);
    return text;
}

void ResultPage::showProgress(const platform::Progress& p) {
    if (p.fraction >= 0) progress_->setValue(static_cast<int>(p.fraction * 1000));
    phase_->setText(progressText(p));
}

void ResultPage::startScan() {
    if (busy() || held_ || !engine_.scan) return;
    int choice = choices_ ? choices_->currentIndex() : 0;
    setBusy(tr("Scanning"));
    model_->setFeature(nullptr);
    auto alive = alive_;
    auto progress = [this, alive](const platform::Progress& p) {
        if (*alive) showProgress(p);
    };
    auto done = [this, alive](ScanOutcome c) {
        if (!*alive) return;
        showOutcome(std::move(c));
    };
    run_ = engine_.scan(choice, progress, done);
    if (!run_ && !scanned_) setIdle();
}

void ResultPage::showOutcome(ScanOutcome c) {
    progress_->setValue(1000);
    if (!c.error.isEmpty())
        phase_->setText(c.error);
    else
        phase_->setText(c.stopped ? tr("Stopped: %1 found").arg(humanBytes(c.total))
                                  : tr("%1 found").arg(humanBytes(c.total)));
    phase_->setToolTip(c.notices.join('\n'));
    model_->setFeature(c.feature);
    // The first category opens (or the one asked for), so a person sees the entries at once.
    QModelIndex open = c.focus >= 0 ? model_->categoryIndex(c.focus) : model_->index(0, 0);
    if (open.isValid()) {
        view_->expand(open);
        view_->setCurrentIndex(open);
        view_->scrollTo(open, QAbstractItemView::PositionAtTop);
    }
    fitColumns();
    bool stopped = c.stopped;
    scanned_ = std::move(c);
    setIdle();
    if (!preview_->isHidden()) refreshPreview();
    emit scanFinished(stopped);
}

void ResultPage::present(int choice, ScanOutcome outcome) {
    if (busy() || held_) return;
    if (choices_ && choice >= 0 && choice < choices_->count()) choices_->setCurrentIndex(choice);
    showOutcome(std::move(outcome));
}

void ResultPage::cancel() {
    if (run_) run_->cancel();
}

void ResultPage::cleanTicked() {
    const auto feature = model_->feature();
    if (busy() || held_ || !feature || !engine_.clean) return;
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
        // What remains keeps its own boxes; a category is ticked only as far as its entries
        // still are, and an emptied one is no longer ticked.
        for (const auto& cat : feature->categoryInfo)
            cat->state = cat->details.empty() ? TickState::unticked : derivedState(cat->details);
        model_->setFeature(feature);  // the records were compacted
        if (c.removed > 0) app::recordClean(std::chrono::system_clock::now());
        progress_->setValue(1000);
        phase_->setText(c.error.isEmpty() ? tr("Freed %1").arg(humanBytes(c.freed)) : c.error);
        setIdle();
        if (!preview_->isHidden()) refreshPreview();
        // What only the privileged helper may remove: its install, a click away.
        if (std::any_of(c.leftBehind.begin(), c.leftBehind.end(), [](const QString& reason) {
                return app::mentionsHelperInstall(reason.toStdString());
            }))
            notice_->offerInstall(tr(
                "Some items can be removed only by the privileged helper, which is not installed "
                "for you."));
        if (report_) report_(c);
        emit cleanFinished();
    };
    run_ = engine_.clean(feature, progress, done);
}

}  // namespace clarimond::desktop
