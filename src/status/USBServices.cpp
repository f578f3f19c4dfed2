/*
 * Finds mounted NTFS volumes, lists their top-level files, and drives adding files and unmounting
 * through the helper. A volume the helper has mounted for writing replaces that device's other
 * mounts in the list. Adding files sends a mount request unless the volume is already writable,
 * polls for the writable mount, then copies. For the copy, CopyWalk opens every picked item in
 * this process without following links and hands the open descriptors to the sender in batches,
 * merging each request's answer into one. Unmounting uses udisksctl where it can and otherwise
 * hands back the helper request for the caller to send.
 */
#include "status/USBServices.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "helper/HelperCall.h"
#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/core/FileURL.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/OpenTree.h"
#include "platform/system/CommandRunner.h"
#include "scan/FolderServices.h"

namespace clarimond {

using platform::PlistValue;

namespace {

// Either field can name NTFS: the volume's type, or a mount description of "ntfs" or "ntfs3". A
// mount described only as "fuseblk" counts through its type alone.
bool isNTFS(const platform::MountedVolume& v) {
    return v.type == "ntfs" || v.description == "ntfs" || v.description == "ntfs3";
}

// Both conditions must hold: the mount sits at the point the layout derives from this device name,
// and its description contains the layout's marker. An unrelated mount at that place is therefore
// not taken for the helper's.
bool isHelperMount(const platform::MountedVolume& v, const platform::Layout& layout) {
    return v.path == layout.ntfsWritableMountPoint(v.deviceName) &&
           v.description.find(layout.ntfsWritableMarker()) != std::string::npos;
}

PlistValue ints(std::initializer_list<int64_t> values) {
    PlistValue a = PlistValue::array();
    for (auto v : values) a.append(PlistValue(static_cast<long long>(v)));
    return a;
}

bool doneStatus(const PlistValue& list) { return helperEntryDone(list); }

// Walks the picked items with this process's own rights and sends them in batches.
class CopyWalk {
  public:
    // folders_ and send_ are held by reference, so a walk must not outlive the dictionary or the
    // sender; copyFiles runs it as a temporary.
    CopyWalk(const PlistValue::Dict& folders, const USBServices::CopySender& send)
        : folders_(folders), send_(send) {}

    USBServices::CopyAnswer run() {
        USBServices::CopyAnswer answer;
        // The dictionary holds the device first and the mount point last, so fewer than three
        // entries means nothing was picked. The answer then stays not ok, with no folders and no
        // failure.
        if (folders_.size() < 3) return answer;
        for (size_t i = 1; i + 1 < folders_.size(); ++i) {
            current_ = folders_[i].first;
            status_[current_] = true;
            walkPicked(current_);
            if (!failure_.empty()) break;
        }
        if (failure_.empty()) flush();
        answer.failure = failure_;
        answer.ok = failure_.empty() && copiedSomething_;
        // Example: the entry ("/home/u/a", [2, 1]) comes back as ("/home/u/a", [2, 1, 1]) when it
        // was sent and never reported failed, and with a trailing 0 otherwise. Picked items never
        // reached after a lost request enter status_ here as false.
        for (size_t i = 1; i + 1 < folders_.size(); ++i) {
            const auto& [path, location] = folders_[i];
            bool done = status_[path] && sentAny_[path];
            if (!done) answer.ok = false;
            PlistValue list = location.isArray() ? location : PlistValue::array();
            list.append(PlistValue(static_cast<long long>(done ? 1 : 0)));
            answer.folders.emplace_back(path, std::move(list));
        }
        return answer;
    }

  private:
    // Checked after each opened item. A lost request, or a failed report for the current item,
    // stops its walk; the next picked item still starts with a fresh true status.
    bool stopped() const { return !failure_.empty() || !status_.at(current_); }

    // Returning false from the callback ends openTreeNoFollow early. A walk that does not complete
    // marks the picked item as not done.
    void walkPicked(const std::string& path) {
        bool complete = platform::openTreeNoFollow(path, [&](platform::OpenedItem& opened) {
            PlistValue item = PlistValue::dict();
            item.set("source", current_);
            item.set("path", opened.relative);
            if (opened.folder) item.set("folder", PlistValue(true));
            push(std::move(item), std::move(opened.fd));
            return !stopped();
        });
        if (!complete) status_[path] = false;
    }

