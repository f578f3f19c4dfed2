// NTFS volumes: the mounted ones (identified by their on-disk format, since ntfs-3g mounts
// show only as "fuseblk"), their top-level files, adding files through the helper (mount for
// writing, type 128, then copy, type 129) and unmounting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "helper/HelperProtocol.h"
#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"
#include "platform/system/Volumes.h"
#include "scan/Service.h"

namespace clarimond {

// One NTFS volume.
struct USBModels {
    FileURL url;         // mount point
    std::string diskId;  // kernel device name ("sdb1"; the BSD name on macOS)
    std::string name;    // display name
    std::string icon;
    int64_t size = 0;  // total bytes
    std::vector<DetailInfoPtr> files;
    std::string device;       // "/dev/sdb1"
    std::string description;  // the mount's driver: "fuseblk", "ntfs3", "ntfs"
    bool writable = false;    // mounted read-write
};
using USBModelsPtr = std::shared_ptr<USBModels>;

class USBServices : public Services {
  public:
    // Mounted NTFS volumes in mount order; volumes without a device name are skipped.
    static std::vector<USBModelsPtr> listNTFSVolumes(const platform::Layout& layout);
    // The device name of the volume mounted at path; empty when unknown.
    static std::string bsdName(const std::string& path, const platform::Layout& layout);
    // A volume already mounted read-write (ntfs3, or ntfs-3g mounted rw) needs no type 128.
    static bool isMountedForWriting(const USBModels& volume);
    // The writable mount point's type description, if something is mounted there.
    static std::string mountDescriptionAt(const std::string& path, const platform::Layout& layout);
    // Top-level content of a folder as details (hidden items included, sorted by name).
    static std::vector<DetailInfoPtr> filesOf(const std::string& folder);
    // Where the volume's files are read and written: its writable mount when it has one,
    // else its own mount point.
    static std::string filesFolder(const USBModels& volume, const platform::Layout& layout);

    // The folders dictionary of types 128 and 129: the device name, each picked file mapped
    // to [selected row, number of files - 1], and the mount point.
    static platform::PlistValue::Dict addFilesDictionary(const USBModels& volume,
                                                         const std::vector<std::string>& files,
                                                         int64_t selectedRow);

    // The steps of adding files, replaceable in tests.
    struct AddFilesSteps {
        // Sends one helper request (type, module index).
        std::function<void(const platform::PlistValue::Dict&, int64_t type, int64_t moduleIndex)>
            send;
        // One poll: whether the writable mount has appeared.
        std::function<bool()> writableMountAppeared;
        // Waits between polls (one second for real).
        std::function<void()> wait;
    };
    static constexpr int kMountPolls = 10;
    // Type 128 (module index -1) unless already writable, then up to kMountPolls polls;
    // type 129 (module index -2) as soon as the mount appears. Returns false when it never
    // did (nothing is copied). Blocks: run it off the main queue.
    static bool addFiles(const platform::PlistValue::Dict& folders, bool alreadyWritable,
                         const AddFilesSteps& steps);
    // The answer of a copy (type 129), merged over its requests.
    struct CopyAnswer {
        bool ok = false;                     // every picked item copied whole, and something was
        platform::PlistValue::Dict folders;  // picked path -> its locations and status (1 done)
        std::string failure;                 // a request was lost: the reason
    };
    // One request of a copy: the folders dictionary naming the picked items it covers, and
    // their entries with the files opened for it. Returns the helper's answer, or the reason
    // it was lost.
    struct CopyReply {
        bool ok = false;
        platform::PlistValue::Dict folders;
        std::string failure;
    };
    using CopySender = std::function<CopyReply(const platform::PlistValue::Dict& folders,
                                               std::shared_ptr<const HelperAttachment> attachment)>;
    static constexpr size_t kCopyBatchFiles = 200;
    static constexpr size_t kCopyBatchItems = 4000;
    // Copies the picked files of folders (the dictionary of addFilesDictionary) through send.
    // Each file is opened here, with this process's rights and without following a link, and
    // travels open to the helper, which never opens a source itself; kCopyBatchFiles files go
    // per request. A picked item this user may not read, a link or a special file is not
    // copied; once the helper reports a picked item failed, the rest of it is not sent.
    static CopyAnswer copyFiles(const platform::PlistValue::Dict& folders, const CopySender& send);

    // The real steps: requests through XPCUtil to receiver, polls of the layout's writable
    // mount point for its marker.
    static AddFilesSteps helperSteps(const USBModels& volume, const platform::Layout& layout,
                                     std::shared_ptr<DeleteFilesProgressProtocol> receiver);

    // An unmount's start: done by udisks (no error, no request), udisks' complaint in error, or
    // the request the helper must get (type 130, answered under module index 0), which the
    // caller sends through a HelperCall.
    struct Unmount {
        platform::Error error;
        std::function<void(std::shared_ptr<DeleteFilesProgressProtocol> receiver)> helperRequest;
    };
    // Unmounts with udisks when it is installed and the mount is not the helper's own; else
    // hands back the helper's request.
    static Unmount unmount(const USBModels& volume, const platform::Layout& layout);
    static constexpr const char* kUnmountFinished =
        "Unmount finished! Please re-mount the disk on 'disk utility' tool.";
    static constexpr const char* kChooseDisk = "Please Choose Disk";
};

}  // namespace clarimond
