/*
 * The maintenance screen, in four parts: a DNS cache flush done through the privileged helper, a
 * keep-awake that this page starts or stops, a tab of mounted NTFS volumes (list, show files, add
 * files, unmount) and a tab of login autostart entries (tick to switch, remove). Listings run
 * through runInBackground and come back to the interface thread, where each one ends by emitting a
 * signal. Helper jobs go through callHelper, which keeps the one running call in helperRun_. While
 * a job runs, busy_ and setBusy lock the buttons so that no second job can start. The constructor
 * builds the widgets, shows the stored flush date, unlocks the page and starts both listings.
 */
#include "MaintenancePage.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "Background.h"
#include "Confirm.h"
#include "Format.h"
#include "HelperNotice.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "status/MaintenanceServices.h"
#include "status/MaintenanceTasks.h"

namespace clarimond::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The date record through the string tables: its label and the date, or the no-history text.
QString dnsRecordText() {
    // An empty optional means no flush date is on record. Otherwise the label and the date as
    // DNSService formats it are joined with one space.
    auto date = DNSService::lastFlush(platform::UserDefaults::standard());
    if (!date) return localizedText("No cleanup history");
    return localizedText("Last Clear Data") + " " + qs(DNSService::dateText(*date));
}

// Builds a flat table with one selected row at a time. Its last column stretches, which is why the
// resize loops below fit only the columns before it.
QTreeWidget* makeTable(const QStringList& headers) {
    auto* t = new QTreeWidget;
    t->setHeaderLabels(headers);
    t->setRootIsDecorated(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->header()->setStretchLastSection(true);
    return t;
}

using HelperRequest = std::function<void(std::shared_ptr<DeleteFilesProgressProtocol>)>;

// A request sent off the interface thread: reaching the helper may mean starting it first.
HelperRequest offInterfaceThread(HelperRequest send) {
    // Calling the returned function starts a detached thread that runs send and returns at once.
    // The receiver's shared pointer is copied into the thread, so it lives as long as the send
    // does. Nothing joins the thread, and the answer only comes back through the receiver.
    return [send = std::move(send)](std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
        std::thread([send, receiver] { send(receiver); }).detach();
    };
}

}  // namespace

// Bundles the request, the reply index the caller waits for and the optional early-end test, then
// stores the running call in helperRun_. A second call would replace the first, so every caller
// checks busy_ before it gets here.
void MaintenancePage::callHelper(HelperRequest send, int64_t answerIndex,
                                 std::function<void(const HelperDone&)> done,
                                 std::function<bool(int64_t, bool)> endsEarly) {
    HelperCall call;
    call.send = std::move(send);
    call.answerIndex = answerIndex;
    call.endsEarly = std::move(endsEarly);
    platform::RunObserver<HelperAnswer> observer;
    // The completion comes on the main queue, which runs on the interface thread.
    observer.done = [self = QPointer<MaintenancePage>(this), done = std::move(done)](HelperDone c) {
        // If the page was destroyed before the answer came, nothing is touched. helperRun_ is
        // cleared before done runs, so a call that done starts itself would not be wiped
        // afterwards.
        if (!self) return;
        self->helperRun_.reset();
        done(c);
    };
    // addFiles cancels through helperRun_ when the mount never appears.
    helperRun_ = startHelperCall(std::move(call), std::move(observer));
}

