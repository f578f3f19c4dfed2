// Maintenance tasks and NTFS volumes without the helper: the keep-awake table and arguments,
// the DNS record and panel text, autostart entries, and the NTFS listing and add-files flow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "helper/HelperProtocol.h"
#include "platform/formats/DesktopEntry.h"
#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Processes.h"
#include "status/MaintenanceServices.h"
#include "status/MaintenanceTasks.h"
#include "status/USBServices.h"
#include "support/NtfsMachine.h"
#include "support/TempDir.h"

using namespace clarimond;
using platform::Layout;
using platform::PlistValue;
using test::TempDir;

// Both layouts must pass the looked-up seconds through unchanged as the last argument, whatever
// the title.
TEST(KeepAwakeTest, DurationTitlesAndToolArguments) {
    // The six listed titles map to their durations and "Permanently" to one below the int64
    // maximum. A title that differs only in case ("2 h"), an unlisted one ("3 H") and the empty
    // string all fall back to 60.
    const std::pair<const char*, int64_t> titles[] = {
        {"15 Minu", 900}, {"30 Minu", 1800},
        {"1 H", 3600},    {"2 H", 7200},
        {"5 H", 18000},   {"Permanently", std::numeric_limits<int64_t>::max() - 1},
        {"3 H", 60},      {"2 h", 60},
        {"", 60},
    };
    auto mac = Layout::macOS("/", "alice");
    auto linux = Layout::linux("/", "alice");
    // Even the near-maximum value must come out of std::to_string as the final argument, so
    // arguments() is expected to do no clamping.
    for (auto [title, seconds] : titles) {
        EXPECT_EQ(KeepAwake::secondsForTitle(title), seconds) << title;
        EXPECT_EQ(KeepAwake::arguments(mac, seconds),
                  (std::vector<std::string>{"-d", "-i", "-m", "-t", std::to_string(seconds)}))
            << title;
        // On the Linux layout the list ends with sleep and the seconds, so the seconds again close
        // the list.
        EXPECT_EQ(
            KeepAwake::arguments(linux, seconds),
            (std::vector<std::string>{"--what=idle:sleep", "--who=Clarimond", "--why=Keep awake",
                                      "--mode=block", "sleep", std::to_string(seconds)}))
            << title;
    }
    EXPECT_EQ(mac.caffeinateTool(), "/usr/bin/caffeinate");
    // Traced end to end: "2 H" gives 7200, and the macOS argument list ends in "7200".
    EXPECT_EQ(KeepAwake::arguments(mac, KeepAwake::secondsForTitle("2 H")).back(), "7200");
}

TEST(KeepAwakeTest, StartsTheLayoutsToolAndStops) {
    TempDir tmp;
    auto layout = Layout::macOS(tmp.path(), "alice");
    KeepAwake awake;
    // An empty duration is refused with a message before anything is launched, so isRunning stays
    // false.
    EXPECT_EQ(awake.start("", layout, nullptr).message(), "Please choose no sleep timer!");
    EXPECT_FALSE(awake.isRunning());
    // A stand-in caffeinate that records its arguments and waits.
    std::string tool =
        test::writeText(tmp / "usr/bin/caffeinate",
                        "#!/bin/sh\necho \"$*\" > \"" + tmp.path() + "/args\"\nexec sleep 30\n");
    ::chmod(tool.c_str(), 0755);
    // The script is made executable above. ended is flipped only by the exit callback, which the
    // main queue has to deliver.
    bool ended = false;
    // An empty message means the start succeeded. The int passed to the callback is not checked
    // here.
    ASSERT_EQ(awake.start("7200", layout, [&](int) { ended = true; }).message(), "");
    // The args file exists only once the script has run, so polling the main queue for it (up to
    // ten seconds) waits for the launch instead of racing it.
    EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return test::exists(tmp / "args"); },
                                                       std::chrono::seconds(10)));
    EXPECT_TRUE(awake.isRunning());
    // Stopping ends the sleeping script. ended turns true only after the queue runs the exit
    // callback, hence the second runUntil.
    awake.stop();
    EXPECT_TRUE(
        platform::MainQueue::shared().runUntil([&] { return ended; }, std::chrono::seconds(10)));
    // The recorded line shows that the tool was taken from usr/bin under the layout root and given
    // the macOS list for a title of "7200".
    EXPECT_EQ(platform::readTrimmedFile(tmp / "args"), "-d -i -m -t 7200");
}

