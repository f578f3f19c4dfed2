// The file info screen: drop a file or folder (or choose one) to see its path, size and dates,
// and its digests and counts (a folder: its entries and one digest over them). The items looked
// at stay listed for this session; the one shown can be handed to the shredder.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/core/StopToken.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace clarimond::desktop {

class DropArea;

class InfoPage : public QWidget {
    Q_OBJECT
  public:
    explicit InfoPage(QWidget* parent = nullptr);
    ~InfoPage() override;

    bool busy() const { return busy_; }
    QTreeWidget* table() const { return table_; }
    QString statusText() const;
    DropArea* dropArea() const { return drop_; }
    // The items looked at, the latest first (each once).
    QStringList history() const;
    QListWidget* historyList() const { return history_; }
    QPushButton* shredButton() const { return shred_; }
    QString current() const { return current_; }

  public slots:
    // Reads the item's information off the interface thread; a new item stops the last one.
    void showInfo(const QString& path);

  signals:
    void infoShown();
    // Shred was pressed for the item shown.
    void shredRequested(const QString& path);

  private:
    void remember(const QString& path);

    DropArea* drop_;
    QListWidget* history_;
    QPushButton* shred_;
    QString current_;
    QLabel* status_;
    QTreeWidget* table_;
    bool busy_ = false;
    platform::StopToken stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
