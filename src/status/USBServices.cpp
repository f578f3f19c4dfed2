#include "status/USBServices.h"

#include <algorithm>
#include <thread>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/CommandRunner.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "scan/FolderServices.h"

namespace clarimond {

using platform::PlistValue;

namespace {

bool isNTFS(const platform::MountedVolume& v) {
    return v.type == "ntfs" || v.description == "ntfs" || v.description == "ntfs3";
}

PlistValue ints(std::initializer_list<int64_t> values) {
    PlistValue a = PlistValue::array();
    for (auto v : values) a.append(PlistValue(static_cast<long long>(v)));
    return a;
}

}  // namespace

std::vector<USBModelsPtr> USBServices::listNTFSVolumes(const platform::Layout& layout) {
    std::vector<USBModelsPtr> out;
    for (const auto& v : platform::mountedVolumes(layout, 0)) {
        if (!isNTFS(v) || v.deviceName.empty()) continue;
        // The helper's own writable mount is the same volume again, not another one.
        if (v.path.rfind(layout.ntfsWritableMountPoint(""), 0) == 0 &&
            layout.kind() == platform::LayoutKind::linux)
            continue;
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

std::vector<DetailInfoPtr> USBServices::filesOf(const std::string& folder) {
    std::vector<DetailInfoPtr> files;
    for (const auto& name : platform::directoryEntryNames(folder)) {
        auto values = platform::resourceValues(folder + "/" + name);
        if (!values) continue;
        auto kind = FolderServices::kindOf(*values);
        int64_t size = values->isDirectory ? 0 : values->fileSize;
        auto detail = FolderServices::makeDetail(*values, 0, size, kind);
        detail->findex = static_cast<int64_t>(files.size());
        files.push_back(std::move(detail));
    }
    return files;
}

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
    if (!alreadyWritable) {
        steps.send(folders, kHelperMountNTFS, -1);
        bool appeared = false;
        for (int poll = 0; poll < kMountPolls && !appeared; ++poll) {
            steps.wait();
            appeared = steps.writableMountAppeared();
        }
        if (!appeared) return false;
    }
    steps.send(folders, kHelperCopyToNTFS, -2);
    return true;
}

USBServices::AddFilesSteps USBServices::helperSteps(
    const USBModels& volume, const platform::Layout& layout,
    std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    AddFilesSteps steps;
    steps.send = [receiver](const PlistValue::Dict& folders, int64_t type, int64_t index) {
        // XPCUtil's entry point runs on the main queue.
        platform::MainQueue::shared().async(
            [=] { XPCUtil::shared().operationWithFolder(folders, receiver, type, index); });
    };
    std::string point = layout.ntfsWritableMountPoint(volume.diskId);
    std::string marker = layout.ntfsWritableMarker();
    steps.writableMountAppeared = [point, marker, layout] {
        return mountDescriptionAt(point, layout).find(marker) != std::string::npos;
    };
    steps.wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    return steps;
}

std::string USBServices::unmount(const USBModels& volume, const platform::Layout& layout,
                                 std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    const std::string udisks = layout.udisksctlTool();
    if (!platform::findProgram(udisks).empty() && !volume.device.empty()) {
        auto r = platform::runCommand(udisks, {"unmount", "--block-device", volume.device});
        if (r.launched && r.exitCode == 0) return {};
        std::string why = platform::trimmedText(r.errorOutput);
        if (!why.empty()) return why;
    }
    PlistValue::Dict folders;
    std::string writable = layout.ntfsWritableMountPoint(volume.diskId);
    if (!mountDescriptionAt(writable, layout).empty()) folders.emplace_back(writable, ints({0}));
    folders.emplace_back(volume.url.path(), ints({0}));
    XPCUtil::shared().operationWithFolder(folders, std::move(receiver), kHelperNTFSWrite, 0);
    return "helper";
}

}  // namespace clarimond
