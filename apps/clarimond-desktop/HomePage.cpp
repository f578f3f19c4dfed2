/*
 * Home page that scans every junk feature of the cleaning module one after another and shows the
 * result as a headline, one card per feature, and the machine's figures. startScan resets the
 * cards and calls scanNext, which starts a single junk scan. That scan's done callback records the
 * outcome on its card and calls scanNext again, until the features run out or a stop is asked for;
 * then finish restores the controls and emits scanFinished. run_ holds the running scan, and the
 * shared alive_ flag makes callbacks that arrive after destruction do nothing.
 */
#include "HomePage.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Format.h"
#include "MachineFigures.h"
#include "app/JunkScan.h"
#include "model/Modules.h"
#include "scan/JunkScanRun.h"
#include "scan/JunkScanners.h"

namespace clarimond::desktop {

namespace {

int64_t entriesOf(const FeatureInfo& f) {
    int64_t n = 0;
    // Entries are the details of all of the feature's categories; bytesOf likewise sums the
    // categories' sizes.
    for (const auto& c : f.categoryInfo) n += static_cast<int64_t>(c->details.size());
    return n;
}

int64_t bytesOf(const FeatureInfo& f) {
    int64_t n = 0;
    for (const auto& c : f.categoryInfo) n += c->size;
    return n;
}

}  // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    // The features `clarimond scan` runs: every junk feature of the cleaning module.
    const auto& modules = Modules::shared().modules;
    // Without a cleaning module the list stays empty, the grid gets no cards and startScan does
    // nothing.
    if (ModuleInfoPtr module = cleaningModule(modules))
        for (const auto& f : app::junkFeatures(*module)) {
            Card c;
            c.feature = f;
            features_.push_back(std::move(c));
        }

    headline_ = new QLabel;
    QFont big = headline_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    headline_->setFont(big);
    headline_->setWordWrap(true);
    scanButton_ = new QPushButton;
    scanButton_->setDefault(true);
    cancelButton_ = new QPushButton;
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->hide();  // shown while a scan runs
    phase_ = new QLabel;
    phase_->setTextFormat(Qt::PlainText);
    auto* top = new QHBoxLayout;
    top->addWidget(headline_, 1);
    top->addWidget(scanButton_);
    top->addWidget(cancelButton_);
    auto* bar = new QHBoxLayout;
    bar->addWidget(progress_, 1);
    bar->addWidget(phase_, 2);

    featuresTitle_ = new QLabel;
    grid_ = new QGridLayout;
    grid_->setSpacing(8);
    for (size_t i = 0; i < features_.size(); ++i) {
        auto* card = new QPushButton;
        card->setMinimumHeight(72);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        const int position = static_cast<int>(i);
        connect(card, &QPushButton::clicked, this,
                [this, position] { emit openFeature(position); });
        cardButtons_.push_back(card);
        // Three cards per row: position 4 lands in row 1, column 1.
        grid_->addWidget(card, position / 3, position % 3);
    }
    for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 1);

    figuresTitle_ = new QLabel;
    disk_ = new QLabel;
    memory_ = new QLabel;
    lastClean_ = new QLabel;
    for (auto* l : {disk_, memory_, lastClean_}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
    }
    auto* figures = new QVBoxLayout;
    figures->addWidget(figuresTitle_);
    figures->addWidget(disk_);
    figures->addWidget(memory_);
    figures->addWidget(lastClean_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bar);
    layout->addSpacing(8);
    layout->addWidget(featuresTitle_);
    layout->addLayout(grid_);
    layout->addSpacing(12);
    layout->addLayout(figures);
    layout->addStretch(1);

    connect(scanButton_, &QPushButton::clicked, this, &HomePage::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &HomePage::cancel);
    cancelButton_->setEnabled(false);
    retranslate();
}

HomePage::~HomePage() {
    *alive_ = false;
    // The running scan is cancelled; any of its callbacks that still arrive find alive false and
    // return.
    if (run_) run_->cancel();
}

void HomePage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void HomePage::showEvent(QShowEvent* e) {
    updateFigures();
    QWidget::showEvent(e);
}

void HomePage::retranslate() {
    scanButton_->setText(tr("Scan"));
    cancelButton_->setText(tr("Cancel"));
    featuresTitle_->setText("<b>" + tr("What can be cleaned") + "</b>");
    figuresTitle_->setText("<b>" + tr("This computer") + "</b>");
    updateCards();
    updateFigures();
}

int64_t HomePage::total() const {
    int64_t n = 0;
    for (const auto& c : features_)
        if (c.scanned && c.feature) n += bytesOf(*c.feature);
    return n;
}

QString HomePage::totalText() const { return headline_->text(); }

QString HomePage::figuresText() const {
    return QStringList{disk_->text(), memory_->text(), lastClean_->text()}.join('\n');
}

