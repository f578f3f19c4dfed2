// The maintenance and NTFS operations of the real helper process (types 32, 4, 128, 129, 130),
// with stand-in system tools under the temporary root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Layout.h"
#include "platform/system/Processes.h"
#include "platform/system/UserDefaults.h"
#include "status/MaintenanceServices.h"
#include "status/MaintenanceTasks.h"
#include "status/USBServices.h"
#include "support/HelperReplies.h"
#include "support/HelperSession.h"
#include "support/NtfsMachine.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using platform::PlistValue;
using namespace std::chrono_literals;

using Replies = test::RecordedReplies;

// Passes the folders, type and index to the shared XPCUtil client with a fresh recorder and blocks
// until the reply has ended. It expects an empty failure string, so a request the helper refuses
// shows up as a false result, not a transport failure. The recorder is returned even when these
// expectations fail.
std::shared_ptr<Replies> send(const PlistValue::Dict& folders, int64_t type, int64_t index) {
    auto r = std::make_shared<Replies>();
    XPCUtil::shared().operationWithFolder(folders, r, type, index);
    EXPECT_TRUE(r->waitForEnd());
    EXPECT_EQ(r->failure, "");
    return r;
}

// Prepends a shell shebang to the body and marks the file 0755, so the helper can run it in place
// of the real program. writeText returns the path it wrote, and that path is the one made
// executable.
void tool(const std::string& path, const std::string& body) {
    std::string p = test::writeText(path, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

// The receiver a DNS screen is: the helper's answer drives the date record.
class DNSScreen : public Replies {
  public:
    // The message is computed from the ok flag, the standard defaults and the current time before
    // the base records the reply. A test that waits for the reply to be recorded therefore finds
    // the message already set.
    void finishedWithResult(bool ok, const PlistValue::Dict& folders, int64_t i) override {
        message = DNSService::applyResult(ok, platform::UserDefaults::standard(),
                                          std::chrono::system_clock::now());
        Replies::finishedWithResult(ok, folders, i);
    }
    // Stays empty until a result arrives; the no-cache case below never reads it.
    std::string message;
};

TEST(DNSFlushHelperTest, RepliesDriveTheDateRecord) {
    test::HelperSession s;
    auto& defaults = platform::UserDefaults::standard();
    // Nothing is written here yet, so the first flush finds no resolver cache tool.
    const std::string dscacheutil = s.root() + "/usr/bin/dscacheutil";
    tool(s.root() + "/usr/bin/killall", "exit 0\n");

    // No resolver cache at all: false, nothing stored.
    auto none = std::make_shared<DNSScreen>();
    DNSService::flush(none);
    // Pumps the main queue until the reply is recorded, failing the test outright after 20
    // seconds.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return none->done; }, 20s));
    EXPECT_EQ(none->result, false);
    EXPECT_TRUE(none->answer.empty());
    EXPECT_EQ(DNSService::informationText(defaults), "No cleanup history");

    // Any first argument other than -flushcache exits 3, so a true result also proves the helper
    // passed that flag.
    tool(dscacheutil, "[ \"$1\" = -flushcache ] || exit 3\nexit 0\n");
    auto ok = std::make_shared<DNSScreen>();
    DNSService::flush(ok);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return ok->done; }, 20s));
    EXPECT_EQ(ok->result, true);
    EXPECT_EQ(ok->message, "Clean Successfully");
    EXPECT_EQ(DNSService::resolverOf(ok->answer), "mDNSResponder");
    // The date the successful flush stored; it is optional, so its presence is asserted before
    // use.
    auto first = defaults.object(DNSService::kDateKey)->asDate();
    ASSERT_TRUE(first);

    // Backdate the record, then fail: the old date stays.
    defaults.set(DNSService::kDateKey, PlistValue::date(*first - std::chrono::hours(48)));
    tool(dscacheutil, "echo 'flush refused' >&2\nexit 1\n");
    auto failed = std::make_shared<DNSScreen>();
    DNSService::flush(failed);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return failed->done; }, 20s));
    EXPECT_EQ(failed->result, false);
    EXPECT_EQ(failed->message, "Clean Error");
    // Even a failed flush names the resolver it tried.
    EXPECT_EQ(DNSService::resolverOf(failed->answer), "mDNSResponder");
    EXPECT_EQ(defaults.object(DNSService::kDateKey)->asDate(), *first - std::chrono::hours(48));
}

