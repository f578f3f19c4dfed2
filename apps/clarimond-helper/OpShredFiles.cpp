// Type 2: shreds each file of the served user's own below the served user's home folder:
// overwritten in place pass by pass (--shred-passes), flushed, renamed to a random name of the
// same length and unlinked. The path is resolved beneath the home folder without following
// any link, so a link anywhere on it, or as the file itself, refuses the file untouched; so
// does a file another user owns (root could write it, the client could not). Everything
// refused gets status 0 and a logged reason.
#include <iostream>
#include <set>

#include "Confined.h"
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/fs/Shred.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

OperationResult shredFiles(const OperationRequest& request) {
    OperationResult result;
    result.ok = true;
    platform::ShredRules rules;
    rules.passes = request.options.shredPasses;
    rules.ownedBy = request.options.servedUid;
    rules.linkedFilesOwnedBy = request.options.servedUid;
    const auto layout = helperLayout(request.options);
    std::set<std::string> seen;
    for (const auto& [path, location] : request.folders) {
        if (!seen.insert(path).second) continue;  // a path is answered once
        int64_t status = 0;
        int64_t size = 0;
        if (auto item = reachItem(path, request.options.shredding, layout); !item.ok()) {
            std::cerr << "clarimond-helper: refused to shred " << path << ": " << item.refusal
                      << "\n";
        } else {
            auto outcome = platform::shredFileAt(item.folder.get(), item.name, path, rules);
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
