// The settings window: the duplicate finder's smallest file size (kilobytes, integers only),
// the similar-picture level and the places excluded from every tool. Save stores them and
// applies them to the next scans.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace clarimond::desktop {

class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    QLineEdit* minimumSizeField() const { return minSize_; }
    QComboBox* levelBox() const { return level_; }
    QString errorText() const;
    QListWidget* exclusionList() const { return excluded_; }
    QPushButton* addExclusionButton() const { return addExcluded_; }
    QPushButton* removeExclusionButton() const { return removeExcluded_; }
    // Asks for a folder to exclude (a folder chooser); tests put their own answer here.
    std::function<QString()> chooseFolder;

  public slots:
    // Stores the settings when the size is an integer (and closes); otherwise says why and
    // stores nothing. Returns whether they were stored.
    bool save();

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void retranslate();

    QLabel* dupTitle_;
    QLabel* minSizeLabel_;
    QLineEdit* minSize_;
    QLabel* error_;
    QLabel* simTitle_;
    QLabel* levelLabel_;
    QComboBox* level_;
    QLabel* levelHint_;
    QLabel* excludedTitle_;
    QLabel* excludedHint_;
    QListWidget* excluded_;
    QPushButton* addExcluded_;
    QPushButton* removeExcluded_;
    QDialogButtonBox* buttons_;
};

}  // namespace clarimond::desktop
