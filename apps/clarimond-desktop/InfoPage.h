// The file info screen: drop a file or folder (or choose one) to see its path, size and dates,
// and its digests and counts (a folder: its entries and one digest over them).
#pragma once

#include <QWidget>
#include <memory>

#include "platform/core/StopToken.h"

class QLabel;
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

  public slots:
    // Reads the item's information off the interface thread; a new item stops the last one.
    void showInfo(const QString& path);

  signals:
    void infoShown();

  private:
    DropArea* drop_;
    QLabel* status_;
    QTreeWidget* table_;
    bool busy_ = false;
    platform::StopToken stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
