/*
 * Builds a dialog from the stored duplicate size limit, similarity level, exclusions and custom
 * folders, and stores them again when Save is pressed. The constructor creates every widget with
 * empty text, lays them out and wires the buttons. retranslate fills in all the text, once at the
 * end of construction and again on each language change. makePlaceList builds both place lists;
 * their add buttons go through chooseFolder or chooseFile and share the one error label with the
 * size field. save() checks the size text first, then stores each setting in turn and stops at the
 * first error.
 */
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
    // A stored level outside 0..kLevels shows the nearest end: 25 selects 10 and -1 selects 0.
    // Item indexes equal their values, so the clamped value is also the index.
    level_->setCurrentIndex(static_cast<int>(std::clamp<int64_t>(current, 0, kLevels)));
    levelHint_ = new QLabel;
    levelHint_->setWordWrap(true);
    // Both choosers are public members, and the add buttons read them only when clicked, so a
    // chooser replaced after construction is the one used.
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, tr("Add Folder…")); };
    chooseFile = [this] { return QFileDialog::getOpenFileName(this, tr("Add File…")); };
    // Exclusions take no single files and have no refusal rule. Custom folders get a file button
    // and a check that returns an empty string to accept a place, or a reason that is translated
    // here.
    excluded_ = makePlaceList(app::storedExclusions(), false, {});
    custom_ = makePlaceList(app::storedCustomFolders(), true, [](const QString& place) {
        std::string why = app::customFolderRefusal(place.toStdString());
        return why.empty() ? QString() : tr(why.c_str());
    });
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
    // Both lists share this layout; only the custom list has a file button to add.
    for (const PlaceList* l : {&excluded_, &custom_}) {
        layout->addSpacing(10);
        layout->addWidget(l->title);
        layout->addWidget(l->hint);
        // Stretch factor 1 gives the lists the dialog's spare height.
        layout->addWidget(l->list, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(l->addFolder);
        if (l->addFile) row->addWidget(l->addFile);
        row->addWidget(l->remove);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        // The dialog closes only when everything was stored; otherwise it stays open with the
        // error showing.
        if (save()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Editing the size by hand hides the old error; setText from code does not emit textEdited.
    connect(minSize_, &QLineEdit::textEdited, error_, &QWidget::hide);
    setMinimumWidth(420);
    // Runs last because it sets the text of every widget created above.
    retranslate();
}

SettingsWindow::PlaceList SettingsWindow::makePlaceList(
    const std::vector<std::string>& stored, bool files,
    std::function<QString(const QString&)> refusal) {
    PlaceList l;
    l.title = new QLabel;
    l.hint = new QLabel;
    l.hint->setWordWrap(true);
    l.list = new QListWidget;
    l.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l.list->setTextElideMode(Qt::ElideMiddle);
    for (const auto& p : stored) {
        auto* item = new QListWidgetItem(QString::fromStdString(p), l.list);
        item->setToolTip(item->text());
    }
    l.addFolder = new QPushButton;
    if (files) l.addFile = new QPushButton;
    l.remove = new QPushButton;
    // A cancelled chooser (empty answer) or a place already listed exactly is ignored without a
    // message. A refused place shows "place: reason" and is not added. A successful add hides the
    // shared error label, even when that error came from the size field.
    auto add = [this, list = l.list, refusal](const std::function<QString()>& choose) {
        QString place = choose ? choose() : QString();
        if (place.isEmpty() || !list->findItems(place, Qt::MatchExactly).isEmpty()) return;
        if (QString why = refusal ? refusal(place) : QString(); !why.isEmpty()) {
            showError(place + ": " + why);
            return;
        }
        error_->hide();
        auto* item = new QListWidgetItem(place, list);
        item->setToolTip(place);
    };
    connect(l.addFolder, &QPushButton::clicked, this, [this, add] { add(chooseFolder); });
    if (l.addFile)
        connect(l.addFile, &QPushButton::clicked, this, [this, add] { add(chooseFile); });
    connect(l.remove, &QPushButton::clicked, this,
            [list = l.list] { qDeleteAll(list->selectedItems()); });
    return l;
}

// Keeps the on-screen order, and each item's text is its stored place.
std::vector<std::string> SettingsWindow::placesOf(const PlaceList& l) {
    std::vector<std::string> places;
    for (int i = 0; i < l.list->count(); ++i)
        places.push_back(l.list->item(i)->text().toStdString());
    return places;
}

void SettingsWindow::showError(const QString& text) {
    error_->setText(text);
    error_->show();
}

QString SettingsWindow::errorText() const {
    // A hidden label reports no error, even though its old text is still set.
    return error_->isHidden() ? QString() : error_->text();
}

bool SettingsWindow::save() {
    // A false result means the text is not an integer; nothing is stored in that case.
    auto kb = app::duplicateLimitFromText(minSize_->text().toStdString());
    if (!kb) {
        error_->setText(tr(app::kIntegerOnly));
        error_->show();
        minSize_->setFocus();
        minSize_->selectAll();
        return false;
    }
    // Each store runs only when the one before it returned no error. After a failure, the earlier
    // settings are already saved and the later ones are not.
    std::string e = app::saveDuplicateLimit(*kb);
    // Item texts are the numbers 0..kLevels themselves, so the text is the level.
    if (e.empty()) e = app::saveSimilarityLevel(level_->currentText().toLongLong());
    if (e.empty()) e = app::saveExclusions(placesOf(excluded_));
    // Checked again against the exclusions just stored.
    if (e.empty()) e = app::saveCustomFolders(placesOf(custom_));
    if (!e.empty()) {
        showError(QString::fromStdString(e));
        return false;
    }
    return true;
}

// Texts are redone before the base class handles the event.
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
    excluded_.title->setText("<b>" + tr("Excluded places") + "</b>");
    excluded_.hint->setText(tr("No tool scans or removes these files and folders."));
    custom_.title->setText("<b>" + tr("Folders to clean") + "</b>");
    custom_.hint->setText(
        tr("The junk clean always offers the contents of these folders, and these files."));
    // Only custom_ was built with files set, so excluded_.addFile is null and is skipped here.
    custom_.addFile->setText(tr("Add File…"));
    for (const PlaceList* l : {&excluded_, &custom_}) {
        l->addFolder->setText(tr("Add Folder…"));
        l->remove->setText(tr("Remove from List"));
    }
    // Re-translates only a size error that is still showing and still true. A save error or a
    // refusal that is showing stays in the words it was shown with.
    if (!error_->isHidden() && !app::duplicateLimitFromText(minSize_->text().toStdString()))
        error_->setText(tr(app::kIntegerOnly));
}

}  // namespace clarimond::desktop
