// Mounted volumes from a fixture mount table, sysfs and udev database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/system/Volumes.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using clarimond::test::makeDir;
using clarimond::test::makeLink;
using clarimond::test::TempDir;
using clarimond::test::writeText;

namespace {

// Returns a pointer into volumes, valid only while that vector is unchanged, or nullptr when no
// volume has that exact path.
const MountedVolume* byPath(const std::vector<MountedVolume>& volumes, const std::string& path) {
    auto it = std::find_if(volumes.begin(), volumes.end(),
                           [&](const MountedVolume& v) { return v.path == path; });
    return it == volumes.end() ? nullptr : &*it;
}

// Builds a fake machine inside a TempDir. Layout maps absolute paths such as /proc or /run/udev
// under the temporary root.
struct MachineTree {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");

    MachineTree() {
        // The nine rows cover several cases: pseudo file systems, a separate /boot/efi, the root,
        // and a fuseblk mount whose mount point has an escaped blank. They also include a bind
        // mount of a subdirectory (root field /srv/data), a read-only squashfs, and two nfs4 rows
        // on /mnt/nas, where the later one sits on top.
        writeText(layout.procRoot() + "/self/mountinfo",
                  "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                  "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
                  "30 28 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
                  "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                  "40 28 8:17 / /media/alice/My\\040Disk rw,nosuid,nodev shared:9 - fuseblk "
                  "/dev/sdb1 rw,user_id=0\n"
                  "41 28 8:2 /srv/data /srv/bound rw - ext4 /dev/sda2 rw\n"
                  "42 28 0:50 / /mnt/nas ro,relatime - nfs4 nas:/export ro\n"
                  "43 28 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
                  "44 28 0:51 / /mnt/nas rw,relatime - nfs4 nas:/export2 rw\n");
        // sysfs: the USB stick's partition and its disk, the internal disk's partition.
        std::string devices = layout.sysRoot() + "/devices/pci0000:00";
        // Both removable files hold 0, yet the stick is expected to be reported removable. That
        // answer has to come from other data in this tree, not from this flag.
        writeText(devices + "/0000:00:14.0/usb2/2-1/host6/block/sdb/removable", "0\n");
        writeText(devices + "/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1/partition", "1\n");
        writeText(devices + "/0000:00:17.0/ata1/block/sda/removable", "0\n");
        writeText(devices + "/0000:00:17.0/ata1/block/sda/sda2/partition", "2\n");
        // These links join the major:minor field of a mountinfo row to its device directory under
        // devices.
        makeLink("../../devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1",
                 layout.sysRoot() + "/dev/block/8:17");
        makeLink("../../devices/pci0000:00/0000:00:17.0/ata1/block/sda/sda2",
                 layout.sysRoot() + "/dev/block/8:2");
        // The udev record is named b plus the same major:minor. It supplies the file system type,
        // uuid and labels. The test expects "My Disk" with a real blank, which matches
        // ID_FS_LABEL_ENC after decoding its \x20 escape, not ID_FS_LABEL with its underscore.
        writeText(layout.under("/run/udev/data/b8:17"),
                  "S:disk/by-label/"
                  "My_Disk\nE:ID_FS_TYPE=ntfs\nE:ID_FS_UUID=01D9ABCD\nE:ID_FS_LABEL=My_Disk\n"
                  "E:ID_FS_LABEL_ENC=My\\x20Disk\n");
        // The visible mount points exist on disk so that their sizes can be taken.
        makeDir(layout.under("/media/alice/My Disk"));
        makeDir(layout.under("/mnt/nas"));
    }
};

}  // namespace

