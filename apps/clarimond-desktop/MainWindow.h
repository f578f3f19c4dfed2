// The main window: a sidebar of the modules and one page per module, the home page first; the
// menus (File, Language, Help with the links); the first-launch page; documents handed to the
// program or dropped on the window go to the archive tool.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QActionGroup;
class QListWidget;
class QMenu;
class QStackedWidget;

namespace clarimond::desktop {

class ArchivesPage;
class FirstLaunchPage;
class HidePage;
class HomePage;
class InfoPage;
class MaintenancePage;
class NetworkPage;
class ResultPage;
class ShredPage;
class StatusPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The page names, in sidebar order (as `--page` and `--screenshot PAGE` take them).
    static const std::vector<std::pair<QString, QString>>& pages();  // name, title

    explicit MainWindow(QWidget* parent = nullptr);
    // Shows the named page; false for an unknown name.
    bool showPage(const QString& name);
    QString currentPage() const;
    HomePage* homePage() const { return home_; }
    ResultPage* junkPage() const { return resultPage("junk"); }
    // The result screen of the named page, or null when it has none.
    ResultPage* resultPage(const QString& name) const;
    StatusPage* statusPage() const { return status_; }
    HidePage* hidePage() const { return hide_; }
    InfoPage* infoPage() const { return info_; }
    ArchivesPage* archivesPage() const { return archives_; }
    FirstLaunchPage* firstLaunchPage() const { return welcome_; }
    QListWidget* sidebar() const { return sidebar_; }
    // Opens the uninstaller and scans, listing and ticking these applications moved to the
    // Trash (the Trash notification's Clean).
    void openUninstallerFor(const QStringList& trashed);
    ShredPage* shredPage() const { return shred_; }
    MaintenancePage* maintenancePage() const { return maintenance_; }
    NetworkPage* networkPage() const { return network_; }

    // The first launch opens on the welcome page instead of the home page.
    void showFirstLaunch();
    // Documents handed to the program: each RAR archive opens in the archive tool, one after
    // the other; anything else is named in the status bar and left alone.
    void openDocuments(const QStringList& paths);

    // How a link key's page is opened (default: the desktop's browser); the tests watch it.
    using LinkOpener = std::function<bool(const QString& key)>;
    void setLinkOpener(LinkOpener opener) { openLink_ = std::move(opener); }
    // Runs once when the window closes (the shell's termination step: the helper's quit).
    void setOnClose(std::function<void()> f) { onClose_ = std::move(f); }

    QMenu* languageMenu() const { return languageMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    // Switches the language from the menu's entry for code (marked), as a click on it does.
    bool chooseLanguage(const QString& code);
    void openSettings();

  protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void buildMenus();
    void retranslate();
    void openFeature(int position);
    void nextDocument();

    QListWidget* sidebar_;
    QStackedWidget* stack_;
    HomePage* home_;
    FirstLaunchPage* welcome_;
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
    QMenu* fileMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QActionGroup* languages_ = nullptr;
    LinkOpener openLink_;
    std::function<void()> onClose_;
    QStringList documents_;  // archives waiting for the archive tool
};

}  // namespace clarimond::desktop
