// Type 129: copies the picked files onto an NTFS volume mounted for writing (the helper's
// writable mount of it, or the volume itself when it is mounted read-write). Only what the
// served user may read is copied: each item is checked against his permissions, folders item
// by item; symbolic links are not followed. An item whose name is taken on the volume is not
// copied (nothing there is overwritten).
#include <filesystem>

#include "NTFSVolumes.h"
#include "helper/HelperProtocol.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/FileURL.h"
#include "platform/NoFollowRemove.h"

namespace clarimond::helper {

using platform::PlistValue;
namespace fs = std::filesystem;

namespace {

// Copies source into target (which must not exist); false when anything was left out.
bool copyItem(const std::string& source, const std::string& target, uid_t uid, int64_t& bytes) {
    auto values = platform::resourceValues(source);
    if (!values || values->isSymbolicLink || !platform::userMayRead(source, uid)) return false;
    std::error_code ec;
    if (values->isRegularFile) {
        if (!fs::copy_file(source, target, fs::copy_options::none, ec) || ec) return false;
        bytes += values->fileSize;
        return true;
    }
    if (!values->isDirectory || !fs::create_directory(target, ec) || ec) return false;
    bool complete = true;
    for (const auto& name : platform::directoryEntryNames(source))
        complete = copyItem(source + "/" + name, target + "/" + name, uid, bytes) && complete;
    return complete;
}

OperationResult copyToNTFS(const OperationRequest& request) {
    OperationResult result;
    auto layout = helperLayout(request.options);
    auto volume = requestedNTFSVolume(request.folders, layout);
    if (!volume) return result;
    std::string target;
    const std::string point = layout.ntfsWritableMountPoint(volume->deviceName);
    if (mountedDescription(point, layout).find(layout.ntfsWritableMarker()) != std::string::npos)
        target = point;
    else if (mountedWritable(*volume))
        target = volume->path;
    else
        return result;
    result.ok = true;
    for (const auto& [path, location] : request.folders) {
        if (path == volume->deviceName || path == volume->path) continue;
        int64_t status = 0, bytes = 0;
        std::string destination = target + "/" + platform::lastPathComponent(path);
        if (platform::isConfinedAbsolutePath(path) && !platform::fileExists(destination) &&
            copyItem(path, destination, request.options.servedUid, bytes))
            status = 1;
        reportItem(request, result, path, location, status, bytes);
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperCopyToNTFS, copyToNTFS);

}  // namespace clarimond::helper
