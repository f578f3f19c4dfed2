// The first screen: one Scan runs every junk feature (the command line's `scan`), then shows
// what can be freed in all and a card per feature (its size and entries) that opens the
// feature's results; beside it the disk's free space, the memory, and when the last clean was.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "ResultPage.h"
#include "platform/run/Run.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace clarimond::desktop {

class HomePage : public QWidget {
    Q_OBJECT
  public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    bool busy() const { return static_cast<bool>(run_) || scanning_; }
    // Held while the Junk page works on the same records: no scan starts here.
    void setHeld(bool held);
    bool scanned() const { return scanned_; }
    // What the last scan found in all, in bytes (the cards' sum, as the records now are).
    int64_t total() const;
    QString totalText() const;
    QString figuresText() const;  // the disk, memory and last-clean lines
    // One card per junk feature, in catalog order; a click opens that feature's results.
    const std::vector<QPushButton*>& cards() const { return cardButtons_; }
    // The outcome of the scan of the feature at position (for the Junk page to show).
    ScanOutcome outcome(int position) const;

  public slots:
    void startScan();
    void cancel();
    // The cards and figures again from the records and the machine (after a clean).
    void refresh();

  signals:
    void openFeature(int position);
    void scanStarted();
    void scanFinished(bool stopped);

  protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    struct Card {
        FeatureInfoPtr feature;
        int64_t total = 0;  // as the scan reported it
        bool scanned = false;
        bool stopped = false;
        QString error;
    };
    void retranslate();
    void scanNext();
    void finish(bool stopped);
    void updateCards();
    void updateFigures();

    std::vector<Card> features_;
    std::vector<QPushButton*> cardButtons_;
    size_t next_ = 0;
    bool stopRequested_ = false;
    bool scanned_ = false;
    bool scanning_ = false;
    bool held_ = false;
    QLabel* headline_;
    QLabel* phase_;
    QProgressBar* progress_;
    QPushButton* scanButton_;
    QPushButton* cancelButton_;
    QGridLayout* grid_;
    QLabel* disk_;
    QLabel* memory_;
    QLabel* lastClean_;
    QLabel* figuresTitle_;
    QLabel* featuresTitle_;
    platform::RunHandlePtr run_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
