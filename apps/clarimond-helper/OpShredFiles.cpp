// Type 2: shreds each file the served user may clean (below the served user's home folder or a
// location of the catalog): overwritten in place pass by pass (--shred-passes), flushed,
// renamed to a random name of the same length and unlinked. The path is walked from "/"
// without following any link, so a link anywhere on it, or as the file itself, refuses the
// file untouched. Everything refused gets status 0 and a logged reason.
#include <iostream>
#include <set>

#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/NoFollowRemove.h"
#include "platform/Shred.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

bool mayShred(const std::string& path, const std::vector<std::string>& roots) {
    if (!platform::isConfinedAbsolutePath(path)) return false;
    for (const auto& r : roots)
        if (platform::isPathBelow(path, r)) return true;
    return false;
}

OperationResult shredFiles(const OperationRequest& request) {
    OperationResult result;
    result.ok = true;
    platform::ShredRules rules;
    rules.passes = request.options.shredPasses;
    // Root may write any inode; a second name of it may be another user's file.
    rules.linkedFilesOwnedBy = request.options.servedUid;
    std::set<std::string> seen;
    for (const auto& [path, location] : request.folders) {
        if (!seen.insert(path).second) continue;  // a path is answered once
        int64_t status = 0;
        int64_t size = 0;
        if (!mayShred(path, request.options.removalRoots)) {
            std::cerr << "clarimond-helper: refused to shred " << path
                      << ": outside the served user's home folder and the catalog's locations\n";
        } else {
            auto outcome = platform::shredFileNoFollow(path, rules);
            if (outcome.ok()) {
                status = 1;
                size = outcome.size;
            } else {
                std::cerr << "clarimond-helper: " << outcome.error << "\n";
            }
        }
        reportItem(request, result, path, location, status, size);
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperShredFiles, shredFiles);

}  // namespace clarimond::helper
