// The hide store screen: unlock with the passcode (asked without echo), drop files to hide or
// encrypt them, see what is protected, and restore it.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "filetools/HideModel.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace clarimond::desktop {

// A drop area for files: emits the local paths dropped on it.
class DropArea : public QLabel {
    Q_OBJECT
  public:
    explicit DropArea(const QString& text, QWidget* parent = nullptr);
  signals:
    void filesDropped(const QStringList& paths);

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class HidePage : public QWidget {
    Q_OBJECT
  public:
    explicit HidePage(QWidget* parent = nullptr);
    ~HidePage() override;

    // Asks a passcode (prompt); nullopt when the person cancels. The default is a dialog whose
    // field shows no characters.
    using Asker = std::function<std::optional<QString>(const QString& prompt)>;
    void setAsker(Asker a) { ask_ = std::move(a); }

    bool unlocked() const { return unlocked_; }
    bool busy() const { return busy_; }
    QString statusText() const { return status_->text(); }
    QTreeWidget* list() const { return list_; }
    DropArea* dropArea() const { return drop_; }

  public slots:
    // Asks the passcode and opens the store (or, when there is none, sets a new passcode).
    void unlock();
    // Protects files with the chosen kind (0 hide, 1 encrypt), off the interface thread.
    void protectFiles(const QStringList& paths);
    // Restores the records selected in the list.
    void restoreSelected();
    void refresh();

  signals:
    void operationFinished();

  private:
    // Runs work off the interface thread under the store's lock; then gets its message (empty
    // on success) on the interface thread.
    void runLocked(std::function<QString()> work, std::function<void(const QString&)> then);
    void setBusy(bool busy);

    QLabel* status_;
    QPushButton* unlockButton_;
    QPushButton* restoreButton_;
    QComboBox* kind_;
    DropArea* drop_;
    QTreeWidget* list_;
    Asker ask_;
    bool unlocked_ = false;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