MaintenancePage::MaintenancePage(QWidget* parent) : QWidget(parent) {
    // The DNS cache.
    dnsDate_ = new QLabel;
    flush_ = new QPushButton(localizedText("Flush DNS Cache"));
    auto* dnsBox = new QGroupBox(localizedText("Flush DNS Cache"));
    auto* dnsRow = new QHBoxLayout(dnsBox);
    dnsRow->addWidget(dnsDate_, 1);
    dnsRow->addWidget(flush_);

    // Keeping awake.
    duration_ = new QComboBox;
    for (const auto& [title, seconds] : KeepAwake::durations())
        duration_->addItem(localizedText(title), qs(title));
    awakeButton_ = new QPushButton;
    awakeState_ = new QLabel;
    // A sentence: it wraps rather than set the page's width (German needs the room).
    awakeState_->setWordWrap(true);
    auto* awakeBox = new QGroupBox(tr("Keep awake"));
    auto* awakeRow = new QHBoxLayout(awakeBox);
    awakeRow->addWidget(awakeState_, 1);
    awakeRow->addWidget(duration_);
    awakeRow->addWidget(awakeButton_);

    // NTFS volumes.
    volumes_ = makeTable(
        {tr("Device"), tr("Name"), tr("Mount point"), tr("Size"), tr("Driver"), tr("Access")});
    files_ = makeTable({tr("File"), tr("Size")});
    refresh_ = new QPushButton(tr("Refresh"));
    auto* showFilesButton = new QPushButton(tr("Show files"));
    addButton_ = new QPushButton(tr("Add files…"));
    unmount_ = new QPushButton(tr("Unmount"));
    auto* ntfsBox = new QGroupBox(tr("NTFS volumes"));
    auto* ntfsButtons = new QHBoxLayout;
    ntfsButtons->addWidget(refresh_);
    ntfsButtons->addWidget(showFilesButton);
    ntfsButtons->addStretch(1);
    ntfsButtons->addWidget(addButton_);
    ntfsButtons->addWidget(unmount_);
    ntfsNote_ = new QLabel;
    ntfsNote_->setVisible(false);
    auto* ntfsLayout = new QVBoxLayout(ntfsBox);
    ntfsLayout->addWidget(ntfsNote_);
    ntfsLayout->addWidget(volumes_, 1);
    ntfsLayout->addLayout(ntfsButtons);
    ntfsLayout->addWidget(files_, 1);

    // Autostart entries.
    autostart_ = makeTable({tr("Starts at login"), tr("Belongs to"), tr("File")});
    // Several entries may be selected, so removeSelectedItems can remove them in one job. The
    // volume and file tables keep single selection.
    autostart_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    autostartNote_ = new QLabel;
    autostartNote_->setWordWrap(true);
    auto* reloadItems = new QPushButton(tr("Refresh"));
    removeItems_ = new QPushButton(tr("Remove…"));
    auto* itemsButtons = new QHBoxLayout;
    itemsButtons->addWidget(autostartNote_, 1);
    itemsButtons->addWidget(reloadItems);
    itemsButtons->addWidget(removeItems_);
    auto* itemsPage = new QWidget;
    auto* itemsLayout = new QVBoxLayout(itemsPage);
    itemsLayout->addWidget(autostart_, 1);
    itemsLayout->addLayout(itemsButtons);

    auto* ntfsPage = new QWidget;
    auto* ntfsPageLayout = new QVBoxLayout(ntfsPage);
    ntfsPageLayout->setContentsMargins(0, 0, 0, 0);
    // Inside its tab the NTFS box drops its frame and title, because the tab label already names
    // it.
    ntfsBox->setFlat(true);
    ntfsBox->setTitle(QString());
    ntfsPageLayout->addWidget(ntfsBox);
    tabs_ = new QTabWidget;
    tabs_->addTab(itemsPage, tr("Autostart entries"));
    tabs_->addTab(ntfsPage, tr("NTFS volumes"));

    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_ = new HelperNotice;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dnsBox);
    layout->addWidget(awakeBox);
    layout->addWidget(tabs_, 1);
    layout->addWidget(status_);
    layout->addWidget(notice_);

    connect(reloadItems, &QPushButton::clicked, this, &MaintenancePage::refreshItems);
    connect(removeItems_, &QPushButton::clicked, this, &MaintenancePage::removeSelectedItems);
    connect(autostart_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int c) {
        // Setting check states while refreshItems fills the table also fires itemChanged, and
        // listingItems_ filters those out. Only the tick column counts. switchItem runs only when
        // the tick differs from the entry's recorded state, so setting the same state again does
        // nothing.
        if (c != 0 || listingItems_) return;
        int row = autostart_->indexOfTopLevelItem(item);
        bool wanted = item->checkState(0) == Qt::Checked;
        if (row >= 0 && row < static_cast<int>(itemList_.size()) &&
            itemList_[static_cast<size_t>(row)].enabled != wanted)
            switchItem(row);
    });
    connect(notice_, &HelperNotice::installFinished, this, [this](bool ok) {
        // Once the helper has been installed, the old status text is cleared.
        if (ok) showMessage({});
    });
    // removeSelectedItems removes only when this returns true. The names appear one per line, and
    // Cancel is the refusing button.
    confirmRemove_ = [this](const QStringList& names) {
        DestructiveQuestion q;
        q.title = localizedText("Maintenance");
        q.text = localizedText("Are you sure to delete the selected files?");
        q.informative = names.join('\n');
        q.refuse = QMessageBox::Cancel;
        return confirmDestructive(q, this);
    };

    connect(flush_, &QPushButton::clicked, this, &MaintenancePage::flushDNS);
    connect(awakeButton_, &QPushButton::clicked, this, &MaintenancePage::toggleKeepAwake);
    connect(refresh_, &QPushButton::clicked, this, &MaintenancePage::refreshVolumes);
    connect(showFilesButton, &QPushButton::clicked, this, &MaintenancePage::showFiles);
    // A new volume selection empties the file list, so any listed files belong to the selected
    // volume.
    connect(volumes_, &QTreeWidget::itemSelectionChanged, this, [this] { files_->clear(); });
    // pick_ is read when the button is clicked, so assigning it below is soon enough. A cancelled
    // dialog gives an empty list, which addFiles answers with its "Please Add Files" text.
    connect(addButton_, &QPushButton::clicked, this, [this] { addFiles(pick_()); });
    connect(unmount_, &QPushButton::clicked, this, &MaintenancePage::unmountSelected);
    pick_ = [this] { return QFileDialog::getOpenFileNames(this, tr("Add files to the volume")); };

    // Another program's keep-awake comes and goes without telling this screen.
    auto* awakeTimer = new QTimer(this);
    // Polling every 2000 ms catches a keep-awake that another process starts or stops.
    connect(awakeTimer, &QTimer::timeout, this, &MaintenancePage::refreshKeepAwake);
    awakeTimer->start(2000);

    updateDNSText();
    // setBusy(false) also runs refreshKeepAwake, which sets the keep-awake button's first text.
    // The two listings after it finish later, in the background.
    setBusy(false);
    refreshVolumes();
    refreshItems();
}