TEST(DNSServiceTest, RecordAndPanelText) {
    TempDir tmp;
    platform::UserDefaults defaults(tmp / "defaults.plist");
    EXPECT_EQ(DNSService::informationText(defaults), "No cleanup history");
    // The expected text is built with localtime_r from the same instant, so the check holds in any
    // time zone.
    auto when = std::chrono::system_clock::from_time_t(1700000000);
    EXPECT_EQ(DNSService::applyResult(true, defaults, when), "Clean Successfully");
    std::time_t t = 1700000000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char expected[64];
    std::strftime(expected, sizeof expected, "Last Clear Data %Y-%m-%d %H:%M:%S", &tm);
    // After one success the panel shows the stored instant in local time, in year-month-day
    // hours:minutes:seconds form after the prefix.
    EXPECT_EQ(DNSService::informationText(defaults), expected);
    // A failure keeps the earlier date.
    EXPECT_EQ(DNSService::applyResult(false, defaults, when + std::chrono::hours(5)),
              "Clean Error");
    EXPECT_EQ(DNSService::informationText(defaults), expected);
    // A fresh UserDefaults on the same file shows the date reached disk as a date value and was
    // not only held in memory.
    platform::UserDefaults reread(tmp / "defaults.plist");
    EXPECT_TRUE(reread.object("Graniteway Clean DNS Date")->asDate());
    EXPECT_EQ(DNSService::report(true), "Refresh DNS is complete!");
    EXPECT_EQ(DNSService::report(false), "Refresh DNS is Failed!");
}

TEST(AutostartTest, HiddenKeyIsSetAndRemovedInTheMainGroup) {
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Updater\nExec=updater\n\n"
        "[Desktop Action x]\nName=X\nHidden=true\n";
    // Hidden is read only from the [Desktop Entry] group; the action group's Hidden=true does not
    // count.
    EXPECT_FALSE(platform::desktopEntryHidden(entry));  // another group's Hidden
    // Setting the key puts Hidden=true at the end of the main group, after its blank line and just
    // before the next group header.
    std::string off = platform::setDesktopEntryHidden(entry, true);
    EXPECT_TRUE(platform::desktopEntryHidden(off));
    EXPECT_NE(off.find("Exec=updater\n\nHidden=true\n[Desktop Action x]"), std::string::npos)
        << off;
    // Clearing it removes only the main group's key; the action group's own Hidden line survives.
    std::string on = platform::setDesktopEntryHidden(off, false);
    EXPECT_FALSE(platform::desktopEntryHidden(on));
    EXPECT_NE(on.find("[Desktop Action x]\nName=X\nHidden=true\n"), std::string::npos);
    // X-GNOME-Autostart-enabled=false also counts as hidden, and clearing hidden undoes that form
    // too.
    EXPECT_TRUE(platform::desktopEntryHidden("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_FALSE(platform::desktopEntryHidden(platform::setDesktopEntryHidden(
        "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false)));
    // Empty text gets a main group header created to hold the key.
    EXPECT_EQ(platform::setDesktopEntryHidden("", true), "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(platform::desktopEntryName(entry), "Updater");
}

TEST(AutostartTest, UserEntriesOverrideSystemOnes) {
    TempDir tmp;
    auto layout = Layout::linux(tmp.path(), "alice");
    test::writeText(tmp / "etc/xdg/autostart/updater.desktop",
                    "[Desktop Entry]\nName=Updater\nExec=u\n");
    test::writeText(tmp / "etc/xdg/autostart/print.desktop",
                    "[Desktop Entry]\nName=Print applet\nExec=p\n");
    test::writeText(tmp / "etc/xdg/autostart/readme.txt", "not an entry");
    test::writeText(tmp / "home/alice/.config/autostart/print.desktop",
                    "[Desktop Entry]\nName=Print applet\nExec=p\nHidden=true\n");
    test::writeText(tmp / "home/alice/.config/autostart/mine.desktop",
                    "[Desktop Entry]\nExec=mine\n");
    // Three entries in file-name order: readme.txt is skipped, and print.desktop appears once even
    // though it exists in both folders.
    auto items = MaintenanceServices::items(layout);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].fileName, "mine.desktop");
    // With no Name key, the file name is used as the display name.
    EXPECT_EQ(items[0].name, "mine.desktop");
    EXPECT_FALSE(items[0].system);
    EXPECT_EQ(items[1].fileName, "print.desktop");
    // The home copy of print.desktop replaces the system one: it is marked as overriding, disabled
    // by its Hidden=true, and its path points into the home folder.
    EXPECT_TRUE(items[1].overridesSystem);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[1].path, tmp / "home/alice/.config/autostart/print.desktop");
    // updater.desktop exists only as a system file and is enabled because it has no Hidden key.
    EXPECT_TRUE(items[2].system);
    EXPECT_TRUE(items[2].enabled);
}

