// Other processes: whether one runs, what started it, and asking it to stop; and the checks
// the helper makes on behalf of the user it serves.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace clarimond::platform {

// The process's argument list from <proc>/<pid>/cmdline; empty when it does not run (or
// cannot be read).
std::vector<std::string> processArguments(int pid, const std::string& procRoot = "/proc");
int currentProcessID();
// Sends SIGINT; false when there is no such process or it is not ours to signal.
bool interruptProcess(int pid);
// Sends SIGTERM; false when there is no such process or it is not ours to signal.
bool terminateProcess(int pid);

// Whether the user may read path: every folder above it searchable and the item readable by
// the user's uid, primary group or supplementary groups (root may read everything). A final
// symbolic link is not followed (it counts as unreadable).
bool userMayRead(const std::string& path, uid_t uid);
// The user's primary group; nullopt for an unknown uid.
std::optional<gid_t> primaryGroupOf(uid_t uid);
// The account name of a uid; empty when unknown.
std::string loginNameOf(uid_t uid);

// Gives path (not a link's target) to uid and gid; false on failure.
bool setOwner(const std::string& path, uid_t uid, gid_t gid);

// Whether path is a block device (following links, as /dev/disk/by-label names are).
bool isBlockDevice(const std::string& path);

}  // namespace clarimond::platform