MaintenancePage::~MaintenancePage() = default;

QString MaintenancePage::dnsDateText() const { return dnsDate_->text(); }
QString MaintenancePage::statusText() const { return status_->text(); }
// True only for a keep-awake that this page started and that is still running. One started
// elsewhere is detected in refreshKeepAwake.
bool MaintenancePage::keepingAwake() const { return awake_ && awake_->isRunning(); }

void MaintenancePage::updateDNSText() { dnsDate_->setText(dnsRecordText()); }

// Locks or unlocks every button that starts a helper or volume job, together with the autostart
// ticks. The reload and show-files buttons stay usable. The keep-awake controls are recomputed by
// refreshKeepAwake rather than locked.
void MaintenancePage::setBusy(bool busy) {
    busy_ = busy;
    for (QPushButton* b : {flush_, refresh_, addButton_, unmount_, removeItems_})
        b->setEnabled(!busy);
    autostart_->setEnabled(!busy);
    refreshKeepAwake();
}

void MaintenancePage::refreshKeepAwake() {
    bool awake = keepingAwake();
    // A keep-awake the command line (or another window) started is the same one record away.
    std::optional<KeepAwake::Running> other;
    // The record of another keep-awake is looked up only when this page runs none. The duration is
    // locked while either kind runs, and in both cases the button offers Stop.
    if (!awake) other = KeepAwake::running(platform::Layout::current());
    duration_->setEnabled(!awake && !other);
    awakeButton_->setText(awake || other ? tr("Stop") : tr("Keep awake"));
    if (awake)
        awakeState_->setText(tr("The computer stays awake (%1).").arg(duration_->currentText()));
    else if (other)
        awakeState_->setText(
            tr("A keep-awake started elsewhere is running (process %1).").arg(other->ownerProcess));
    else
        awakeState_->setText(tr("The computer may sleep as usual."));
}

QString MaintenancePage::awakeStateText() const { return awakeState_->text(); }

void MaintenancePage::showMessage(const QString& text, bool failure) {
    // The failure look is set before the text. An empty text clears the line.
    setFailureLook(status_, failure);
    status_->setText(text);
}