    // An item's "fd" is the index of its descriptor in the batch's descriptor list, set only when
    // a valid descriptor came with it. A batch goes out at 200 descriptors or 4000 items,
    // whichever comes first; items without a descriptor count only toward the 4000.
    void push(PlistValue item, platform::UniqueFd fd) {
        if (!batch_) batch_ = std::make_shared<HelperAttachment>();
        if (fd.valid()) {
            item.set("fd", PlistValue(static_cast<long long>(batch_->descriptors.size())));
            batch_->descriptors.push_back(std::move(fd));
        }
        batch_->items.append(std::move(item));
        sentAny_[current_] = true;
        if (batch_->descriptors.size() >= USBServices::kCopyBatchFiles ||
            batch_->items.asArray()->size() >= USBServices::kCopyBatchItems)
            flush();
    }

    void flush() {
        if (!batch_ || batch_->items.asArray()->empty()) return;
        auto batch = std::move(batch_);
        // The device and the mount point, and the picked items this request carries.
        PlistValue::Dict folders;
        // Each request names the device and the mount point, plus only those picked items that
        // have entries in this batch, matched through each item's "source". An item spread over
        // several batches appears in each of them.
        folders.push_back(folders_.front());
        for (size_t i = 1; i + 1 < folders_.size(); ++i) {
            const std::string& path = folders_[i].first;
            for (const auto& item : *batch->items.asArray())
                if (item.get("source")->asString() == path) {
                    folders.push_back(folders_[i]);
                    break;
                }
        }
        folders.push_back(folders_.back());
        auto reply = send_(folders, batch);
        // A lost request sets failure_, which ends both the walk and the loop in run; nothing
        // already sent is undone.
        if (!reply.failure.empty()) {
            failure_ = reply.failure;
            return;
        }
        copiedSomething_ = copiedSomething_ || reply.ok;
        // A picked item of this request counts as done only where the answer says so.
        for (size_t i = 1; i + 1 < folders.size(); ++i) {
            // When the answer lists a path more than once, its last entry decides. A picked item
            // not reported done is marked failed, so stopped() ends its walk and its remaining
            // files are never sent.
            bool done = false;
            for (const auto& [path, list] : reply.folders)
                if (path == folders[i].first) done = doneStatus(list);
            if (done)
                copiedSomething_ = true;
            else
                status_[folders[i].first] = false;
        }
    }

    const PlistValue::Dict& folders_;
    const USBServices::CopySender& send_;
    std::string current_;
    std::map<std::string, bool> status_;   // picked path -> nothing of it failed so far
    std::map<std::string, bool> sentAny_;  // picked path -> something of it was sent
    std::shared_ptr<HelperAttachment> batch_;
    bool copiedSomething_ = false;
    std::string failure_;
};

// Receives the answer of one copy request for the thread that sent it, passing each item's
// progress on to the caller's receiver.
class CopyRequestReceiver : public DeleteFilesProgressProtocol {
  public:
    explicit CopyRequestReceiver(std::shared_ptr<DeleteFilesProgressProtocol> forward)
        : forward_(std::move(forward)) {}
    // An empty error is replaced by a fixed reason, because CopyWalk reads an empty failure as no
    // failure at all.
    void installFailWithError(const std::string& error, int64_t) override {
        std::lock_guard lock(mutex_);
        reply_.failure = error.empty() ? "the helper did not answer" : error;
        done_ = true;
        cv_.notify_all();
    }
    // Progress goes straight to the caller's receiver, outside the lock and on whichever thread
    // delivers it.
    void processedWithUrl(const std::string& url, int64_t size, int64_t index) override {
        if (forward_) forward_->processedWithUrl(url, size, index);
    }
    void finishedWithResult(bool ok, const PlistValue::Dict& folders, int64_t) override {
        std::lock_guard lock(mutex_);
        reply_.ok = ok;
        reply_.folders = folders;
        done_ = true;
        cv_.notify_all();
    }
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wakeups.
    USBServices::CopyReply wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
        return reply_;
    }

