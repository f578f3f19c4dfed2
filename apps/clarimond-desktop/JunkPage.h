// The junk screen: choose a junk feature, scan it with progress and Cancel, review the result
// tree with tri-state boxes, and clean exactly what is ticked after confirming the plan.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "clean/CleanPlan.h"
#include "platform/Run.h"
#include "scan/JunkScanRun.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;
class QSortFilterProxyModel;

namespace clarimond::desktop {

class ResultTreeModel;

class JunkPage : public QWidget {
    Q_OBJECT
  public:
    explicit JunkPage(QWidget* parent = nullptr);
    ~JunkPage() override;

    // Asked before a clean with the plan; true goes ahead. The default shows a dialog.
    using Confirmer = std::function<bool(const CleanPlan&)>;
    void setConfirmer(Confirmer c) { confirm_ = std::move(c); }
    // Told the report after a clean. The default shows a dialog.
    using Reporter = std::function<void(const platform::Completion<CleanReport>&)>;
    void setReporter(Reporter r) { report_ = std::move(r); }

    ResultTreeModel* model() const { return model_; }
    QTreeView* view() const { return view_; }
    bool busy() const { return static_cast<bool>(run_); }
    QString summaryText() const;
    const std::optional<platform::Completion<JunkScanResult>>& lastScan() const { return scanned_; }

  public slots:
    void startScan();
    void cancel();
    void cleanTicked();

  signals:
    void scanFinished(bool stopped);
    void cleanFinished();

  private:
    void setBusy(const QString& phase);
    void setIdle();
    void updateSummary();

    QComboBox* features_;
    QPushButton* scanButton_;
    QPushButton* cancelButton_;
    QPushButton* cleanButton_;
    QProgressBar* progress_;
    QLabel* phase_;
    QLabel* summary_;
    QTreeView* view_;
    ResultTreeModel* model_;
    QSortFilterProxyModel* proxy_;
    platform::RunHandlePtr run_;
    std::optional<platform::Completion<JunkScanResult>> scanned_;
    Confirmer confirm_;
    Reporter report_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
