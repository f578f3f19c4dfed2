// Type 130: unmounts NTFS volumes. Each path must be, in the mount table, the mount point of
// an NTFS volume or the helper's writable mount of one; anything else is refused.
#include <unistd.h>

#include "NTFSVolumes.h"
#include "helper/HelperProtocol.h"
#include "platform/system/CommandRunner.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

bool isHelperMountPoint(const std::string& path, const platform::Layout& layout) {
    const std::string base = layout.ntfsWritableMountPoint("");
    return layout.kind() == platform::LayoutKind::linux && path.rfind(base, 0) == 0 &&
           path.find('/', base.size()) == std::string::npos && path.size() > base.size();
}

bool acceptable(const std::string& path, const platform::Layout& layout) {
    for (const auto& v : platform::mountedVolumes(layout, 0)) {
        if (v.path != path) continue;
        if (isNTFSVolume(v)) return true;
        if (v.description.find(layout.ntfsWritableMarker()) != std::string::npos &&
            path.rfind(layout.ntfsWritableMountPoint(v.deviceName), 0) == 0)
            return true;
    }
    return false;
}

OperationResult unmountNTFS(const OperationRequest& request) {
    OperationResult result;
    auto layout = helperLayout(request.options);
    result.ok = !request.folders.empty();
    for (const auto& [path, location] : request.folders) {
        int64_t status = 0;
        if (acceptable(path, layout)) {
            auto r = platform::runCommand(layout.umountTool(), {path});
            if (r.launched && r.exitCode == 0) status = 1;
            // The helper's own mount point goes with its mount.
            if (status == 1 && isHelperMountPoint(path, layout)) ::rmdir(path.c_str());
        }
        if (status != 1) result.ok = false;
        PlistValue list = location.isArray() ? location : PlistValue::array();
        list.append(PlistValue(static_cast<long long>(status)));
        result.folders.emplace_back(path, std::move(list));
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperNTFSWrite, unmountNTFS);

}  // namespace clarimond::helper