// The Linux layout of the same temporary root, for the helper and the client alike.
struct LinuxHelper {
    test::HelperSession s;
    // Runs after the session member is built, so s.root() already names the temporary root that
    // the Linux layout is based on.
    LinuxHelper() {
        platform::Layout::setCurrent(
            platform::Layout::linux(s.root(), platform::currentLoginName()));
    }
    const platform::Layout& layout() const { return platform::Layout::current(); }
};

// resolvectl fails with 1 while nscd accepts only --invalidate=hosts. A true result naming nscd
// shows the helper moved on to nscd after resolvectl failed, and passed that exact flag.
TEST(DNSFlushHelperTest, LinuxTriesResolvedThenNscd) {
    LinuxHelper h;
    tool(h.s.root() + "/usr/bin/resolvectl", "exit 1\n");
    tool(h.s.root() + "/usr/sbin/nscd", "[ \"$1\" = --invalidate=hosts ] || exit 3\nexit 0\n");
    // The flush takes no folders, and -1 is the index echoed back.
    auto r = send({}, kHelperFlushDNS, -1);
    EXPECT_EQ(r->result, true);
    EXPECT_EQ(DNSService::resolverOf(r->answer), "nscd");
}

TEST(MaintenanceHelperTest, SwitchingWritesTheUsersCopy) {
    LinuxHelper h;
    const auto& layout = h.layout();
    // The one system autostart entry the test switches; writeText returns its full path.
    std::string system = test::writeText(layout.systemAutostart() + "/updater.desktop",
                                         "[Desktop Entry]\nName=Updater\nExec=u\n");
    auto items = MaintenanceServices::items(layout);
    ASSERT_EQ(items.size(), 1u);

    auto off = std::make_shared<Replies>();
    // Switching a system entry goes through the helper and ends asynchronously, hence the
    // main-queue wait. The system file is left as it was, and the change lands in a copy in the
    // user's autostart folder.
    MaintenanceServices::switchItem(system, 1, 0, off);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return off->done; }, 20s));
    ASSERT_EQ(off->result, true);
    EXPECT_EQ(platform::readWholeFile(system), "[Desktop Entry]\nName=Updater\nExec=u\n");
    std::string copy = layout.userAutostart() + "/updater.desktop";
    // The copy is the system text with one Hidden=true line appended.
    EXPECT_EQ(platform::readWholeFile(copy),
              "[Desktop Entry]\nName=Updater\nExec=u\nHidden=true\n");
    items = MaintenanceServices::items(layout);
    ASSERT_EQ(items.size(), 1u);
    // Still one item, not two: the user's copy stands for the system entry and is listed as
    // disabled.
    EXPECT_FALSE(items[0].enabled);

    // The user's copy is the user's own to switch: the client does it, and the helper
    // refuses it.
    auto on = std::make_shared<Replies>();
    // No main-queue wait follows: switching the user's own copy finishes before switchItem
    // returns.
    MaintenanceServices::switchItem(copy, 1, 0, on);
    ASSERT_TRUE(on->done);
    EXPECT_EQ(on->result, true);
    EXPECT_TRUE(MaintenanceServices::items(layout)[0].enabled);
    // The same copy sent straight to the helper is refused, and the next line shows its state did
    // not change.
    EXPECT_EQ(send({{copy, PlistValue(PlistValue::Array{PlistValue(1), PlistValue(0)})}},
                   kHelperRemoveMaintenanceItems, 0)
                  ->result,
              false);
    EXPECT_TRUE(MaintenanceServices::items(layout)[0].enabled);

    // A system entry again, with the user's copy there: the copy holds the state in effect.
    auto again = std::make_shared<Replies>();
    // With the copy present, switching the system entry again is awaited through the helper, and
    // the listed state flips back to disabled.
    MaintenanceServices::switchItem(system, 1, 0, again);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return again->done; }, 20s));
    EXPECT_EQ(again->result, true);
    EXPECT_FALSE(MaintenanceServices::items(layout)[0].enabled);

    // Anything that is not a system autostart entry is refused.
    std::string elsewhere =
        test::writeText(h.s.root() + "/etc/passwd.desktop", "[Desktop Entry]\n");
    // A link inside the system autostart folder that points at the file outside it.
    std::string linked = layout.systemAutostart() + "/linked.desktop";
    test::makeLink(elsewhere, linked);
    // The outside file, the link, a missing entry and a path that climbs out with ".." are each
    // sent straight to the helper, and every one must come back false.
    for (const std::string& path :
         {elsewhere, linked, layout.systemAutostart() + "/missing.desktop",
          layout.systemAutostart() + "/../passwd.desktop"}) {
        auto refused = send({{path, PlistValue(PlistValue::Array{PlistValue(0), PlistValue(0)})}},
                            kHelperRemoveMaintenanceItems, 0);
        EXPECT_EQ(refused->result, false) << path;
    }
    // The link's target still holds its original text, so the refused link was not written
    // through.
    EXPECT_EQ(platform::readWholeFile(elsewhere), "[Desktop Entry]\n");
}

