// The network screen: the Wi-Fi connection (network, signal and its rating, addresses), the
// networks in range, the networks used before with their passwords shown only on request, and
// a speed test that runs when its button is pressed.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace clarimond {
class SpeedTestRunner;
}

namespace clarimond::desktop {

class NetworkPage : public QWidget {
    Q_OBJECT
  public:
    explicit NetworkPage(QWidget* parent = nullptr);
    ~NetworkPage() override;

    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool speedTesting() const;
    QTreeWidget* connection() const { return connection_; }
    QTreeWidget* nearby() const { return nearby_; }
    QTreeWidget* known() const { return known_; }
    QString statusText() const;
    QString speedText() const;
    // The server the speed test measures against (empty: the setting's) and the seconds per
    // direction (0: the script's own).
    void setSpeedTest(const QString& server, int seconds) {
        server_ = server;
        seconds_ = seconds;
    }

  public slots:
    // Reads the Wi-Fi state again, off the interface thread.
    void refresh();
    // Reads the saved password of the selected known network and shows it in its row.
    void revealSelectedPassword();
    void startSpeedTest();
    void stopSpeedTest();

  signals:
    void refreshed();
    void passwordRevealed(bool ok);
    void speedTestFinished(bool ok);

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void showMessage(const QString& text, bool failure = false);

    QTreeWidget* connection_;
    QTreeWidget* nearby_;
    QTreeWidget* known_;
    QPushButton* refreshButton_;
    QPushButton* reveal_;
    QPushButton* speedButton_;
    QProgressBar* speedProgress_;
    QLabel* ping_;
    QLabel* download_;
    QLabel* upload_;
    QLabel* status_;
    QString server_;
    int seconds_ = 0;
    bool loading_ = false;
    bool loaded_ = false;
    std::unique_ptr<SpeedTestRunner> speed_;
};

}  // namespace clarimond::desktop
