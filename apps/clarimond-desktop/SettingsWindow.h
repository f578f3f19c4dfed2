// The settings window: the duplicate finder's smallest file size (kilobytes, integers only),
// the similar-picture level, the places excluded from every tool and the folders and files the
// junk clean always offers. Save stores them and applies them to the next scans.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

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
    QListWidget* exclusionList() const { return excluded_.list; }
    QPushButton* addExclusionButton() const { return excluded_.addFolder; }
    QPushButton* removeExclusionButton() const { return excluded_.remove; }
    QListWidget* customList() const { return custom_.list; }
    QPushButton* addCustomFolderButton() const { return custom_.addFolder; }
    QPushButton* addCustomFileButton() const { return custom_.addFile; }
    QPushButton* removeCustomButton() const { return custom_.remove; }
    // Ask for a folder or a file to list (a folder or file chooser); tests put their own
    // answer here.
    std::function<QString()> chooseFolder;
    std::function<QString()> chooseFile;

  public slots:
    // Stores the settings when the size is an integer (and closes); otherwise says why and
    // stores nothing. Returns whether they were stored.
    bool save();

  protected:
    void changeEvent(QEvent* e) override;

  private:
    // A list of places with its title, hint and buttons.
    struct PlaceList {
        QLabel* title = nullptr;
        QLabel* hint = nullptr;
        QListWidget* list = nullptr;
        QPushButton* addFolder = nullptr;
        QPushButton* addFile = nullptr;  // only where files are listed on their own
        QPushButton* remove = nullptr;
    };
    PlaceList makePlaceList(const std::vector<std::string>& stored, bool files,
                            std::function<QString(const QString&)> refusal);
    static std::vector<std::string> placesOf(const PlaceList& l);
    void showError(const QString& text);
    void retranslate();

    QLabel* dupTitle_;
    QLabel* minSizeLabel_;
    QLineEdit* minSize_;
    QLabel* error_;
    QLabel* simTitle_;
    QLabel* levelLabel_;
    QComboBox* level_;
    QLabel* levelHint_;
    PlaceList excluded_;
    PlaceList custom_;
    QDialogButtonBox* buttons_;
};

}  // namespace clarimond::desktop