void MaintenancePage::flushDNS() {
    // The request runs off the interface thread, and the job waits for the reply at
    // DNSService::kModuleIndex.
    if (busy_) return;
    setBusy(true);
    notice_->clear();
    showMessage(tr("Flushing the DNS cache…"));
    callHelper(
        offInterfaceThread([](auto receiver) { DNSService::flush(receiver); }),
        DNSService::kModuleIndex, [this](const HelperDone& c) {
            if (!c.error.empty()) {
                // A non-empty error means the helper was not reached. The notice shows why, and
                // the status line is cleared.
                setBusy(false);
                showMessage({});
                notice_->showFailure(c.error);
                emit dnsFlushed(false);
                return;
            }
            const auto* answer = c.results.reply(DNSService::kModuleIndex);
            // A missing reply counts as a failure. The date label is reread after applyResult,
            // which is given the stored defaults and the current time.
            const bool ok = answer && answer->ok;
            std::string message = DNSService::applyResult(ok, platform::UserDefaults::standard(),
                                                          std::chrono::system_clock::now());
            std::string resolver = answer ? DNSService::resolverOf(answer->folders) : std::string();
            updateDNSText();
            setBusy(false);
            // For example, a success with a resolver reads "message — report (resolver)". A
            // failure names the resolver that could not be flushed, or says that neither resolver
            // cache was found.
            QString text = localizedText(message) + " — " + localizedText(DNSService::report(ok));
            if (ok && !resolver.empty())
                text += " (" + qs(resolver) + ")";
            else if (!ok)
                text += resolver.empty() ? tr(" No resolver cache was found (neither "
                                              "systemd-resolved nor nscd).")
                                         : tr(" %1 could not be flushed.").arg(qs(resolver));
            showMessage(text, !ok);
            emit dnsFlushed(ok);
        });
}

// Three cases. This page's own keep-awake is stopped, and its end handler updates the screen. A
// keep-awake recorded elsewhere is asked to stop, with a message if that fails. Otherwise a new
// one starts for the chosen duration.
void MaintenancePage::toggleKeepAwake() {
    if (keepingAwake()) {
        awake_->stop();  // the end handler updates the screen
        return;
    }
    const platform::Layout layout = platform::Layout::current();
    if (KeepAwake::running(layout)) {
        if (!KeepAwake::stopRunning(layout))
            showMessage(localizedText("Keep-awake is already running"), true);
        refreshKeepAwake();
        return;
    }
    // The old KeepAwake, if any, is destroyed here. Its raw pointer is captured, so an end handler
    // belonging to a replaced KeepAwake finds awake_ changed and does nothing.
    awake_ = std::make_unique<KeepAwake>();
    const std::string title = duration_->currentData().toString().toStdString();
    QPointer<MaintenancePage> self(this);
    KeepAwake* awake = awake_.get();
    platform::Error error =
        awake_->start(std::to_string(KeepAwake::secondsForTitle(title)), layout,
                      [self, awake, tool = layout.caffeinateTool()](int code) {
                          if (!self || self->awake_.get() != awake) return;
                          self->refreshKeepAwake();
                          // An empty error from failure(code) means a normal end. Any other error
                          // is shown after the tool name that was captured when the keep-awake
                          // started.
                          platform::Error why = awake->failure(code);
                          if (!why)
                              self->showMessage(tr("The keep-awake has ended."));
                          else
                              self->showMessage(qs(tool + ": " + why.message()), true);
                      });
    // A start error is shown, and the controls are refreshed whether or not the start worked.
    if (error) showMessage(localizedText(error.message()), true);
    refreshKeepAwake();
}

