// The one result screen every scan uses: a scan button (with a choice where the tool has one),
// a progress bar with the phase and Cancel, a tree over the result records themselves with
// tri-state boxes, a summary bar of what is ticked, and Clean: the plan to confirm, the clean
// with progress, and the report with what was left behind and why.
//
// What differs between tools is a ResultEngine: how a scan starts, how the ticked nodes make
// a plan, and how that plan is executed. Each is a run handle reporting on the main queue.
#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "PreviewPane.h"
#include "ResultTreeModel.h"
#include "model/ResultTree.h"
#include "platform/run/Run.h"

class QComboBox;
class QLabel;
class QSplitter;
class QTimer;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace clarimond::desktop {

struct ScanOutcome {
    FeatureInfoPtr feature;
    int64_t total = 0;  // bytes found
    bool stopped = false;
    QString error;        // the scan failed as a whole
    QStringList notices;  // what could not be read, and why
    int focus = -1;       // the position of a category to open and select
};

// What a clean of the ticked nodes would remove.
struct PlanSummary {
    int64_t count = 0;
    int64_t bytes = 0;
    QString perCategory;           // one line per category
    QString refusal;               // set when this selection must not be cleaned, and why
    std::vector<PreviewRow> rows;  // every entry, for the preview (listed plans only)
};

struct CleanOutcome {
    int64_t removed = 0;
    int64_t freed = 0;
    bool stopped = false;
    QString error;
    QStringList leftBehind;  // "path  (reason)"
};

using ProgressFn = std::function<void(const platform::Progress&)>;

struct ResultEngine {
    QString idleText;                   // the summary before any scan
    QString choiceLabel;                // a choice before the scan (empty: none)
    QStringList choices;                // its entries
    QSet<QString> hidden;               // top-level categories not shown (they repeat others)
    QSet<QString> namedOnly;            // details a click on their category leaves unticked
    bool sharedRecords = false;         // one record may sit in several categories
    int thumbnailSize = 0;              // pictures shown as thumbnails of this many pixels
    std::vector<ResultColumn> columns;  // the tool's own columns, after Size
    // A finder that scans a folder of the person's choosing holds the choice here (empty: its
    // usual place); null for tools that scan fixed places.
    std::shared_ptr<QString> folder;
    // What a category is called on screen (empty or unset: its catalog title).
    std::function<QString(const CategoryInfo&)> categoryTitle;
    // What the Location column shows for a category (unset: nothing).
    std::function<QString(const CategoryInfo&)> categoryPath;
    // What the Location column shows for a record that is no file (unset: nothing).
    std::function<QString(const DetailInfo&)> recordPlace;
    // Records whose size is an estimate, not a file's: no size is shown for them.
    std::function<bool(const DetailInfo&)> unsized;
    std::function<platform::RunHandlePtr(int choice, ProgressFn, std::function<void(ScanOutcome)>)>
        scan;
    // What the ticked nodes would remove; listed adds the per-category and per-entry texts
    // (the summary bar needs only the totals).
    std::function<PlanSummary(const FeatureInfo&, bool listed)> plan;
    // Executes the plan of the ticked nodes; the tree may be edited when done arrives.
    std::function<platform::RunHandlePtr(const FeatureInfoPtr&, ProgressFn,
                                         std::function<void(CleanOutcome)>)>
        clean;
};

// The engines of the tools (ResultEngines.cpp).
ResultEngine junkEngine();
ResultEngine duplicatesEngine();
ResultEngine similarEngine();
ResultEngine largeOldEngine();
// trashed: applications moved to the Trash that the next scan lists too (and opens).
ResultEngine uninstallEngine(std::shared_ptr<QStringList> trashed);
ResultEngine privacyEngine();

class HelperNotice;

// The phase line of a run's progress: its phase, the counted items, the bytes and the path.
QString progressText(const platform::Progress& p);

class ResultPage : public QWidget {
    Q_OBJECT
  public:
    explicit ResultPage(ResultEngine engine, QWidget* parent = nullptr);
    ~ResultPage() override;

    // Asked before a clean with the plan; true goes ahead. The default shows a dialog.
    using Confirmer = std::function<bool(const PlanSummary&)>;
    void setConfirmer(Confirmer c) { confirm_ = std::move(c); }
    // Told the outcome of a clean. The default shows a dialog.
    using Reporter = std::function<void(const CleanOutcome&)>;
    void setReporter(Reporter r) { report_ = std::move(r); }

    ResultTreeModel* model() const { return model_; }
    QTreeView* view() const { return view_; }
    bool busy() const { return static_cast<bool>(run_); }
    QString summaryText() const;
    QString phaseText() const;
    const std::optional<ScanOutcome>& lastScan() const { return scanned_; }
    // The list of what a clean would remove, below the tree; shown by the Preview button.
    PreviewPane* preview() const { return preview_; }
    // Shown after a clean that left items only the privileged helper may remove, with its
    // install.
    HelperNotice* helperNotice() const { return notice_; }
    QPushButton* previewButton() const { return previewButton_; }
    void setPreviewShown(bool shown);
    // Rebuilds the preview's list now (it follows the ticks on its own, a moment later).
    void refreshPreview();
    // Shows a scan made elsewhere (the home page's scan of every feature): the choice it was
    // made for and its outcome, as if this page had scanned.
    void present(int choice, ScanOutcome outcome);
    int choiceCount() const;
    // Held while another screen scans the same records (the home page's scan): no scan, clean
    // or change of results starts here until it is let go.
    void setHeld(bool held);
    bool held() const { return held_; }
    // The Folder… button of a finder that scans a chosen folder (null otherwise), and how it
    // asks for the folder (a folder chooser; tests give their own answer).
    QPushButton* folderButton() const { return folderButton_; }
    std::function<QString()> chooseFolder;

  public slots:
    void startScan();
    void cancel();
    void cleanTicked();

  signals:
    void scanFinished(bool stopped);
    void cleanFinished();
    void busyChanged(bool busy);

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void retranslate();
    void fitColumns();
    void showOutcome(ScanOutcome c);
    void setBusy(const QString& phase);
    void setIdle();
    void updateSummary();
    void showProgress(const platform::Progress& p);

    ResultEngine engine_;
    QComboBox* choices_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* scanButton_;
    QPushButton* cancelButton_;
    QPushButton* cleanButton_;
    QProgressBar* progress_;
    QLabel* phase_;
    QLabel* summary_;
    QTreeView* view_;
    ResultTreeModel* model_;
    QPushButton* previewButton_;
    PreviewPane* preview_;
    HelperNotice* notice_;
    QSplitter* split_;
    QTimer* previewTimer_;
    bool held_ = false;
    platform::RunHandlePtr run_;
    std::optional<ScanOutcome> scanned_;
    Confirmer confirm_;
    Reporter report_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
