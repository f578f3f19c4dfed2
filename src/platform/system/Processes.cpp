/*
 * Wraps POSIX calls for processes, accounts and file status. processArguments splits
 * <proc>/<pid>/cmdline at NUL bytes, and the signal helpers refuse non-positive pids. userMayRead
 * follows the owner, group and other permission classes: it lstats the item and refuses links,
 * lets root through, then looks up the user's groups once. It then checks read permission on the
 * item and search permission on every folder above it.
 */
#include "platform/system/Processes.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

std::vector<std::string> processArguments(int pid, const std::string& procRoot) {
    std::vector<std::string> args;
    // A non-positive pid returns an empty list without reading procRoot.
    if (pid <= 0) return args;
    auto text = readWholeFile(procRoot + "/" + std::to_string(pid) + "/cmdline");
    if (!text) return args;
    size_t start = 0;
    // A trailing NUL ends the loop without adding an empty element: "ls\0-l\0" gives {"ls", "-l"}.
    while (start < text->size()) {
        size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        args.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return args;
}

int currentProcessID() { return static_cast<int>(::getpid()); }

// pid > 0 matters: kill with 0 signals the caller's process group, and with -1 every process it
// may signal.
bool interruptProcess(int pid) { return pid > 0 && ::kill(pid, SIGINT) == 0; }
bool terminateProcess(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

std::optional<gid_t> primaryGroupOf(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_gid;
    return std::nullopt;
}

std::string loginNameOf(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name) return pw->pw_name;
    return {};
}

namespace {

std::vector<gid_t> groupsOf(uid_t uid) {
    std::vector<gid_t> groups;
    const passwd* pw = ::getpwuid(uid);
    if (!pw) return groups;
    int n = 64;
    groups.resize(static_cast<size_t>(n));
    // When 64 entries are too few, getgrouplist returns -1 and stores the count it needs in n, so
    // the second call gets a buffer of that size. If that call fails too, the list is empty.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) n = 0;
    }
    groups.resize(static_cast<size_t>(n));
    return groups;
}

// The first class that matches decides, even against the others. With owner bits 0 and group bits
// rwx, the owner is refused read because 4 << 6 = 0400 is not set.
bool allows(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, mode_t bits) {
    // bits: the "other" permission bits wanted (4 read, 1 search)
    if (st.st_uid == uid) return (st.st_mode & (bits << 6)) != 0;
    for (gid_t g : groups)
        if (st.st_gid == g) return (st.st_mode & (bits << 3)) != 0;
    return (st.st_mode & bits) != 0;
}

}  // namespace

bool userMayRead(const std::string& path, uid_t uid) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    // lstat sees a final symbolic link as itself, so the S_ISLNK test can refuse it.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    // Root skips permission checks, but the path must still exist and not be a link.
    if (uid == 0) return true;
    auto groups = groupsOf(uid);
    if (!allows(st, uid, groups, 4)) return false;
    // Every folder above must let the user through.
    size_t slash = path.rfind('/');
    // For "/a/b/c" this checks "/a/b", then "/a". It stops at slash 0, so "/" itself is not
    // checked. stat follows links in folder names.
    while (slash != std::string::npos && slash > 0) {
        std::string folder = path.substr(0, slash);
        struct stat d {};
        if (::stat(folder.c_str(), &d) != 0 || !allows(d, uid, groups, 1)) return false;
        slash = folder.rfind('/');
    }
    return true;
}

bool setOwner(const std::string& path, uid_t uid, gid_t gid) {
    return ::lchown(path.c_str(), uid, gid) == 0;
}

bool isBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace clarimond::platform