void MaintenancePage::refreshVolumes() {
    runInBackground<std::vector<USBModelsPtr>>(
        this,
        [layout = platform::Layout::current()] { return USBServices::listNTFSVolumes(layout); },
        [this](std::vector<USBModelsPtr> list) {
            // The selection is kept by disk id, not by row. If "disk2" sat in row 1 and the new
            // list puts it in row 0, row 0 is selected. If the disk is gone, row 0 is selected,
            // and if the id repeats, its last row wins.
            auto selected = selectedVolume();
            std::string keep = selected ? selected->diskId : std::string();
            volumeList_ = std::move(list);
            volumes_->clear();
            files_->clear();
            for (const auto& v : volumeList_) {
                auto* item = new QTreeWidgetItem(
                    {qs(v->diskId), qs(v->name), qs(v->url.path()), humanBytes(v->size),
                     qs(v->description),
                     USBServices::isMountedForWriting(*v) ? tr("read-write") : tr("read-only")});
                volumes_->addTopLevelItem(item);
            }
            for (int c = 0; c < volumes_->columnCount() - 1; ++c)
                volumes_->resizeColumnToContents(c);
            ntfsNote_->setText(volumeList_.empty() ? tr("No NTFS volume is mounted.") : QString());
            ntfsNote_->setVisible(volumeList_.empty());
            int row = 0;
            for (size_t i = 0; i < volumeList_.size(); ++i)
                if (volumeList_[i]->diskId == keep) row = static_cast<int>(i);
            if (!volumeList_.empty()) volumes_->setCurrentItem(volumes_->topLevelItem(row));
            // std::exchange uses the flag set by addFiles for this one listing only, then clears
            // it.
            if (std::exchange(showFilesAfterListing_, false) && !volumeList_.empty()) showFiles();
            emit volumesListed();
        });
}

// Null when no row is current or the row lies beyond volumeList_.
USBModelsPtr MaintenancePage::selectedVolume() const {
    int row = volumes_->indexOfTopLevelItem(volumes_->currentItem());
    if (row < 0 || row >= static_cast<int>(volumeList_.size())) return nullptr;
    return volumeList_[static_cast<size_t>(row)];
}

void MaintenancePage::showFiles() {
    auto v = selectedVolume();
    if (!v) {
        showMessage(localizedText(USBServices::kChooseDisk));
        return;
    }
    // The files are read in the background. Folders get a trailing slash, and volumeWorkFinished
    // is emitted here too.
    runInBackground<std::vector<DetailInfoPtr>>(
        this,
        [v, layout = platform::Layout::current()] {
            return USBServices::filesOf(USBServices::filesFolder(*v, layout));
        },
        [this](std::vector<DetailInfoPtr> list) {
            files_->clear();
            for (const auto& f : list)
                files_->addTopLevelItem(
                    new QTreeWidgetItem({qs(f->title) + (f->kind == DetailKind::Folder ? "/" : ""),
                                         humanBytes(f->size)}));
            files_->resizeColumnToContents(0);
            emit volumeWorkFinished();
        });
}

void MaintenancePage::finishVolumeWork(const QString& message, bool failure) {
    setBusy(false);
    showMessage(message, failure);
    emit volumeWorkFinished();
}

