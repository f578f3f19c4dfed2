// A machine with external disks under a temporary root: the mount table, sysfs and the udev
// database of an NTFS disk mounted read-only by ntfs-3g ("fuseblk", sdb1 at
// /media/alice/Backup, holding a.txt and Docs/), a FAT stick (sdc1 at /media/alice/Photos) and
// an NTFS disk mounted read-write by the kernel's ntfs3 (sdd1 at /media/alice/Fast).
#pragma once

#include <string>

namespace clarimond::test {

void installNtfsMachine(const std::string& root);
// Adds the helper's writable ntfs-3g mount of sdb1 at mountPoint (under root) to the table.
void addWritableMount(const std::string& root, const std::string& mountPoint);
// Stand-in tools under root that log their arguments to <root>/tools.log and succeed:
// usr/bin/umount, usr/bin/ntfs-3g (and the macOS layout's sbin/umount,
// usr/local/bin/ntfs-3g).
void installFakeMountTools(const std::string& root);
std::string toolsLog(const std::string& root);

}  // namespace clarimond::test
