// The maintenance screen: flush the DNS cache (with the date of the last flush), keep the
// computer awake for a chosen time, and the NTFS volumes: their files, adding files, unmounting.
// The helper is only asked when a button is pressed.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "status/USBServices.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace clarimond {
class KeepAwake;
}

namespace clarimond::desktop {

class HelperReceiver;

class MaintenancePage : public QWidget {
    Q_OBJECT
  public:
    explicit MaintenancePage(QWidget* parent = nullptr);
    ~MaintenancePage() override;

    // Chooses files to copy onto a volume; the default is a file dialog.
    using FilePicker = std::function<QStringList()>;
    void setFilePicker(FilePicker p) { pick_ = std::move(p); }

    QString dnsDateText() const;
    QString statusText() const;
    bool busy() const { return busy_; }
    bool keepingAwake() const;
    // The keep-awake row's text: this screen's, another program's (with its process), or none.
    QString awakeStateText() const;
    QTreeWidget* volumes() const { return volumes_; }
    QTreeWidget* files() const { return files_; }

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

  signals:
    void dnsFlushed(bool ok);
    void volumesListed();
    void volumeWorkFinished();

  private:
    void updateDNSText();
    void setBusy(bool busy);
    void showMessage(const QString& text, bool failure = false);
    USBModelsPtr selectedVolume() const;
    void finishVolumeWork(const QString& message, bool failure);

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
    QLabel* status_;
    FilePicker pick_;
    bool busy_ = false;
    std::vector<USBModelsPtr> volumeList_;
    // After an add, the volume is listed again (it now shows at its writable mount) and its
    // files are shown.
    bool showFilesAfterListing_ = false;
    std::unique_ptr<KeepAwake> awake_;
    // The receiver of the request in flight; the helper holds it too.
    std::shared_ptr<HelperReceiver> receiver_;
};

}  // namespace clarimond::desktop
