#include "SettingsWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "finders/SimilarService.h"

namespace clarimond::desktop {

namespace {
// The levels offered: 0 groups only identical hashes; past 10 of 64 bits little looks alike.
constexpr int kLevels = 10;
}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent) : QDialog(parent) {
    dupTitle_ = new QLabel;
    minSizeLabel_ = new QLabel;
    minSize_ = new QLineEdit(QString::number(app::duplicateLimitKilobytes()));
    error_ = new QLabel;
    error_->setStyleSheet("color: #c0392b");
    error_->hide();
    simTitle_ = new QLabel;
    levelLabel_ = new QLabel;
    level_ = new QComboBox;
    for (int l = 0; l <= kLevels; ++l) level_->addItem(QString::number(l));
    const int64_t current = loadSimilarityLevel();
    level_->setCurrentIndex(static_cast<int>(std::clamp<int64_t>(current, 0, kLevels)));
    levelHint_ = new QLabel;
    levelHint_->setWordWrap(true);
    excludedTitle_ = new QLabel;
    excludedHint_ = new QLabel;
    excludedHint_->setWordWrap(true);
    excluded_ = new QListWidget;
    excluded_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const auto& p : app::storedExclusions()) excluded_->addItem(QString::fromStdString(p));
    addExcluded_ = new QPushButton;
    removeExcluded_ = new QPushButton;
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, tr("Add Folder…")); };
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);

    auto* dup = new QFormLayout;
    dup->addRow(minSizeLabel_, minSize_);
    auto* sim = new QFormLayout;
    sim->addRow(levelLabel_, level_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dupTitle_);
    layout->addLayout(dup);
    layout->addWidget(error_);
    layout->addSpacing(10);
    layout->addWidget(simTitle_);
    layout->addLayout(sim);
    layout->addWidget(levelHint_);
    layout->addSpacing(10);
    layout->addWidget(excludedTitle_);
    layout->addWidget(excludedHint_);
    layout->addWidget(excluded_, 1);
    auto* excludedButtons = new QHBoxLayout;
    excludedButtons->addWidget(addExcluded_);
    excludedButtons->addWidget(removeExcluded_);
    excludedButtons->addStretch(1);
    layout->addLayout(excludedButtons);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        if (save()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(minSize_, &QLineEdit::textEdited, error_, &QWidget::hide);
    connect(addExcluded_, &QPushButton::clicked, this, [this] {
        QString folder = chooseFolder ? chooseFolder() : QString();
        if (!folder.isEmpty() && excluded_->findItems(folder, Qt::MatchExactly).isEmpty())
            excluded_->addItem(folder);
    });
    connect(removeExcluded_, &QPushButton::clicked, this,
            [this] { qDeleteAll(excluded_->selectedItems()); });
    setMinimumWidth(420);
    retranslate();
}

QString SettingsWindow::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

bool SettingsWindow::save() {
    auto kb = app::duplicateLimitFromText(minSize_->text().toStdString());
    if (!kb) {
        error_->setText(tr(app::kIntegerOnly));
        error_->show();
        minSize_->setFocus();
        minSize_->selectAll();
        return false;
    }
    std::string e = app::saveDuplicateLimit(*kb);
    if (e.empty()) e = app::saveSimilarityLevel(level_->currentText().toLongLong());
    if (e.empty()) {
        std::vector<std::string> places;
        for (int i = 0; i < excluded_->count(); ++i)
            places.push_back(excluded_->item(i)->text().toStdString());
        e = app::saveExclusions(places);
    }
    if (!e.empty()) {
        error_->setText(QString::fromStdString(e));
        error_->show();
        return false;
    }
    return true;
}

void SettingsWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(e);
}

void SettingsWindow::retranslate() {
    setWindowTitle(tr("Settings"));
    dupTitle_->setText("<b>" + tr("Duplicates") + "</b>");
    minSizeLabel_->setText(tr("Smallest file size (KB):"));
    simTitle_->setText("<b>" + tr("Similar Image Finder Configuration") + "</b>");
    levelLabel_->setText(tr("Similarity level:"));
    levelHint_->setText(
        tr("The default value is 3, the large the value, the more similar images will be found."));
    excludedTitle_->setText("<b>" + tr("Excluded places") + "</b>");
    excludedHint_->setText(tr("No tool scans or removes these files and folders."));
    addExcluded_->setText(tr("Add Folder…"));
    removeExcluded_->setText(tr("Remove from List"));
    if (!error_->isHidden() && !app::duplicateLimitFromText(minSize_->text().toStdString()))
        error_->setText(tr(app::kIntegerOnly));
}

}  // namespace clarimond::desktop
