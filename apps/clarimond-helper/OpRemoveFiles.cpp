// Type 1: removes each path the served user may clean: below the served user's home folder,
// a system location of the catalog or a folder of the uninstaller, resolved beneath that
// place without following any link (a link goes, not its target), never the helper's own
// files nor anything a Debian package owns. An entry that says what the scan saw of the item
// goes only while the item is still that one. Everything else is refused with status 0 and a
// logged reason.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>

#include "Confined.h"
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/core/StopToken.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/ServiceManager.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

// The bytes the item name in folder holds, read without following a link.
int64_t sizeAt(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    bool complete = true;
    return platform::sumBelowNoFollow(fd, platform::StopToken(), complete);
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
    return actOnEachReachedPath(
        request, request.options.removal, "remove",
        [&](const ReachedItem& item, const std::string& path, const PlistValue& location) {
            ItemOutcome outcome;
            if (isHelperFile(path, request.options)) {
                std::cerr << "clarimond-helper: refused to remove " << path
                          << ": the helper's own files\n";
                return outcome;
            }
            outcome.bytes = sizeAt(item.folder.get(), item.name);
            auto expected = entryIdentity(location);
            int err = platform::removeEntryAt(item.folder.get(), item.name,
                                              expected ? &*expected : nullptr);
            outcome.done = err == 0;
            if (err != 0)
                std::cerr << "clarimond-helper: " << path << ": "
                          << (err == platform::kRemoveChanged ? platform::kChangedSinceScan
                                                              : std::strerror(err))
                          << "\n";
            return outcome;
        });
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperRemoveFiles, removeFiles);

}  // namespace clarimond::helper
