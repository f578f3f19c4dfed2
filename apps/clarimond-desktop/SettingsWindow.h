// The settings window: the duplicate finder's smallest file size (kilobytes, integers only)
// and the similar-picture level. Save stores both and applies them to the next scans.
#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace clarimond::desktop {

class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    QLineEdit* minimumSizeField() const { return minSize_; }
    QComboBox* levelBox() const { return level_; }
    QString errorText() const;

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
    QDialogButtonBox* buttons_;
};

}  // namespace clarimond::desktop
