// Type 128: mounts an NTFS volume for writing with ntfs-3g at the layout's writable mount point
// (/run/clarimond/ntfs/<device> on Linux, /Volumes/NTFS on the macOS layout), owned by the
// served user, with nosuid, nodev and noexec: the volume's content is the user's to shape
// (set-user-id files, device nodes made elsewhere), and none of it may act with more rights
// than he has. Only a volume the mount table shows as NTFS, named by its device name and its
// mount point, is taken; the device itself always comes from the mount table. A volume
// already mounted read-write is left as it is.
#include "NTFSVolumes.h"
#include "helper/HelperProtocol.h"
#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"

namespace clarimond::helper {

namespace {

OperationResult mountNTFS(const OperationRequest& request) {
    OperationResult result;
    auto layout = helperLayout(request.options);
    auto volume = requestedNTFSVolume(request.folders, layout);
    if (!volume) return result;
    if (mountedWritable(*volume)) {
        result.ok = true;
        return result;
    }
    const std::string point = layout.ntfsWritableMountPoint(volume->deviceName);
    if (mountedDescription(point, layout).find(layout.ntfsWritableMarker()) != std::string::npos) {
        result.ok = true;
        return result;
    }
    // The read-only mount holds the device; ntfs-3g needs it free.
    auto off = platform::runCommand(layout.umountTool(), {volume->path});
    if (!off.launched || off.exitCode != 0) return result;
    if (!platform::makeDirectories(point, 0755)) return result;
    auto gid = platform::primaryGroupOf(request.options.servedUid).value_or(0);
    std::string owner = "nosuid,nodev,noexec,uid=" + std::to_string(request.options.servedUid) +
                        ",gid=" + std::to_string(gid) + ",umask=022";
    auto on = platform::runCommand(layout.ntfs3gTool(), {volume->device, point, "-o", owner});
    result.ok = on.launched && on.exitCode == 0;
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperMountNTFS, mountNTFS);

}  // namespace clarimond::helper