ScanOutcome HomePage::outcome(int position) const {
    ScanOutcome o;
    // A position out of range, or one not yet scanned, gives a default-constructed ScanOutcome.
    if (position < 0 || position >= static_cast<int>(features_.size())) return o;
    const Card& c = features_[static_cast<size_t>(position)];
    if (!c.scanned) return o;
    o.feature = c.feature;
    o.total = c.feature ? bytesOf(*c.feature) : 0;
    o.stopped = c.stopped;
    o.error = c.error;
    return o;
}

void HomePage::setHeld(bool held) {
    held_ = held;
    // The button stays disabled while held or while a scan runs; finish re-enables it only when
    // the page is not held.
    scanButton_->setEnabled(!held_ && !busy());
}

void HomePage::startScan() {
    if (busy() || held_ || features_.empty()) return;
    scanning_ = true;
    emit scanStarted();
    // Each card is replaced by a fresh one that keeps only its feature, dropping the previous
    // scan's results, stop flag and error.
    for (auto& c : features_) {
        Card fresh;
        fresh.feature = c.feature;
        c = std::move(fresh);
    }
    next_ = 0;
    stopRequested_ = false;
    scanned_ = false;
    scanButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    progress_->setValue(0);
    progress_->show();
    phase_->setText(tr("Scanning"));
    updateCards();
    scanNext();
}

void HomePage::cancel() {
    stopRequested_ = true;
    if (run_) run_->cancel();
}

void HomePage::scanNext() {
    // A stop asked for by cancel, or reported by the last scan, ends the sequence here instead of
    // starting the next feature.
    if (stopRequested_ || next_ >= features_.size()) {
        finish(stopRequested_);
        return;
    }
    const size_t at = next_;
    const double share = 1.0 / static_cast<double>(features_.size());
    const QString title = localizedText(features_[at].feature->title);
    auto alive = alive_;
    platform::RunObserver<JunkScanResult> obs;
    obs.progress = [this, alive, at, share, title](const platform::Progress& p) {
        if (!*alive) return;
        // Each feature gets an equal share of the bar's 0–1000 range. With 4 features, the third
        // (at 2) at fraction 0.5 gives (2 × 0.25 + 0.5 × 0.25) × 1000 = 625; a negative fraction
        // counts as 0.
        double f = static_cast<double>(at) * share + std::max(0.0, p.fraction) * share;
        progress_->setValue(static_cast<int>(f * 1000));
        phase_->setText(title + "  " + humanBytes(p.bytes));
    };
    obs.done = [this, alive, at](platform::Completion<JunkScanResult> c) {
        if (!*alive) return;
        run_.reset();
        Card& card = features_[at];
        card.scanned = true;
        // The scan may hand back a newer feature record, which replaces the card's; without one,
        // the card keeps its own.
        if (c.results.feature) card.feature = c.results.feature;
        card.total = c.results.total;
        card.stopped = c.stopped;
        card.error = QString::fromStdString(c.error);
        updateCards();
        ++next_;
        // A scan that reports itself stopped ends the sequence as if Cancel had been pressed.
        if (c.stopped) stopRequested_ = true;
        scanNext();
    };
    run_ =
        startJunkScan({Modules::shared().modules, features_[at].feature->finder}, std::move(obs));
}

void HomePage::finish(bool stopped) {
    run_.reset();
    scanning_ = false;
    scanned_ = true;
    scanButton_->setEnabled(!held_);
    cancelButton_->setEnabled(false);
    progress_->hide();
    // After the bar is hidden, the phase line keeps the total, marked as stopped when the run was
    // cut short.
    phase_->setText(stopped ? tr("Stopped: %1 found").arg(humanBytes(total()))
                            : tr("%1 found").arg(humanBytes(total())));
    updateCards();
    updateFigures();
    emit scanFinished(stopped);
}

void HomePage::refresh() {
    updateCards();
    updateFigures();
}

void HomePage::updateCards() {
    bool any = false;
    for (size_t i = 0; i < features_.size(); ++i) {
        const Card& c = features_[i];
        QString text = localizedText(c.feature->title) + "\n";
        // An error takes precedence over the figures, and a card can be clicked only once it is
        // scanned without error.
        if (!c.error.isEmpty()) {
            text += c.error;
        } else if (c.scanned) {
            any = true;
            text += humanBytes(bytesOf(*c.feature)) + "\n" +
                    tr("Entries: %1").arg(entriesOf(*c.feature));
        } else {
            text += tr("Not scanned yet");
        }
        cardButtons_[i]->setText(text);
        cardButtons_[i]->setEnabled(c.scanned && c.error.isEmpty());
        cardButtons_[i]->setToolTip(tr("Open %1").arg(localizedText(c.feature->title)));
    }
    // The headline says "Scanning" until the first card has a result, then shows the total found
    // so far.
    if (busy() && !any)
        headline_->setText(tr("Scanning"));
    else if (!any)
        headline_->setText(tr("Scan to see how much space can be freed."));
    else
        headline_->setText(tr("%1 can be freed").arg(humanBytes(total())));
}

void HomePage::updateFigures() {
    disk_->setText(diskFiguresText());
    memory_->setText(memoryFiguresText());
    lastClean_->setText(lastCleanText());
}

}  // namespace clarimond::desktop