  private:
    std::shared_ptr<DeleteFilesProgressProtocol> forward_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    USBServices::CopyReply reply_;
};

}  // namespace

USBServices::CopyAnswer USBServices::copyFiles(const PlistValue::Dict& folders,
                                               const CopySender& send) {
    return CopyWalk(folders, send).run();
}

std::vector<USBModelsPtr> USBServices::listNTFSVolumes(const platform::Layout& layout) {
    std::vector<USBModelsPtr> out;
    // Two passes over one snapshot: the first collects the devices the helper has mounted for
    // writing, and the second drops those devices' other mounts.
    auto volumes = platform::mountedVolumes(layout, 0);
    std::set<std::string> atHelperMount;
    for (const auto& v : volumes)
        if (isHelperMount(v, layout)) atHelperMount.insert(v.deviceName);
    for (const auto& v : volumes) {
        if (v.deviceName.empty()) continue;
        // A volume the helper mounted for writing is that mount, and nowhere else.
        if (atHelperMount.count(v.deviceName) && !isHelperMount(v, layout)) continue;
        // The helper's writable mount stands for its volume once the volume is mounted there:
        // only root mounts at that place, and a user cannot read the device to see NTFS.
        if (!isNTFS(v) && !isHelperMount(v, layout)) continue;
        auto m = std::make_shared<USBModels>();
        m->url = FileURL::fromPath(v.path);
        m->diskId = v.deviceName;
        m->name = v.name;
        m->icon = v.removable ? "usb" : "drive";
        m->size = v.capacity;
        m->device = v.device;
        m->description = v.description;
        m->writable = v.writable;
        out.push_back(std::move(m));
    }
    return out;
}

std::string USBServices::bsdName(const std::string& path, const platform::Layout& layout) {
    for (const auto& v : platform::mountedVolumes(layout, 0))
        if (v.path == path) return v.deviceName;
    return {};
}

bool USBServices::isMountedForWriting(const USBModels& volume) {
    return volume.writable && (volume.description == "ntfs3" || volume.description == "fuseblk");
}

std::string USBServices::mountDescriptionAt(const std::string& path,
                                            const platform::Layout& layout) {
    // An empty result means nothing is mounted at path, or the mount there has an empty
    // description; filesFolder and unmount treat both cases alike.
    std::string description;
    for (const auto& v : platform::mountedVolumes(layout, 0))
        if (v.path == path) description = v.description;  // the last mount is the visible one
    return description;
}

std::string USBServices::filesFolder(const USBModels& volume, const platform::Layout& layout) {
    std::string writable = layout.ntfsWritableMountPoint(volume.diskId);
    if (!mountDescriptionAt(writable, layout).empty()) return writable;
    return volume.url.path();
}

// Entries whose resource values cannot be read are skipped. findex counts only the kept entries,
// so indexes run 0, 1, 2 without gaps. Folders get size 0 instead of a measured total.
std::vector<DetailInfoPtr> USBServices::filesOf(const std::string& folder) {
    std::vector<DetailInfoPtr> files;
    for (const auto& name : platform::directoryEntryNames(folder)) {
        auto values = platform::resourceValues(folder + "/" + name);
        if (!values) continue;
        auto kind = FolderServices::kindOf(*values);
        int64_t size = values->isDirectory ? 0 : values->fileSize;
        auto detail = FolderServices::makeDetail(*values, TickState::unticked, size, kind);
        detail->findex = static_cast<int64_t>(files.size());
        files.push_back(std::move(detail));
    }
    return files;
}

// Example: diskId "sdb1", files ["/a", "/b"], row 3 and mount "/media/x" give [("sdb1", [3]),
// ("/a", [3, 1]), ("/b", [3, 1]), ("/media/x", [3])]. CopyWalk relies on this order: device first,
// mount point last.
PlistValue::Dict USBServices::addFilesDictionary(const USBModels& volume,
                                                 const std::vector<std::string>& files,
                                                 int64_t selectedRow) {
    PlistValue::Dict d;
    const int64_t last = static_cast<int64_t>(files.size()) - 1;
    d.emplace_back(volume.diskId, ints({selectedRow}));
    for (const auto& f : files) d.emplace_back(f, ints({selectedRow, last}));
    d.emplace_back(volume.url.path(), ints({selectedRow}));
    return d;
}

