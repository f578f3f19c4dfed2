// clarimond dns, awake, maintenance and ntfs over fixture machines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/fs/FileIO.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Processes.h"
#include "support/Cli.h"
#include "support/NtfsMachine.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
using nlohmann::json;

namespace {

// Runs can be made before any other fixture exists, so the home is made on every call;
// create_directories does nothing if it is already there.
std::vector<std::string> on(const TempDir& tmp, std::vector<std::string> args) {
    std::filesystem::create_directories(tmp.path() + "/home/alice");  // --user needs a home
    return onMachine("linux", tmp.path(), std::move(args));
}

// Writes a shell script at path and makes it executable with mode 0755, so it can stand in for a
// tool under the fixture's usr/bin.
void installTool(const std::string& path, const std::string& script) {
    writeText(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
}

// A keep-awake tool that behaves as systemd-inhibit does: it ignores SIGINT (leaving it to the
// command it runs) and ends on SIGTERM. It notes its arguments beside itself.
void installInhibitTool(const TempDir& tmp) {
    // The script writes each argument on its own line to a file named after itself plus ".args".
    // It ignores INT and starts sleep in the background with its streams detached. On TERM it
    // kills the sleep and exits 143, the shell's status for a TERM. The trap interrupts wait, so a
    // TERM ends the script at once.
    installTool(tmp / "usr/bin/systemd-inhibit",
                "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                "trap '' INT\n"
                "sleep 100000 </dev/null >/dev/null 2>&1 &\n"
                "trap 'kill $!; exit 143' TERM\n"
                "wait $!\n");
}

// `clarimond awake` running in the background, its standard output collected.
struct BackgroundAwake {
    // Guards output, which the output handler appends to while the test reads it through started()
    // and collected().
    std::mutex mutex;
    // Notified on each chunk so that started() rechecks its condition.
    std::condition_variable changed;
    std::string output;
    // Declared after mutex, changed and output, so those exist before the handler that uses them
    // is installed. It is run through /usr/bin/env so the assignments from withEnvironment apply
    // to the clarimond run.
    platform::Process process;

    // The process is only built here; the test launches it later, after the handler is set, so no
    // output is lost.
    BackgroundAwake(const TempDir& tmp, const std::string& duration)
        : process("/usr/bin/env", withEnvironment(on(tmp, {"awake", duration}))) {
        process.setOutputHandler([this](const std::string& chunk) {
            std::lock_guard lock(mutex);
            output += chunk;
            changed.notify_all();
        });
    }
    // Puts env's assignments first: CLARIMOND_BUNDLE pointing at the source tree's resources, an
    // empty LANGUAGE and a C.UTF-8 locale. This keeps the matched text independent of the host's
    // language settings. The clarimond executable and its arguments follow.
    static std::vector<std::string> withEnvironment(std::vector<std::string> args) {
        std::vector<std::string> all = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                                        "LANGUAGE=", "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                        clarimondPath()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // Waits until the keep-awake has begun (or the command ended).
    bool started() {
        std::unique_lock lock(mutex);
        // The predicate also ends the wait when the process is no longer running, so a command
        // that fails early does not hold the test. The return value then tells the two cases
        // apart.
        changed.wait(lock, [&] {
            return output.find("Keeping the computer awake") != std::string::npos ||
                   !process.isRunning();
        });
        return output.find("Keeping the computer awake") != std::string::npos;
    }
    std::string collected() {
        // Copies output under the lock, so the caller gets a whole snapshot rather than text being
        // appended.
        std::lock_guard lock(mutex);
        return output;
    }
};

}  // namespace

// "Permanently" is accepted; a second keep-awake is refused; `awake --stop` and Ctrl-C (the
// waiting command wakes on the signal) both end the tool, and the command says it stopped.
TEST(MaintenanceCli, AwakePermanentlyStoppedFromAnotherCommandAndByCtrlC) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.path() + "/home/alice");
    installInhibitTool(tmp);

