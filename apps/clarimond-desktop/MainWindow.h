// The main window: a sidebar of the modules and one page per module.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace clarimond::desktop {

class ArchivesPage;
class HidePage;
class InfoPage;
class MaintenancePage;
class NetworkPage;
class ResultPage;
class ShredPage;
class StatusPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The page names, in sidebar order (as `--screenshot PAGE` takes them).
    static const std::vector<std::pair<QString, QString>>& pages();  // name, title

    explicit MainWindow(QWidget* parent = nullptr);
    // Shows the named page; false for an unknown name.
    bool showPage(const QString& name);
    ResultPage* junkPage() const { return resultPage("junk"); }
    // The result screen of the named page, or null when it has none.
    ResultPage* resultPage(const QString& name) const;
    StatusPage* statusPage() const { return status_; }
    HidePage* hidePage() const { return hide_; }
    InfoPage* infoPage() const { return info_; }
    ArchivesPage* archivesPage() const { return archives_; }
    // Opens the uninstaller and scans, listing and ticking these applications moved to the
    // Trash (the Trash notification's Clean).
    void openUninstallerFor(const QStringList& trashed);
    ShredPage* shredPage() const { return shred_; }
    MaintenancePage* maintenancePage() const { return maintenance_; }
    NetworkPage* networkPage() const { return network_; }

  private:
    QListWidget* sidebar_;
    QStackedWidget* stack_;
    std::map<QString, ResultPage*> results_;
    StatusPage* status_;
    HidePage* hide_;
    InfoPage* info_;
    ArchivesPage* archives_;
    ShredPage* shred_;
    MaintenancePage* maintenance_;
    NetworkPage* network_;
    std::map<QString, int> index_;
    std::shared_ptr<QStringList> trashed_ = std::make_shared<QStringList>();
};

}  // namespace clarimond::desktop
