// The archives screen: drop a RAR archive to extract it beside itself, or other files to put
// them into a new RAR archive (with a password when one is typed; no field echoes it).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/run/Run.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace clarimond::desktop {

class DropArea;

class ArchivesPage : public QWidget {
    Q_OBJECT
  public:
    explicit ArchivesPage(QWidget* parent = nullptr);
    ~ArchivesPage() override;

    // Asks the password of a protected archive; nullopt when the person cancels.
    using Asker = std::function<std::optional<QString>(const QString& prompt)>;
    void setAsker(Asker a) { ask_ = std::move(a); }

    bool busy() const { return static_cast<bool>(run_); }
    QString statusText() const;
    DropArea* dropArea() const { return drop_; }
    QLineEdit* passwordField() const { return password_; }

  public slots:
    // An archive is extracted; anything else is compressed into a new archive.
    void take(const QStringList& paths);
    void extract(const QString& archive);
    void create(const QStringList& sources);
    void cancel();

  signals:
    void finished(bool ok);

  private:
    void setBusy(bool busy);

    DropArea* drop_;
    QLineEdit* password_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QLabel* status_;
    Asker ask_;
    platform::RunHandlePtr run_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
