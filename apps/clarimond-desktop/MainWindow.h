// The main window: a sidebar of the modules and one page per module.
#pragma once

#include <QMainWindow>
#include <map>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace clarimond::desktop {

class JunkPage;
class StatusPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The page names, in sidebar order (as `--screenshot PAGE` takes them).
    static const std::vector<std::pair<QString, QString>>& pages();  // name, title

    explicit MainWindow(QWidget* parent = nullptr);
    // Shows the named page; false for an unknown name.
    bool showPage(const QString& name);
    JunkPage* junkPage() const { return junk_; }
    StatusPage* statusPage() const { return status_; }

  private:
    QListWidget* sidebar_;
    QStackedWidget* stack_;
    JunkPage* junk_;
    StatusPage* status_;
    std::map<QString, int> index_;
};

}  // namespace clarimond::desktop