void MaintenancePage::addFiles(const QStringList& chosen) {
    // Checks, in order: no job running, a volume selected, at least one file chosen. %n picks the
    // plural form from the file count.
    if (busy_) return;
    auto v = selectedVolume();
    if (!v) {
        showMessage(localizedText(USBServices::kChooseDisk));
        return;
    }
    if (chosen.isEmpty()) {
        showMessage(localizedText("Please Add Files"));
        return;
    }
    std::vector<std::string> files;
    for (const auto& f : chosen) files.push_back(f.toStdString());
    setBusy(true);
    notice_->clear();
    showMessage(
        tr("Adding %n items to %1…", nullptr, static_cast<int>(files.size())).arg(qs(v->name)));
    // Ends once: the helper's refusal, its copy answer or a mount that never appeared.
    auto ended = std::make_shared<bool>(false);
    auto end = [this, ended](const QString& message, bool failure) {
        if (*ended) return;
        *ended = true;
        finishVolumeWork(message, failure);
        showFilesAfterListing_ = true;
        refreshVolumes();
    };
    const QString disk = qs(v->diskId);
    const auto& layout = platform::Layout::current();
    const int64_t row = volumes_->indexOfTopLevelItem(volumes_->currentItem());
    // The row of the selected volume goes into the request along with the files.
    auto folders = USBServices::addFilesDictionary(*v, files, row);
    bool writable = USBServices::isMountedForWriting(*v);
    // The mount (reply -1) and the copy (reply -2) are steps of one job: a failed mount ends
    // it. The mount is polled for up to ten seconds: not on the interface thread.
    auto send = [this, v, layout, folders, writable, end, disk](auto receiver) {
        // The helper steps are built for this receiver, then USBServices::addFiles runs in the
        // background. A false result means the writable mount never appeared.
        auto steps = USBServices::helperSteps(*v, layout, receiver);
        runInBackground<bool>(
            this,
            [folders, writable, steps] { return USBServices::addFiles(folders, writable, steps); },
            [this, end, disk](bool sent) {
                if (sent) return;
                end(tr("The writable mount of %1 did not appear.").arg(disk), true);
                // The helper will send no copy reply, so the call is cancelled. end has already
                // run, so the done callback below changes nothing.
                if (helperRun_) helperRun_->cancel();  // no copy is coming
            });
    };
    // The call waits for the copy reply (-2). The last function ends it early when the mount reply
    // (-1) fails.
    callHelper(
        send, -2,
        [this, end, disk](const HelperDone& c) {
            if (!c.error.empty()) {
                end({}, true);
                notice_->showFailure(c.error);
                return;
            }
            if (const auto* mount = c.results.reply(-1); mount && !mount->ok)
                return end(localizedText("Cann't Add file to this disk") +
                               tr(" (the helper could not mount %1 for writing; is ntfs-3g "
                                  "installed?)")
                                   .arg(disk),
                           true);
            const auto* copy = c.results.reply(-2);
            int copied = 0, skipped = 0;
            // Each copied entry counts as copied or not. For example, three entries with two done
            // read "2 copied, 1 not copied", shown as a failure. A missing or failed copy reply
            // also shows as a failure.
            if (copy)
                for (const auto& [_, status] : copy->folders)
                    (helperEntryDone(status) ? copied : skipped)++;
            end(tr("%1 copied, %2 not copied (unreadable for you, or the name is taken).")
                    .arg(copied)
                    .arg(skipped),
                skipped > 0 || !copy || !copy->ok);
        },
        [](int64_t index, bool ok) { return index == -1 && !ok; });
}

void MaintenancePage::unmountSelected() {
    if (busy_) return;
    auto v = selectedVolume();
    if (!v) {
        showMessage(localizedText(USBServices::kChooseDisk));
        return;
    }
    // The unmount is prepared in the background. It either finishes there or returns a helper
    // request, which then waits for reply 0. The volume list is refreshed only after a success.
    setBusy(true);
    const QString where = qs(v->url.path());
    auto done = [this](const QString& message, bool failure) {
        finishVolumeWork(message, failure);
        if (!failure) refreshVolumes();
    };
    runInBackground<USBServices::Unmount>(
        this,
        [v, layout = platform::Layout::current()] { return USBServices::unmount(*v, layout); },
        [this, done, where](USBServices::Unmount how) {
            if (!how.helperRequest)
                return done(!how.error ? localizedText(USBServices::kUnmountFinished)
                                       : qs(how.error.message()),
                            static_cast<bool>(how.error));
            callHelper(how.helperRequest, 0, [this, done, where](const HelperDone& c) {
                if (!c.error.empty()) {
                    done({}, true);
                    notice_->showFailure(c.error);
                    return;
                }
                const auto* answer = c.results.reply(0);
                const bool ok = answer && answer->ok;
                done(ok ? localizedText(USBServices::kUnmountFinished)
                        : tr("%1 could not be unmounted.").arg(where),
                     !ok);
            });
        });
}

void MaintenancePage::refreshItems() {
    runInBackground<std::vector<MaintenanceItem>>(
        this, [layout = platform::Layout::current()] { return MaintenanceServices::items(layout); },
        [this](std::vector<MaintenanceItem> items) {
            itemList_ = std::move(items);
            // listingItems_ stays true while the ticks are set, so itemChanged starts no switch.
            // The second column tells system entries from the user's own, and from the user's own
            // that override a system one.
            listingItems_ = true;
            autostart_->clear();
            for (const auto& i : itemList_) {
                auto* item = new QTreeWidgetItem(
                    {qs(i.name),
                     i.system
                         ? tr("System")
                         : (i.overridesSystem ? tr("Yours (over a system entry)") : tr("Yours")),
                     qs(i.fileName)});
                item->setCheckState(0, i.enabled ? Qt::Checked : Qt::Unchecked);
                item->setToolTip(0, qs(i.path));
                item->setToolTip(2, qs(i.path));
                autostart_->addTopLevelItem(item);
            }
            // All columns but the stretching last one are fitted to their contents.
            for (int c = 0; c < autostart_->columnCount() - 1; ++c)
                autostart_->resizeColumnToContents(c);
            listingItems_ = false;
            autostartNote_->setText(itemList_.empty()
                                        ? tr("No program starts at login.")
                                        : tr("Untick an entry to keep it from starting at login. A "
                                             "system entry is switched for you alone."));
            emit itemsListed();
        });
}

