// Mounted volumes: the mount table (<proc>/self/mountinfo), each volume's capacity from
// statvfs, and what sysfs and the udev database say about its device (removable medium,
// label, on-disk format). Tests can replace the whole list with setVolumeProvider.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

struct MountedVolume {
    std::string path;          // mount point, under the layout's root ("/" for the root volume)
    std::string name;          // file-system label, else the mount point's last component
    std::string device;        // mount source as the table gives it ("/dev/sdb1", "server:/x")
    std::string deviceName;    // kernel block-device name ("sdb1"); empty when not a block device
    std::string type;          // on-disk format where udev knows it ("ntfs", "vfat"), else the
                               // mount table's type ("ext4", "fuse.sshfs")
    std::string description;   // the mount table's type: the driver ("fuseblk", "ntfs3", "ext4")
    std::string uuid;          // file-system UUID where udev knows it
    std::string majorMinor;    // the mount table's device number ("8:17"): a file on the
                               // volume has it as st_dev
    int64_t capacity = 0;      // total bytes
    int64_t available = 0;     // bytes an unprivileged user may still write
    int64_t used = 0;          // bytes in use (df's Used: capacity less the free blocks, so the
                               // blocks reserved for root are neither used nor available)
    bool hasCapacity = false;  // statvfs answered
    bool removable = false;    // removable medium or a disk on USB
    bool writable = false;     // mounted read-write
    bool unmountable = false;  // a user would eject it: removable, network, or under a media folder
    bool isLocal = true;       // not a network file system
    bool hidden = false;       // system-internal (pseudo file systems, /boot, snaps, bind mounts)
};

enum VolumeOptions : int {
    SkipHiddenVolumes = 1,
};

// The mounted volumes in mount-table order, the root volume first. With SkipHiddenVolumes the
// system-internal mounts are left out. Where a mount point is mounted over, the visible (last)
// mount stands for it. Empty when the mount table cannot be read. A provider set with
// setVolumeProvider answers instead (the options are applied to its list too).
std::vector<MountedVolume> mountedVolumes(const Layout& layout, int options = SkipHiddenVolumes);

// Replaces the source of mountedVolumes (for tests); an empty function restores the real one.
using VolumeProvider = std::function<std::vector<MountedVolume>(const Layout&)>;
void setVolumeProvider(VolumeProvider provider);

// Decodes the octal escapes of the mount table ("\040" for a blank).
std::string decodeMountField(const std::string& field);

}  // namespace clarimond::platform