TEST(USBServicesTest, ListingKeepsOnlyNTFS) {
    TempDir tmp;
    // Lays out fixture mount and disk data under the temp root, listing only NTFS mounts.
    test::installNtfsMachine(tmp.path());
    auto layout = Layout::linux(tmp.path(), "alice");
    auto volumes = USBServices::listNTFSVolumes(layout);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0]->diskId, "sdb1");
    EXPECT_EQ(volumes[0]->url.path(), tmp / "media/alice/Backup");
    EXPECT_EQ(volumes[0]->name, "Backup");
    EXPECT_EQ(volumes[0]->description, "fuseblk");
    // The fuseblk mount counts as not writable, and the ntfs3 read-write mount counts as writable.
    EXPECT_FALSE(USBServices::isMountedForWriting(*volumes[0]));
    EXPECT_EQ(volumes[1]->diskId, "sdd1");
    EXPECT_TRUE(USBServices::isMountedForWriting(*volumes[1]));  // ntfs3 read-write
    // bsdName maps a mount path back to its disk id and returns an empty string for a path that is
    // not mounted.
    EXPECT_EQ(USBServices::bsdName(tmp / "media/alice/Backup", layout), "sdb1");
    EXPECT_EQ(USBServices::bsdName(tmp / "nowhere", layout), "");

    // Before any writable mount exists, the files come from the folder filesFolder picks for sdb1,
    // which holds two entries in the fixture.
    auto files = USBServices::filesOf(USBServices::filesFolder(*volumes[0], layout));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->title, "Docs");
    EXPECT_EQ(files[1]->size, 5);

    // Once the helper has mounted it for writing, that mount is listed as the same volume and
    // its files are read from there.
    test::addWritableMount(tmp.path(), "/run/clarimond/ntfs/sdb1");
    test::writeText(tmp / "run/clarimond/ntfs/sdb1/new.txt", "x");
    // The count stays at two, so sdb1 is not listed twice; it now comes second and points at the
    // writable mount.
    auto again = USBServices::listNTFSVolumes(layout);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1]->diskId, "sdb1");
    EXPECT_EQ(again[1]->url.path(), tmp / "run/clarimond/ntfs/sdb1");
    EXPECT_TRUE(USBServices::isMountedForWriting(*again[1]));
    // The stale volumes[0] also resolves to the writable mount, so filesFolder follows the disk's
    // current mount, not the url stored in the object.
    EXPECT_EQ(USBServices::filesFolder(*volumes[0], layout), tmp / "run/clarimond/ntfs/sdb1");
    EXPECT_EQ(USBServices::filesFolder(*again[1], layout), tmp / "run/clarimond/ntfs/sdb1");
}

TEST(USBServicesTest, TheWritableMountPollTriggersTheCopy) {
    struct Case {
        const char* name;
        bool alreadyWritable;
        // The poll on which writableMountAppeared first returns true.
        int appearsOnPoll;  // 0: never
        // The (type, index) pairs handed to send, in order.
        std::vector<std::pair<int64_t, int64_t>> sent;
        int polls;
        bool copied;
    };
    // When the mount never appears, addFiles gives up after ten polls without the second send.
    // When the volume is already writable, it skips the first send and all polling.
    const Case cases[] = {
        {"appears on the third poll", false, 3, {{128, -1}, {129, -2}}, 3, true},
        {"appears at once", false, 1, {{128, -1}, {129, -2}}, 1, true},
        {"never appears", false, 0, {{128, -1}}, 10, false},
        {"already writable", true, 0, {{129, -2}}, 0, true},
    };
    USBModels volume;
    volume.diskId = "sdb1";
    volume.url = FileURL::fromPath("/media/alice/Backup");
    // Four key/value pairs: the disk id first and the mount path last. For the argument 2, the
    // second pair holds the array [2, 1].
    auto folders = USBServices::addFilesDictionary(volume, {"/home/alice/a", "/home/alice/b"}, 2);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0].first, "sdb1");
    EXPECT_EQ(folders[1].second, PlistValue(PlistValue::Array{PlistValue(2), PlistValue(1)}));
    EXPECT_EQ(folders[3].first, "/media/alice/Backup");
    for (const auto& c : cases) {
        std::vector<std::pair<int64_t, int64_t>> sent;
        int polls = 0, waits = 0;
        USBServices::AddFilesSteps steps;
        steps.send = [&](const PlistValue::Dict& d, int64_t type, int64_t index) {
            EXPECT_EQ(d.size(), 4u);
            sent.emplace_back(type, index);
        };
        // Every call bumps polls, so it returns true exactly on poll appearsOnPoll and never when
        // that is 0.
        steps.writableMountAppeared = [&] { return ++polls == c.appearsOnPoll; };
        steps.wait = [&] { ++waits; };
        EXPECT_EQ(USBServices::addFiles(folders, c.alreadyWritable, steps), c.copied) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(polls, c.polls) << c.name;
        // waits equals polls in every case, so each poll follows one wait.
        EXPECT_EQ(waits, c.polls) << c.name;  // one second before each poll
    }
}