void MaintenancePage::switchItem(int row) {
    // The entry is copied because refreshItems may replace itemList_ before the answer comes. The
    // message then needs the old enabled state: an entry that was enabled now "no longer starts at
    // login".
    if (busy_ || row < 0 || row >= static_cast<int>(itemList_.size())) return;
    const MaintenanceItem item = itemList_[static_cast<size_t>(row)];
    setBusy(true);
    notice_->clear();
    auto done = [this](const QString& message, bool failure) {
        setBusy(false);
        showMessage(message, failure);
        refreshItems();
        emit itemSwitched(!failure);
    };
    const QString name = qs(item.name);
    // A system entry goes through the helper.
    callHelper(offInterfaceThread([path = item.path, row](auto receiver) {
                   // The entry's path, 0 and the row go to MaintenanceServices::switchItem.
                   MaintenanceServices::switchItem(path, 0, row, receiver);
               }),
               MaintenanceServices::kModuleIndex, [this, done, name, item](const HelperDone& c) {
                   if (!c.error.empty()) {
                       done({}, true);
                       notice_->showFailure(c.error);
                       return;
                   }
                   const auto* answer = c.results.reply(MaintenanceServices::kModuleIndex);
                   if (!answer || !answer->ok)
                       done(tr("%1 could not be switched.").arg(name), true);
                   else
                       done(item.enabled ? tr("%1 no longer starts at login.").arg(name)
                                         : tr("%1 starts at login again.").arg(name),
                            false);
               });
}

void MaintenancePage::removeSelectedItems() {
    if (busy_) return;
    std::vector<MaintenanceItem> chosen;
    QStringList names;
    bool system = false;
    // System entries are skipped but noted, and rows beyond itemList_ are ignored. Each name
    // carries its path for the confirmation.
    for (auto* selected : autostart_->selectedItems()) {
        int row = autostart_->indexOfTopLevelItem(selected);
        if (row < 0 || row >= static_cast<int>(itemList_.size())) continue;
        const auto& item = itemList_[static_cast<size_t>(row)];
        if (item.system) {
            system = true;
            continue;
        }
        chosen.push_back(item);
        names << qs(item.name) + "  (" + qs(item.path) + ")";
    }
    // When nothing removable was selected, the message says whether only system entries were.
    if (chosen.empty()) {
        showMessage(system ? tr("A system entry cannot be removed; untick it to keep it from "
                                "starting.")
                           : tr("Select your own entries to remove."));
        return;
    }
    // A missing confirmation counts as a refusal.
    if (!confirmRemove_ || !confirmRemove_(names)) {
        showMessage(tr("Nothing was removed."));
        return;
    }
    setBusy(true);
    notice_->clear();
    const int wanted = static_cast<int>(chosen.size());
    callHelper([chosen](auto receiver) { MaintenanceServices::removeItems(chosen, receiver); },
               MaintenanceServices::kModuleIndex,
               [this, wanted](const HelperDone& c) {
                   setBusy(false);
                   if (!c.error.empty()) {
                       notice_->showFailure(c.error);
                       refreshItems();
                       emit itemsRemoved(false);
                       return;
                   }
                   const auto* answer = c.results.reply(MaintenanceServices::kModuleIndex);
                   // Success needs an ok answer and one processed entry per chosen entry. For
                   // example, three chosen and two processed show "Removed 2 of 3 entries." with
                   // the failure look. %n is the chosen count and %1 the processed count.
                   const int removed = static_cast<int>(c.results.processed.size());
                   const bool all = answer && answer->ok && removed == wanted;
                   showMessage(tr("Removed %1 of %n entries.", nullptr, wanted).arg(removed), !all);
                   refreshItems();
                   emit itemsRemoved(all);
               });
}

}  // namespace clarimond::desktop
