/*
 * Builds a fake Linux disk setup as plain files under root. installNtfsMachine writes a mount
 * table in mountinfo format and, through blockDevice, the sysfs entries and udev records that map
 * each mount's major:minor to a disk, a bus path and a file system type. addWritableMount appends
 * one line to that table, so it must run after installNtfsMachine to keep the earlier lines. The
 * scripts from installFakeMountTools append to tools.log, and toolsLog reads that log back.
 */
#include "support/NtfsMachine.h"

#include <sys/stat.h>

#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

namespace clarimond::test {

namespace {

void blockDevice(const std::string& root, const std::string& majorMinor, const std::string& disk,
                 const std::string& part, const std::string& bus, const std::string& udev) {
    std::string dir = root + "/sys/devices/pci0000:00/" + bus + "/block/" + disk;
    writeText(dir + "/removable", "0\n");
    writeText(dir + "/" + part + "/partition", "1\n");
    // The link is relative: from root/sys/dev/block it climbs two levels to root/sys/devices, so
    // it stays inside the temporary root. For 8:17 it reaches the sdb1 folder under the usb2/2-1
    // bus path.
    makeLink("../../devices/pci0000:00/" + bus + "/block/" + disk + "/" + part,
             root + "/sys/dev/block/" + majorMinor);
    writeText(root + "/run/udev/data/b" + majorMinor, udev);
}

}  // namespace

void installNtfsMachine(const std::string& root) {
    writeText(root + "/proc/self/mountinfo",
              "28 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
              "40 28 8:17 / /media/alice/Backup ro,nosuid,nodev - fuseblk /dev/sdb1 "
              "ro,user_id=0\n"
              "41 28 8:33 / /media/alice/Photos rw,nosuid,nodev - vfat /dev/sdc1 rw\n"
              "42 28 8:49 / /media/alice/Fast rw,nosuid,nodev - ntfs3 /dev/sdd1 rw\n");
    blockDevice(root, "8:2", "sda", "sda2", "0000:00:17.0/ata1", "E:ID_FS_TYPE=ext4\n");
    blockDevice(root, "8:17", "sdb", "sdb1", "0000:00:14.0/usb2/2-1",
                "E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL=Backup\n");
    blockDevice(root, "8:33", "sdc", "sdc1", "0000:00:14.0/usb2/2-2",
                "E:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=PHOTOS\n");
    blockDevice(root, "8:49", "sdd", "sdd1", "0000:00:14.0/usb2/2-3",
                "E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL=Fast\n");
    writeText(root + "/media/alice/Backup/a.txt", "hello");
    makeDir(root + "/media/alice/Backup/Docs");
    makeDir(root + "/media/alice/Photos");
    makeDir(root + "/media/alice/Fast");
}

void addWritableMount(const std::string& root, const std::string& mountPoint) {
    // A missing table reads as empty, and the new line then stands alone. The line reuses sdb1's
    // device number 8:17, with mount ID 50 and parent 28, which is the root mount's ID.
    auto table = platform::readWholeFile(root + "/proc/self/mountinfo").value_or("");
    writeText(root + "/proc/self/mountinfo", table + "50 28 8:17 / " + mountPoint +
                                                 " rw,nosuid,nodev - fuseblk /dev/sdb1 "
                                                 "rw,user_id=0\n");
    makeDir(root + mountPoint);
}

void installFakeMountTools(const std::string& root) {
    // Each script logs its own basename, so both umount copies log as "umount ...". toolsLog gives
    // an empty string when no tool has run.
    const std::string script =
        "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"" + root + "/tools.log\"\nexit 0\n";
    for (const char* tool :
         {"/usr/bin/umount", "/usr/bin/ntfs-3g", "/sbin/umount", "/usr/local/bin/ntfs-3g"}) {
        std::string p = writeText(root + tool, script);
        ::chmod(p.c_str(), 0755);
    }
}

std::string toolsLog(const std::string& root) {
    return platform::readWholeFile(root + "/tools.log").value_or("");
}

}  // namespace clarimond::test