bool USBServices::addFiles(const PlistValue::Dict& folders, bool alreadyWritable,
                           const AddFilesSteps& steps) {
    // The mount request is not awaited; readiness is judged only by polling. Each poll waits
    // first, so with the real steps the first check comes one second after the request and the
    // last after ten.
    if (!alreadyWritable) {
        steps.send(folders, kHelperMountNTFS, -1);
        bool appeared = false;
        for (int poll = 0; poll < kMountPolls && !appeared; ++poll) {
            steps.wait();
            appeared = steps.writableMountAppeared();
        }
        if (!appeared) return false;
    }
    // true says only that the copy was sent; its outcome reaches the steps' receiver, not the
    // caller.
    steps.send(folders, kHelperCopyToNTFS, -2);
    return true;
}

USBServices::AddFilesSteps USBServices::helperSteps(
    const USBModels& volume, const platform::Layout& layout,
    std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    AddFilesSteps steps;
    steps.send = [receiver](const PlistValue::Dict& folders, int64_t type, int64_t index) {
        // XPCUtil's entry point runs on the main queue.
        if (type != kHelperCopyToNTFS) {
            // Requests other than the copy are posted to the main queue and not awaited.
            platform::MainQueue::shared().async(
                [=] { XPCUtil::shared().operationWithFolder(folders, receiver, type, index); });
            return;
        }
        // The copy is opened here and sent request by request, each awaited on this thread.
        auto answer = copyFiles(folders, [&](const PlistValue::Dict& part,
                                             std::shared_ptr<const HelperAttachment> attachment) {
            auto one = std::make_shared<CopyRequestReceiver>(receiver);
            platform::MainQueue::shared().async(
                [=] { XPCUtil::shared().operationWithFolder(part, one, type, index, attachment); });
            return one->wait();
        });
        // The caller's receiver hears once, after every request: either the lost request's reason,
        // or the merged ok flag and per-item statuses.
        if (!answer.failure.empty())
            receiver->installFailWithError(answer.failure, index);
        else
            receiver->finishedWithResult(answer.ok, answer.folders, index);
    };
    std::string point = layout.ntfsWritableMountPoint(volume.diskId);
    std::string marker = layout.ntfsWritableMarker();
    steps.writableMountAppeared = [point, marker, layout] {
        return mountDescriptionAt(point, layout).find(marker) != std::string::npos;
    };
    steps.wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    return steps;
}

USBServices::Unmount USBServices::unmount(const USBModels& volume, const platform::Layout& layout) {
    const std::string udisks = layout.udisksctlTool();
    std::string writable = layout.ntfsWritableMountPoint(volume.diskId);
    // udisks did not make the helper's mount and would only ask for a password: the helper
    // that made it takes it down.
    if (volume.url.path() != writable && !platform::findProgram(udisks).empty() &&
        !volume.device.empty()) {
        // Success needs both a launched process and exit code 0, and gives back neither an error
        // nor a helper request.
        auto r = platform::runCommand(udisks, {"unmount", "--block-device", volume.device});
        if (r.launched && r.exitCode == 0) return {};
        std::string why = platform::trimmedText(r.errorOutput);
        // A failure with error text is returned as is; a failure without any falls through to the
        // helper request.
        if (!why.empty()) return {platform::Error::because(std::move(why)), {}};
    }
    PlistValue::Dict folders;
    // The helper's list names the writable mount when something is mounted there, and the volume's
    // own mount when it differs. A volume sitting at an empty writable mount point leaves the list
    // empty.
    if (!mountDescriptionAt(writable, layout).empty()) folders.emplace_back(writable, ints({0}));
    if (volume.url.path() != writable) folders.emplace_back(volume.url.path(), ints({0}));
    // Nothing is sent here: the caller invokes helperRequest with its receiver, and the captured
    // copy of folders is what goes out.
    return {{}, [folders](std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
                XPCUtil::shared().operationWithFolder(folders, std::move(receiver),
                                                      kHelperNTFSWrite, 0);
            }};
}

}  // namespace clarimond
