// Type 1: removes each path the served user may clean: below the served user's home folder
// or a location of the catalog, reached from that folder down without following any link
// (a link goes, not its target). Everything else is refused with status 0 and a logged reason.
#include <iostream>
#include <set>

#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/FileSystem.h"
#include "platform/NoFollowRemove.h"
#include "platform/ServiceManager.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

// The bytes an item holds, read without following a link.
int64_t sizeOf(const std::string& path) {
    auto values = platform::resourceValues(path);
    if (!values) return 0;
    return values->isDirectory ? platform::totalFileSize(path) : values->fileSize;
}

// The deepest allowed folder that path lies below; empty when none.
std::string allowedRootOf(const std::string& path, const std::vector<std::string>& roots) {
    std::string best;
    for (const auto& r : roots)
        if (platform::isPathBelow(path, r) && r.size() > best.size()) best = r;
    return best;
}

// The helper's own installed files, which a removal never takes (their folders are leftover
// locations of the uninstaller).
bool isHelperFile(const std::string& path, const ServeOptions& options) {
    if (options.label.empty()) return false;
    auto files = platform::ServiceManager::files(helperLayout(options), options.label);
    for (const auto& own : {files.tool, files.serviceDescription, files.socketUnit})
        if (!own.empty() && (path == own || platform::isPathBelow(own, path))) return true;
    return false;
}

OperationResult removeFiles(const OperationRequest& request) {
    OperationResult result;
    result.ok = true;
    std::set<std::string> seen;
    for (const auto& [path, location] : request.folders) {
        if (!seen.insert(path).second) continue;  // a path is answered once
        int64_t status = 0;
        int64_t size = 0;
        std::string root = platform::isConfinedAbsolutePath(path)
                               ? allowedRootOf(path, request.options.removalRoots)
                               : std::string();
        // Below the home folder every folder is the user's to swap for a link: walk from the
        // home folder itself, so that a catalog location there made a link leads nowhere.
        const auto& roots = request.options.removalRoots;
        if (!root.empty() && !roots.empty() && platform::isPathBelow(root, roots.front()))
            root = roots.front();
        if (!root.empty() && isHelperFile(path, request.options)) {
            std::cerr << "clarimond-helper: refused to remove " << path
                      << ": the helper's own files\n";
        } else if (root.empty()) {
            std::cerr << "clarimond-helper: refused to remove " << path
                      << ": outside the served user's home folder and the catalog's locations\n";
        } else if (auto id = platform::directoryIdentity(root)) {
            size = sizeOf(path);
            auto outcome = platform::removeBelowAnchor(platform::LocationAnchor{root, *id},
                                                       path.substr(root.size() + 1));
            if (outcome.ok())
                status = 1;
            else
                std::cerr << "clarimond-helper: " << outcome.error << "\n";
        }
        reportItem(request, result, path, location, status, size);
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperRemoveFiles, removeFiles);

}  // namespace clarimond::helper