// The default filter keeps three of the table's volumes: the root, the stick and the NAS share.
TEST(Volumes, ListsWhatAUserSeesRootFirst) {
    MachineTree m;
    auto volumes = mountedVolumes(m.layout);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].path, m.tmp.path()) << "the root volume leads";
    EXPECT_EQ(volumes[1].path, m.layout.under("/media/alice/My Disk"));
    EXPECT_EQ(volumes[2].path, m.layout.under("/mnt/nas"));

    const MountedVolume& root = volumes[0];
    EXPECT_EQ(root.name, "/");
    EXPECT_EQ(root.type, "ext4");
    EXPECT_EQ(root.deviceName, "sda2");
    EXPECT_FALSE(root.removable);
    EXPECT_FALSE(root.unmountable);
    EXPECT_TRUE(root.writable);
    EXPECT_TRUE(root.isLocal);
    EXPECT_TRUE(root.hasCapacity);
    EXPECT_GT(root.capacity, 0);
    EXPECT_LE(root.available, root.capacity);

    const MountedVolume& stick = volumes[1];
    EXPECT_EQ(stick.name, "My Disk") << "the label, with its blank";
    EXPECT_EQ(stick.type, "ntfs") << "the on-disk format";
    EXPECT_EQ(stick.description, "fuseblk") << "the driver";
    EXPECT_EQ(stick.device, "/dev/sdb1");
    EXPECT_EQ(stick.deviceName, "sdb1");
    EXPECT_EQ(stick.uuid, "01D9ABCD");
    EXPECT_TRUE(stick.removable) << "a disk on USB";
    EXPECT_TRUE(stick.unmountable);
    EXPECT_TRUE(stick.writable);

    const MountedVolume& nas = volumes[2];
    // Two rows share /mnt/nas, and the later row (44, nas:/export2, rw) decides both the device
    // and writability.
    EXPECT_EQ(nas.device, "nas:/export2") << "the mount on top is the visible one";
    EXPECT_FALSE(nas.isLocal);
    EXPECT_TRUE(nas.writable);
    EXPECT_TRUE(nas.unmountable);
    // The name is the host part of the device nas:/export2.
    EXPECT_EQ(nas.name, "nas");
}

TEST(Volumes, HiddenMountsOnRequest) {
    MachineTree m;
    // A flag value of 0 asks for hidden mounts too. The table's nine rows give eight volumes,
    // because the two /mnt/nas rows merge into one.
    auto all = mountedVolumes(m.layout, 0);
    EXPECT_EQ(all.size(), 8u);
    for (const char* hidden : {"/proc", "/dev", "/boot/efi", "/srv/bound", "/snap/core/1"}) {
        const MountedVolume* v = byPath(all, m.layout.under(hidden));
        ASSERT_TRUE(v) << hidden;
        EXPECT_TRUE(v->hidden) << hidden;
    }
    EXPECT_FALSE(byPath(all, m.layout.under("/snap/core/1"))->writable);
}

TEST(Volumes, UnreadableMountTableAndProvider) {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");
    // A tree with no mountinfo gives an empty list, not an error.
    EXPECT_TRUE(mountedVolumes(layout).empty());

    // The provider replaces the mount table as the source. Hidden filtering still applies to what
    // it returns, which leaves one of its two volumes. An empty function restores the real source.
    setVolumeProvider([](const Layout&) {
        MountedVolume shown, hidden;
        shown.path = "/x";
        hidden.path = "/y";
        hidden.hidden = true;
        return std::vector<MountedVolume>{shown, hidden};
    });
    auto volumes = mountedVolumes(layout);
    setVolumeProvider({});
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].path, "/x");
    EXPECT_TRUE(mountedVolumes(layout).empty()) << "the real source is back";
}

TEST(Volumes, DecodesMountTableEscapes) {
    // Three-digit octal escapes \040, \011 and \134 become a blank, a tab and a backslash. "\9" is
    // not such an escape and is kept as written.
    EXPECT_EQ(decodeMountField("/media/a\\040b\\011c\\134d"), "/media/a b\tc\\d");
    EXPECT_EQ(decodeMountField("/plain\\9"), "/plain\\9");
}

// The figures a status chart draws are df's: Used and Avail of `df -B1`, for the same file
// system (the root of this machine). Other processes write meanwhile, hence the tolerance.
TEST(Volumes, UsedAndAvailableAgreeWithDf) {
    // -B1 makes df report bytes, and tail keeps only the data row below the header.
    FILE* p = ::popen("df -B1 --output=used,avail / 2>/dev/null | tail -n 1", "r");
    ASSERT_TRUE(p);
    long long dfUsed = -1, dfAvail = -1;
    int fields = std::fscanf(p, "%lld %lld", &dfUsed, &dfAvail);
    ::pclose(p);
    if (fields != 2) GTEST_SKIP() << "df gave no figures";
    // This reads the real machine by rooting Layout at "/".
    auto volumes = mountedVolumes(Layout::linux("/", "alice"), SkipHiddenVolumes);
    const MountedVolume* root = byPath(volumes, "/");
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->hasCapacity);
    // The allowed drift is one percent of capacity; for example, a 100 GB root may differ from df
    // by up to 1 GB.
    const double tolerance = 0.01 * static_cast<double>(root->capacity);
    EXPECT_NEAR(static_cast<double>(root->used), static_cast<double>(dfUsed), tolerance);
    EXPECT_NEAR(static_cast<double>(root->available), static_cast<double>(dfAvail), tolerance);
}
