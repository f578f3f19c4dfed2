// The page the window opens on the first launch only: what the program does, a way to start
// with a scan, and the welcome page on the web.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace clarimond::desktop {

class FirstLaunchPage : public QWidget {
    Q_OBJECT
  public:
    explicit FirstLaunchPage(QWidget* parent = nullptr);
    QPushButton* startButton() const { return start_; }

  signals:
    void startScan();
    void openWelcome();

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void retranslate();
    QLabel* title_;
    QLabel* text_;
    QPushButton* start_;
    QPushButton* welcome_;
};

}  // namespace clarimond::desktop
