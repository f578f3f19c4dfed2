// Type 2: shreds each file of the served user's own below the served user's home folder:
// overwritten in place pass by pass (--shred-passes), flushed, renamed to a random name of the
// same length and unlinked. The path is resolved beneath the home folder without following
// any link, so a link anywhere on it, or as the file itself, refuses the file untouched; so
// does a file another user owns (root could write it, the client could not). Everything
// refused gets status 0 and a logged reason.
#include <iostream>

#include "Confined.h"
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/fs/Shred.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

OperationResult shredFiles(const OperationRequest& request) {
    platform::ShredRules rules;
    rules.passes = request.options.shredPasses;
    rules.ownedBy = request.options.servedUid;
    rules.linkedFilesOwnedBy = request.options.servedUid;
    return actOnEachReachedPath(
        request, request.options.shredding, "shred",
        [&](const ReachedItem& item, const std::string& path, const PlistValue&) {
            ItemOutcome outcome;
            auto shred = platform::shredFileAt(item.folder.get(), item.name, path, rules);
            outcome.done = shred.ok();
            if (shred.ok())
                outcome.bytes = shred.size;
            else
                std::cerr << "clarimond-helper: " << shred.error << "\n";
            return outcome;
        });
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperShredFiles, shredFiles);

}  // namespace clarimond::helper