    BackgroundAwake first(tmp, "Permanently");
    ASSERT_TRUE(first.process.launch());
    ASSERT_TRUE(first.started()) << first.collected() << first.process.errorOutput();
    // The same seconds figure printed here reappears below as the argument after sleep in the
    // tool's argument file.
    EXPECT_NE(first.collected().find("9223372036854775806 seconds"), std::string::npos);
    // The tool writes its arguments once it runs, which may be just after the command speaks.
    std::optional<std::string> args;
    // Polls for up to 400 × 25 ms = 10 seconds. The file can be read while the script is still
    // writing it, so the loop waits for the sleep line, not just for the file.
    for (int i = 0; i < 400; ++i) {
        args = platform::readWholeFile(tmp / "usr/bin/systemd-inhibit.args");
        if (args && args->find("sleep\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(args);
    EXPECT_NE(args->find("sleep\n9223372036854775806\n"), std::string::npos) << *args;

    // A second keep-awake while the first runs fails with status 1 and names the first's process
    // id.
    auto second = runClarimond(on(tmp, {"awake", "2 H"}));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.errorOutput.find("already running (process " +
                                      std::to_string(first.process.processIdentifier())),
              std::string::npos)
        << second.errorOutput;

    // --stop, from a separate run, ends the first run's keep-awake and reports its process id; the
    // first run then exits 0 and prints that it stopped.
    auto stop = runClarimond(on(tmp, {"awake", "--stop"}));
    EXPECT_EQ(stop.exitCode, 0) << stop.errorOutput;
    EXPECT_EQ(stop.output, "Stopped the keep-awake of process " +
                               std::to_string(first.process.processIdentifier()) + ".\n");
    EXPECT_EQ(first.process.waitUntilExit(), 0) << first.process.errorOutput();
    EXPECT_NE(first.collected().find("Stopped."), std::string::npos) << first.collected();
    EXPECT_EQ(runClarimond(on(tmp, {"awake", "--stop"})).exitCode, 1) << "nothing runs now";

    BackgroundAwake interrupted(tmp, "5 H");
    ASSERT_TRUE(interrupted.process.launch());
    ASSERT_TRUE(interrupted.started()) << interrupted.process.errorOutput();
    // The interrupt goes to clarimond's own process id. The tool script ignores INT, so the tool
    // ends only if clarimond ends it after the signal, which the status and message below check.
    ASSERT_TRUE(platform::interruptProcess(interrupted.process.processIdentifier()));
    EXPECT_EQ(interrupted.process.waitUntilExit(), 130);  // Ctrl-C's status, as the shell expects
    EXPECT_NE(interrupted.collected().find("Stopped."), std::string::npos);
    // The pid record is looked for under run/user/<effective uid>/ inside the fixture root.
    EXPECT_FALSE(exists(tmp / "run/user/" + std::to_string(::geteuid()) + "/clarimond-awake.pid"))
        << "the record goes with the tool";
}

// A tool that fails is an error with its own message; one whose time is up ends quietly.
TEST(MaintenanceCli, AwakeToolThatFailsIsAnError) {
    TempDir tmp;
    // The tool writes one line to stderr and exits 1; that line must reach clarimond's error
    // output with status 1, and no time-up message is printed.
    installTool(tmp / "usr/bin/systemd-inhibit",
                "echo 'Failed to connect to bus: No such file or directory' >&2\nexit 1\n");
    auto failed = runClarimond(on(tmp, {"awake", "2 H"}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.errorOutput.find("Failed to connect to bus: No such file or directory"),
              std::string::npos)
        << failed.errorOutput;
    EXPECT_EQ(failed.output.find("Time is up."), std::string::npos) << failed.output;

    // Reinstalled to exit 0 at once: the run ends with status 0 and reports that the time is up.
    installTool(tmp / "usr/bin/systemd-inhibit", "exit 0\n");
    auto elapsed = runClarimond(on(tmp, {"awake", "1"}));
    EXPECT_EQ(elapsed.exitCode, 0) << elapsed.errorOutput;
    EXPECT_NE(elapsed.output.find("Time is up."), std::string::npos);
}

TEST(MaintenanceCli, DnsStatusAwakeAndAutostart) {
    TempDir tmp;
    // On a fresh root with no flush record, status prints the no-history line, and the JSON field
    // lastFlush is null.
    auto dns = runClarimond(on(tmp, {"dns", "status"}));
    EXPECT_EQ(dns.exitCode, 0);
    EXPECT_EQ(dns.output, "No cleanup history\n");
    EXPECT_EQ(json::parse(runClarimond(on(tmp, {"dns", "status", "--json"})).output)["lastFlush"],
              nullptr);

    // --stop with nothing running is status 1. Starting a keep-awake with no tool installed is
    // also status 1, and the error names the tool.
    auto stop = runClarimond(on(tmp, {"awake", "--stop"}));
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_NE(stop.errorOutput.find("no keep-awake is running"), std::string::npos);
    auto noTool = runClarimond(on(tmp, {"awake", "2 H"}));
    EXPECT_EQ(noTool.exitCode, 1);
    EXPECT_NE(noTool.errorOutput.find("systemd-inhibit"), std::string::npos);

    // One system-wide entry under etc/xdg and one in alice's config. Hers has Hidden=true, which
    // the list shows as off.
    writeText(tmp / "etc/xdg/autostart/updater.desktop", "[Desktop Entry]\nName=Updater\n");
    writeText(tmp / "home/alice/.config/autostart/mine.desktop",
              "[Desktop Entry]\nName=Mine\nHidden=true\n");
    auto list = runClarimond(on(tmp, {"maintenance", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    EXPECT_NE(list.output.find("off  Mine"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("on   Updater"), std::string::npos);
    // Removing the system-wide entry is a usage error with status 2, and the file stays.
    auto systemRemoval = runClarimond(on(tmp, {"maintenance", "remove", "updater", "--yes"}));
    EXPECT_EQ(systemRemoval.exitCode, 2);
    EXPECT_TRUE(exists(tmp / "etc/xdg/autostart/updater.desktop"));
    // The dry run names the full path it would remove and leaves the file.
    auto dry = runClarimond(on(tmp, {"maintenance", "remove", "mine", "--dry-run"}));
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_NE(dry.output.find("would remove " + tmp / "home/alice/.config/autostart/mine.desktop"),
              std::string::npos);
    EXPECT_TRUE(exists(tmp / "home/alice/.config/autostart/mine.desktop"));

    // The user's own entry is switched and removed by clarimond itself: no helper is installed.
    auto switched = runClarimond(on(tmp, {"maintenance", "switch", "mine"}));
    EXPECT_EQ(switched.exitCode, 0) << switched.errorOutput;
    EXPECT_EQ(switched.output, "Mine is now on.\n");
    EXPECT_NE(runClarimond(on(tmp, {"maintenance", "list"})).output.find("on   Mine"),
              std::string::npos);
    auto removed = runClarimond(on(tmp, {"maintenance", "remove", "mine", "--yes"}));
    EXPECT_EQ(removed.exitCode, 0) << removed.errorOutput;
    EXPECT_FALSE(exists(tmp / "home/alice/.config/autostart/mine.desktop"));
    // The absence of usr/local/libexec in the root is how the test sees that no helper was put in
    // place.
    EXPECT_FALSE(exists(tmp / "usr/local/libexec"));
}

TEST(MaintenanceCli, NtfsListAndFiles) {
    TempDir tmp;
    installNtfsMachine(tmp.path());
    auto list = runClarimond(on(tmp, {"ntfs", "list", "--json"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    auto j = json::parse(list.output);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["device"], "sdb1");
    EXPECT_EQ(j[0]["writable"], false);
    EXPECT_EQ(j[1]["device"], "sdd1");
    EXPECT_EQ(j[1]["writable"], true);
    auto files = runClarimond(on(tmp, {"ntfs", "files", "sdb1"}));
    ASSERT_EQ(files.exitCode, 0) << files.errorOutput;
    // Entries are one per line, directories with a trailing slash, and sizes with a unit word.
    EXPECT_EQ(files.output, "Docs/  0 bytes\na.txt  5 bytes\n");
    auto unknown = runClarimond(on(tmp, {"ntfs", "files", "sdc1"}));
    EXPECT_EQ(unknown.exitCode, 2);

    // Mounted for writing by the helper: the volume is that mount, listed once, and found by
    // the name it is listed with.
    addWritableMount(tmp.path(), "/run/clarimond/ntfs/sdb1");
    // The file is written through the mount, so listing the volume by its mount point must show
    // it.
    writeText(tmp / "run/clarimond/ntfs/sdb1/new.txt", "x");
    auto writable = json::parse(runClarimond(on(tmp, {"ntfs", "list", "--json"})).output);
    // Still two volumes after the mount: sdb1 appears once, now second, with that mount point and
    // writable.
    ASSERT_EQ(writable.size(), 2u);
    EXPECT_EQ(writable[1]["device"], "sdb1");
    EXPECT_EQ(writable[1]["mountPoint"], tmp / "run/clarimond/ntfs/sdb1");
    EXPECT_EQ(writable[1]["writable"], true);
    // Giving the mount point instead of the device finds the same volume. Only the file written
    // through the mount is listed, and a size of one takes the singular "byte".
    auto byPoint = runClarimond(on(tmp, {"ntfs", "files", tmp / "run/clarimond/ntfs/sdb1"}));
    EXPECT_EQ(byPoint.output, "new.txt  1 byte\n") << byPoint.errorOutput;
}

// Where udisks unmounts the volume, its word is final and the helper is not asked.
TEST(MaintenanceCli, NtfsUnmountThroughUdisks) {
    struct Case {
        const char* udisks;  // the fake udisksctl's body
        int exitCode;
        const char* shown;  // on stdout, or in the error
    };
    // In the first case the fake prints nothing, so "Unmount finished!" comes from clarimond with
    // status 0. In the second, udisksctl's stderr reaches the user with status 1.
    const Case cases[] = {
        {"exit 0\n", 0, "Unmount finished!"},
        {"echo 'Error unmounting /dev/sdb1: target is busy' >&2\nexit 1\n", 1,
         "Error unmounting /dev/sdb1: target is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.udisks);
        TempDir tmp;
        installNtfsMachine(tmp.path());
        // The fake appends its whole argument string to udisksctl.args. Each case has a fresh
        // TempDir, so the exact match below means exactly one call.
        installTool(tmp / "usr/bin/udisksctl",
                    "printf '%s\\n' \"$*\" >> \"$0.args\"\n" + std::string(c.udisks));
        auto r = runClarimond(on(tmp, {"ntfs", "unmount", "sdb1"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errorOutput;
        EXPECT_NE((r.output + r.errorOutput).find(c.shown), std::string::npos)
            << r.output << r.errorOutput;
        // value_or("") turns a missing args file into a failed comparison rather than an
        // exception.
        EXPECT_EQ(platform::readWholeFile(tmp / "usr/bin/udisksctl.args").value_or(""),
                  "unmount --block-device /dev/sdb1\n");
    }
}
