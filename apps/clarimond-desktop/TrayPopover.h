// The status item's popover: a small panel under the tray icon with the live figures
// (processor, memory, disk, last clean), refreshed while it is open, and a way into the
// window. It closes on any click outside it.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QTimer;

namespace clarimond::desktop {

class TrayPopover : public QFrame {
    Q_OBJECT
  public:
    explicit TrayPopover(QWidget* parent = nullptr);
    // Opens below (or above, near the screen's bottom) the point, or closes when open.
    void toggleAt(const QPoint& anchor);
    QString figuresText() const;

  public slots:
    void refresh();

  signals:
    void openWindow();
    void openStatus();

  protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void retranslate();
    QLabel* title_;
    QLabel* processor_;
    QLabel* memory_;
    QLabel* disk_;
    QLabel* lastClean_;
    QPushButton* open_;
    QPushButton* details_;
    QTimer* timer_;
};

}  // namespace clarimond::desktop
