// Type 1: removes each path, never following a symbolic link (a link goes, not its target).
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/FileSystem.h"
#include "platform/NoFollowRemove.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

// The bytes an item holds, read without following a link.
int64_t sizeOf(const std::string& path) {
    auto values = platform::resourceValues(path);
    if (!values) return 0;
    return values->isDirectory ? platform::totalFileSize(path) : values->fileSize;
}

OperationResult removeFiles(const OperationRequest& request) {
    OperationResult result;
    result.ok = true;
    for (const auto& [path, location] : request.folders) {
        int64_t status = 0;
        int64_t size = 0;
        if (platform::isConfinedAbsolutePath(path)) {
            size = sizeOf(path);
            if (platform::removeItemNoFollow(path).empty()) status = 1;
        }
        if (status != 1) result.ok = false;
        PlistValue p = PlistValue::dict();
        p.set("progress", PlistValue(PlistValue::Array{
                              PlistValue(path), PlistValue(static_cast<long long>(size)),
                              PlistValue(static_cast<long long>(request.moduleIndex))}));
        request.progress(p);
        PlistValue list = location.isArray() ? location : PlistValue::array();
        list.append(PlistValue(static_cast<long long>(status)));
        result.folders.emplace_back(path, std::move(list));
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperRemoveFiles, removeFiles);

}  // namespace clarimond::helper