TEST(ProcessesTest, WhatAUserMayRead) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    std::string open = test::writeText(tmp / "pub/open.txt", "x");
    std::string secret = test::writeText(tmp / "pub/secret.txt", "x");
    std::string inClosed = test::writeText(tmp / "closed/inside.txt", "x");
    ::chmod((tmp / "pub").c_str(), 0755);
    ::chmod(open.c_str(), 0644);
    ::chmod(secret.c_str(), 0600);
    ::chmod((tmp / "closed").c_str(), 0700);
    ::chmod(inClosed.c_str(), 0644);
    test::makeLink(open, tmp / "pub/link");
    const uid_t nobody = 65534;
    // Only when running as root are the files owned by someone other than the uid being checked,
    // so the ownership cases run only then.
    if (::geteuid() == 0) {
        // Files belong to root here: the other user sees the "other" bits.
        EXPECT_TRUE(platform::userMayRead(open, nobody));
        EXPECT_FALSE(platform::userMayRead(secret, nobody));
        // inside.txt is world-readable, but its 0700 parent blocks other users, so every directory
        // on the path is checked.
        EXPECT_FALSE(platform::userMayRead(inClosed, nobody));
        // uid 0 may read even a 0600 file.
        EXPECT_TRUE(platform::userMayRead(secret, 0));
    }
    // Even the file's owner is refused when the path is a symlink.
    EXPECT_FALSE(platform::userMayRead(tmp / "pub/link", ::geteuid()));  // links are not followed
    EXPECT_FALSE(platform::userMayRead("relative", 0));
}

// A real NTFS image made with mkntfs and loop-mounted read-only, where the machine allows it.
TEST(USBServicesTest, ListsARealLoopMountedNTFSImage) {
    // mkntfs, root and loop-mount support are each needed; a missing one skips the test instead of
    // failing it.
    const std::string mkntfs = platform::findProgram("mkntfs");
    if (mkntfs.empty()) GTEST_SKIP() << "mkntfs is not installed (Debian package ntfs-3g)";
    if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
    TempDir tmp;
    std::string image = tmp / "disk.img";
    // A 16M file is made and formatted with mkntfs; either step failing skips the test.
    if (platform::runCommand("/usr/bin/truncate", {"-s", "16M", image}).exitCode != 0 ||
        platform::runCommand(mkntfs, {"-F", "-Q", "-q", "-L", "ClarimondTest", image}).exitCode !=
            0)
        GTEST_SKIP() << "mkntfs could not format an image here";
    test::makeDir(tmp / "mnt");
    // Mounted read-only, so listing the volume cannot change the image.
    auto mount = platform::runCommand("/usr/bin/mount", {"-o", "loop,ro", image, tmp / "mnt"});
    if (mount.exitCode != 0)
        GTEST_SKIP() << "this machine does not allow loop mounts: " << mount.errorOutput;
    // Lists the real system through a layout rooted at "/".
    auto volumes = USBServices::listNTFSVolumes(Layout::linux("/", "root"));
    // Unmounts straight after listing and before any expectation, so a failed check leaves no loop
    // mount behind.
    platform::runCommand("/usr/bin/umount", {tmp / "mnt"});
    bool found = false;
    for (const auto& v : volumes) found = found || v->url.path() == tmp / "mnt";
    EXPECT_TRUE(found);
}
