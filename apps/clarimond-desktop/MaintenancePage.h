// The maintenance screen: flush the DNS cache (with the date of the last flush), keep the
// computer awake for a chosen time, the autostart entries (switched on or off, the user's own
// removed), and the NTFS volumes: their files, adding files, unmounting. The helper is only
// asked when a button is pressed.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "helper/HelperCall.h"
#include "status/MaintenanceServices.h"
#include "status/USBServices.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace clarimond {
class KeepAwake;
}

namespace clarimond::desktop {

class HelperNotice;

class MaintenancePage : public QWidget {
    Q_OBJECT
  public:
    explicit MaintenancePage(QWidget* parent = nullptr);
    ~MaintenancePage() override;

    // Chooses files to copy onto a volume; the default is a file dialog.
    using FilePicker = std::function<QStringList()>;
    void setFilePicker(FilePicker p) { pick_ = std::move(p); }
    // Asks before removing the named autostart entries; the default is a dialog.
    using RemoveConfirmer = std::function<bool(const QStringList& names)>;
    void setRemoveConfirmer(RemoveConfirmer c) { confirmRemove_ = std::move(c); }

    QString dnsDateText() const;
    QString statusText() const;
    bool busy() const { return busy_; }
    bool keepingAwake() const;
    // The keep-awake row's text: this screen's, another program's (with its process), or none.
    QString awakeStateText() const;
    QTreeWidget* volumes() const { return volumes_; }
    QTreeWidget* files() const { return files_; }
    QTreeWidget* autostartEntries() const { return autostart_; }
    const std::vector<MaintenanceItem>& items() const { return itemList_; }
    HelperNotice* helperNotice() const { return notice_; }
    QTabWidget* tabs() const { return tabs_; }

  public slots:
    void flushDNS();
    // Starts a keep-awake, or stops this screen's or another program's.
    void toggleKeepAwake();
    // Reads the keep-awake record again.
    void refreshKeepAwake();
    // Reads the mounted NTFS volumes again (off the interface thread).
    void refreshVolumes();
    // The files of the selected volume.
    void showFiles();
    void addFiles(const QStringList& files);
    void unmountSelected();
    // Reads the autostart entries again (off the interface thread).
    void refreshItems();
    // Switches the entry of the row on or off (a system entry through the helper).
    void switchItem(int row);
    // Removes the selected entries of the user's own, after asking.
    void removeSelectedItems();

  signals:
    void dnsFlushed(bool ok);
    void volumesListed();
    void volumeWorkFinished();
    void itemsListed();
    void itemSwitched(bool ok);
    void itemsRemoved(bool ok);

  private:
    void updateDNSText();
    void setBusy(bool busy);
    void showMessage(const QString& text, bool failure = false);
    USBModelsPtr selectedVolume() const;
    void finishVolumeWork(const QString& message, bool failure);
    using HelperDone = platform::Completion<HelperAnswer>;
    // Starts a helper job (send makes its request); done gets its completion on the interface
    // thread while this page lives.
    void callHelper(std::function<void(std::shared_ptr<DeleteFilesProgressProtocol>)> send,
                    int64_t answerIndex, std::function<void(const HelperDone&)> done,
                    std::function<bool(int64_t, bool)> endsEarly = {});

    QLabel* dnsDate_;
    QPushButton* flush_;
    QComboBox* duration_;
    QPushButton* awakeButton_;
    QLabel* awakeState_;
    QTreeWidget* volumes_;
    QTreeWidget* files_;
    QLabel* ntfsNote_;
    QPushButton* refresh_;
    QPushButton* addButton_;
    QPushButton* unmount_;
    QTreeWidget* autostart_;
    QLabel* autostartNote_;
    QPushButton* removeItems_;
    QTabWidget* tabs_;
    QLabel* status_;
    HelperNotice* notice_;
    FilePicker pick_;
    RemoveConfirmer confirmRemove_;
    std::vector<MaintenanceItem> itemList_;
    bool listingItems_ = false;
    bool busy_ = false;
    std::vector<USBModelsPtr> volumeList_;
    // After an add, the volume is listed again (it now shows at its writable mount) and its
    // files are shown.
    bool showFilesAfterListing_ = false;
    std::unique_ptr<KeepAwake> awake_;
    // The helper job in flight.
    platform::RunHandlePtr helperRun_;
};

}  // namespace clarimond::desktop
