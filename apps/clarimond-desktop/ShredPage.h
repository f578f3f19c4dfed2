// The shredder screen: drop files or folders (or add them), see what is chosen, and shred it
// for good through the privileged helper after a confirmation that names what will go.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace clarimond {
class ShredController;
}

namespace clarimond::desktop {

class DropArea;
class HelperNotice;

class ShredPage : public QWidget {
    Q_OBJECT
  public:
    explicit ShredPage(QWidget* parent = nullptr);
    ~ShredPage() override;

    // Asks the question about the listed items; true when the person confirms. The default
    // is a dialog.
    using Confirmer = std::function<bool(const QString& question, const QStringList& items)>;
    void setConfirmer(Confirmer c) { confirm_ = std::move(c); }

    bool busy() const { return busy_; }
    QString statusText() const;
    QStringList items() const;
    QListWidget* list() const { return list_; }
    DropArea* dropArea() const { return drop_; }
    HelperNotice* helperNotice() const { return notice_; }

  public slots:
    // Adds files or folders to the list (each once).
    void addItems(const QStringList& paths);
    void removeSelected();
    // Asks, then shreds the listed items one after the other.
    void shred();

  signals:
    // The last item was handled, or the run stopped at a failure.
    void shredFinished(bool ok);

  private:
    void shredNext();
    void setBusy(bool busy);
    void showMessage(const QString& text, bool failure);

    DropArea* drop_;
    QListWidget* list_;
    QPushButton* addFiles_;
    QPushButton* addFolder_;
    QPushButton* remove_;
    QPushButton* shredButton_;
    QProgressBar* progress_;
    QLabel* status_;
    HelperNotice* notice_;
    Confirmer confirm_;
    bool busy_ = false;
    QStringList queue_;
    int shredded_ = 0;
    std::shared_ptr<ShredController> controller_;
};

}  // namespace clarimond::desktop
