// Type 4: switches one system autostart entry on or off for the served user. The one path must
// be a .desktop file (not a link) directly in the system's autostart folder; the switch is
// written as the user's own copy of it ("Hidden=true" set, or removed) in the user's autostart
// folder, owned by the user, so system files are never changed. The user's folder is reached
// from the home folder's descriptor without following a link (made when missing) and the copy
// is written there by descriptor: a folder made a link to another user's folder fails the
// switch untouched. The user's own entries are no business of the helper: the client switches
// them with its own rights.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/core/FileURL.h"
#include "platform/formats/DesktopEntry.h"
#include "platform/fs/ConfinedPath.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::helper {

using platform::PlistValue;
using platform::UniqueFd;

namespace {

constexpr size_t kMaxEntryBytes = 1 << 20;

bool isEntryName(const std::string& name) {
    return name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0 &&
           name.find('/') == std::string::npos && name.front() != '.';
}

// The whole text of the regular file open at fd, up to kMaxEntryBytes.
std::optional<std::string> readAll(int fd) {
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxEntryBytes) return std::nullopt;
    }
}

bool refuse(const std::string& path, const std::string& why) {
    std::cerr << "clarimond-helper: refused to switch " << path << ": " << why << "\n";
    return false;
}

// Writes text as name in the folder open at dirFd: a fresh file (never an existing name or a
// link) given to uid:gid, flushed, then renamed over name.
bool writeCopy(int dirFd, const std::string& name, const std::string& text, uid_t uid, gid_t gid) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != sizeof random) return false;
    std::string temporary = "." + name + ".";
    for (unsigned char c : random) temporary += "0123456789abcdef"[c & 15];
    int err = 0;
    UniqueFd file = platform::createBeneath(dirFd, temporary, O_WRONLY, 0644, err);
    if (!file.valid()) return false;
    bool ok = ::fchown(file.get(), uid, gid) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(file.get()) == 0;
    ok = ok && ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
    if (!ok) ::unlinkat(dirFd, temporary.c_str(), 0);
    return ok;
}

OperationResult switchItem(const OperationRequest& request) {
    OperationResult result;
    if (request.folders.size() != 1) return result;
    const auto& [path, location] = request.folders.front();
    const auto layout = helperLayout(request.options);
    const uid_t uid = request.options.servedUid;
    const std::string name = platform::lastPathComponent(path);
    if (platform::parentPath(path) != layout.systemAutostart() || !isEntryName(name)) {
        refuse(path, "not an entry of the system's autostart folder");
        return result;
    }

    int err = 0;
    UniqueFd systemFolder = platform::openTrustedFolder(layout.systemAutostart(), err);
    UniqueFd entry = systemFolder.valid()
                         ? platform::openBeneath(systemFolder.get(), name,
                                                 O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, err)
                         : UniqueFd();
    struct stat st {};
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse(path, err ? std::strerror(err) : "not a regular file");
        return result;
    }
    auto text = readAll(entry.get());
    if (!text) {
        refuse(path, "it cannot be read");
        return result;
    }

    const std::string home = layout.home();
    const std::string userFolder = layout.userAutostart();
    if (!platform::isPathBelow(userFolder, home)) {
        refuse(path, "the user's autostart folder is not in the home folder");
        return result;
    }
    UniqueFd homeFd = platform::openTrustedFolder(home, err);
    if (!homeFd.valid()) {
        refuse(path, home + ": " + std::strerror(err));
        return result;
    }
    platform::FolderCreation make;
    make.mode = 0755;
    make.uid = uid;
    make.gid = platform::primaryGroupOf(uid).value_or(0);
    auto folder = platform::openParentBeneath(
        homeFd.get(), userFolder.substr(home.size() + 1) + "/" + name, &make);
    struct stat fst {};
    if (!folder.folder.valid() || ::fstat(folder.folder.get(), &fst) != 0 || fst.st_uid != uid) {
        refuse(path, folder.error
                         ? std::string(std::strerror(folder.error)) + " on the way to " + userFolder
                         : userFolder + " is not the user's own folder");
        return result;
    }
    // The user's copy, when there is one, holds the entry's state in effect.
    UniqueFd copy = UniqueFd(::openat(folder.folder.get(), name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!copy.valid() && errno != ENOENT) {
        refuse(path, "the user's copy is no file");
        return result;
    }
    if (copy.valid()) {
        struct stat cst {};
        if (::fstat(copy.get(), &cst) != 0 || !S_ISREG(cst.st_mode) || cst.st_uid != uid) {
            refuse(path, "the user's copy is no file of the user's own");
            return result;
        }
        text = readAll(copy.get());
        if (!text) {
            refuse(path, "the user's copy cannot be read");
            return result;
        }
    }
    const bool hide = !platform::desktopEntryHidden(*text);
    if (!writeCopy(folder.folder.get(), name, platform::setDesktopEntryHidden(*text, hide), uid,
                   *make.gid)) {
        refuse(path, "the user's copy could not be written");
        return result;
    }
    result.ok = true;
    PlistValue list = location.isArray() ? location : PlistValue::array();
    list.append(PlistValue(hide ? 0 : 1));  // the entry's new state: 1 on, 0 off
    result.folders.emplace_back(path, std::move(list));
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperRemoveMaintenanceItems, switchItem);

}  // namespace clarimond::helper