// Builds the request in the order device name, files, mount point, since Dict is filled by
// emplace_back and keeps that order. The device gets [0], each file [0, 0] and the Backup mount
// point [0].
PlistValue::Dict ntfsRequest(const std::string& root, std::vector<std::string> files) {
    PlistValue::Dict d;
    d.emplace_back("sdb1", PlistValue(PlistValue::Array{PlistValue(0)}));
    for (auto& f : files)
        d.emplace_back(f, PlistValue(PlistValue::Array{PlistValue(0), PlistValue(0)}));
    d.emplace_back(root + "/media/alice/Backup", PlistValue(PlistValue::Array{PlistValue(0)}));
    return d;
}

TEST(NTFSHelperTest, MountsOnlyMountedNTFSVolumes) {
    LinuxHelper h;
    const std::string root = h.s.root();
    test::installNtfsMachine(root);
    test::installFakeMountTools(root);

    // The FAT stick, and an NTFS device name paired with another volume's mount point.
    PlistValue::Dict fat;
    fat.emplace_back("sdc1", PlistValue(PlistValue::Array{}));
    fat.emplace_back(root + "/media/alice/Photos", PlistValue(PlistValue::Array{}));
    // sdc1 with the Photos mount is not an NTFS volume, so the request is refused.
    EXPECT_EQ(send(fat, kHelperMountNTFS, -1)->result, false);
    PlistValue::Dict mixed;
    mixed.emplace_back("sdb1", PlistValue(PlistValue::Array{}));
    mixed.emplace_back(root + "/media/alice/Photos", PlistValue(PlistValue::Array{}));
    // An NTFS device name paired with a mount point that belongs to another volume is refused as
    // well.
    EXPECT_EQ(send(mixed, kHelperMountNTFS, -1)->result, false);
    // An empty log shows neither refused request ran a single tool.
    EXPECT_EQ(test::toolsLog(root), "");

    // A matching device and mount point: the read-only mount is unmounted first, then ntfs-3g
    // mounts the device under /run/clarimond/ntfs with the options below.
    auto r = send(ntfsRequest(root, {}), kHelperMountNTFS, -1);
    EXPECT_EQ(r->result, true);
    // Falls back to gid 0 when no primary group is found, matching the value the expected command
    // line is built from.
    auto gid = platform::primaryGroupOf(::geteuid()).value_or(0);
    EXPECT_EQ(test::toolsLog(root),
              "umount " + root + "/media/alice/Backup\nntfs-3g /dev/sdb1 " + root +
                  "/run/clarimond/ntfs/sdb1 -o nosuid,nodev,noexec,uid=" +
                  std::to_string(::geteuid()) + ",gid=" + std::to_string(gid) + ",umask=022\n");
    // The helper creates the writable mount folder named after the device.
    EXPECT_TRUE(test::exists(root + "/run/clarimond/ntfs/sdb1"));
}

// Copying itself is tested on a real volume (NtfsVolumeTest); here, what is refused by the
// mount table alone.
TEST(NTFSHelperTest, CopiesOnlyOntoAVolumeAndUnmounts) {
    LinuxHelper h;
    const std::string root = h.s.root();
    test::installNtfsMachine(root);
    test::installFakeMountTools(root);
    std::string a = test::writeText(root + "/home/me/report.txt", "12345");
    // copyFiles hands each part of the request to this callback with its attachment. The callback
    // forwards the part as a copy request at index -2 and waits up to 20 seconds, reading done
    // under the recorder's mutex because the reply is recorded off the test thread. It then
    // returns the result, the answer and the failure; a missing result counts as false.
    auto copy = [&](const PlistValue::Dict& folders) {
        auto r = std::make_shared<Replies>();
        auto answer = USBServices::copyFiles(
            folders, [&](const PlistValue::Dict& part, std::shared_ptr<const HelperAttachment> x) {
                XPCUtil::shared().operationWithFolder(part, r, kHelperCopyToNTFS, -2, x);
                EXPECT_TRUE(MainQueue::shared().runUntil(
                    [&] {
                        std::lock_guard lock(r->mutex);
                        return r->done;
                    },
                    20s));
                return USBServices::CopyReply{r->result.value_or(false), r->answer, r->failure};
            });
        EXPECT_EQ(answer.failure, "");
        return answer;
    };

    // Not mounted for writing yet: nothing is copied, and that is a failure.
    EXPECT_FALSE(copy(ntfsRequest(root, {a})).ok);
    // A mount-table line naming a folder that is not the volume (its device number differs)
    // takes nothing either.
    test::addWritableMount(root, "/run/clarimond/ntfs/sdb1");
    auto r = copy(ntfsRequest(root, {a}));
    EXPECT_FALSE(r.ok);
    // Only the file comes back in the answer, and its last integer, the status, is 0: not copied.
    ASSERT_EQ(r.folders.size(), 1u);
    EXPECT_EQ(r.folders[0].second.asArray()->back().asInteger(), 0);
    EXPECT_FALSE(test::exists(root + "/run/clarimond/ntfs/sdb1/report.txt"));

    // Unmounting takes NTFS mounts only.
    PlistValue::Dict photos;
    photos.emplace_back(root + "/media/alice/Photos", PlistValue(PlistValue::Array{PlistValue(0)}));
    // Photos is not an NTFS mount, so the unmount request is refused.
    EXPECT_EQ(send(photos, kHelperNTFSWrite, 0)->result, false);
    // The writable mount and the read-only mount together; both are unmounted, in the order
    // listed, as the log shows.
    PlistValue::Dict backup;
    backup.emplace_back(root + "/run/clarimond/ntfs/sdb1",
                        PlistValue(PlistValue::Array{PlistValue(0)}));
    backup.emplace_back(root + "/media/alice/Backup", PlistValue(PlistValue::Array{PlistValue(0)}));
    EXPECT_EQ(send(backup, kHelperNTFSWrite, 0)->result, true);
    EXPECT_EQ(test::toolsLog(root), "umount " + root + "/run/clarimond/ntfs/sdb1\numount " + root +
                                        "/media/alice/Backup\n");
}

}  // namespace
}  // namespace clarimond
