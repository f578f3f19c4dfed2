// clarimond status over a fixture Linux machine (/proc, /sys, applications, a battery).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

// Each instance owns a fresh temporary root laid out as a Linux machine. args holds the status
// command for that root, and with() appends flags to a copy, so args stays unchanged for the next
// run.
struct StatusMachine {
    TempDir tmp;
    // tmp is declared before args, so it already exists when args is built from tmp.path().
    std::vector<std::string> args = onMachine("linux", tmp.path(), {"status"});

    StatusMachine() {
        std::filesystem::create_directories(tmp / "home/alice");  // --user needs a home
        // The CPU line gives user 300, nice 0, system 100 and idle 600 out of 1000, hence User 30
        // %, System 10 % and Idle 60 %.
        writeText(tmp / "proc/stat", "cpu  300 0 100 600 0 0 0 0 0 0\n");
        writeText(tmp / "proc/meminfo",
                  "MemFree: 1048576 kB\nActive: 2097152 kB\nInactive: 1048576 kB\n");
        // Root is mounted at / and /proc is a separate mount. The startup volume is expected at
        // the temporary root itself.
        writeText(tmp / "proc/self/mountinfo",
                  "28 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
                  "22 28 0:21 / /proc rw,relatime - proc proc rw\n");
        // CPUs 0-3 are online, and the core_cpus_list files pair 0-1 and 2-3 as siblings: 4
        // logical cores on 2 physical cores, printed as "Cores: 4[2]".
        writeText(tmp / "sys/devices/system/cpu/online", "0-3\n");
        for (int cpu = 0; cpu < 4; ++cpu)
            writeText(tmp / ("sys/devices/system/cpu/cpu" + std::to_string(cpu) +
                             "/topology/core_cpus_list"),
                      cpu < 2 ? "0-1\n" : "2-3\n");
        // This product name is expected to give the model "VirtualBox", the name "Virtual Machine"
        // and the text "Oracle VirtualBox".
        writeText(tmp / "sys/class/dmi/id/product_name", "VirtualBox\n");
        // 1000 bytes under usr/bin plus 500 under opt make the 1500 bytes counted as Apps.
        makeFile(tmp / "usr/bin/tool", 1000);
        makeFile(tmp / "opt/suite/lib.so", 500);
    }
    // The battery holds 1500000 of a full 3000000, so charge is 50 %. temp is in tenths of a
    // degree: 305 is 30.5 °C, reported as 31. The AC supply is online, so external power is
    // connected.
    void battery() {
        std::string b = tmp / "sys/class/power_supply/BAT0/";
        writeText(b + "type", "Battery\n");
        writeText(b + "status", "Charging\n");
        writeText(b + "charge_now", "1500000\n");
        writeText(b + "charge_full", "3000000\n");
        writeText(b + "charge_full_design", "3500000\n");
        writeText(b + "temp", "305\n");
        writeText(tmp / "sys/class/power_supply/AC/type", "Mains\n");
        writeText(tmp / "sys/class/power_supply/AC/online", "1\n");
    }
    // Works on a copy, so repeated calls never add flags to args.
    std::vector<std::string> with(std::initializer_list<const char*> extra) const {
        auto a = args;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

}  // namespace

TEST(StatusCli, JsonSampleOfTheFixtureMachine) {
    StatusMachine m;
    m.battery();
    auto r = runClarimond(m.with({"--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);

    // Looks up an entry by name. A missing name records a failure and returns -1, so the
    // comparison that follows fails without throwing.
    auto value = [](const nlohmann::json& list, const std::string& name) {
        for (const auto& e : list)
            if (e["name"] == name) return e["value"].get<double>();
        ADD_FAILURE() << name;
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(value(j["processor"], "User"), 30);  // since boot
    EXPECT_DOUBLE_EQ(value(j["processor"], "System"), 10);
    EXPECT_DOUBLE_EQ(value(j["processor"], "Idle"), 60);
    EXPECT_DOUBLE_EQ(value(j["memory"], "Active"), 20);
    EXPECT_DOUBLE_EQ(value(j["memory"], "Free"), 70);  // (10 − 2 − 1) × 10

    const auto& volume = j["startupVolume"];
    ASSERT_TRUE(volume.is_object());
    EXPECT_EQ(volume["path"], m.tmp.path());
    EXPECT_FALSE(volume["calculating"].get<bool>()) << "one sample waits for the measurements";
    std::map<std::string, int64_t> bytes;
    for (const auto& e : volume["distribution"]) bytes[e["name"]] = e["bytes"];
    EXPECT_EQ(bytes["Apps"], 1500);
    EXPECT_EQ(bytes.count("iOS Backup"), 0u) << "device backups are a macOS category";
    EXPECT_TRUE(bytes.count("Other") && bytes.count("Available"));
    // Each of the three disk entries must carry the same bytes as the distribution entry with its
    // name.
    EXPECT_EQ(j["disk"].size(), 3u);
    for (const auto& e : j["disk"]) EXPECT_EQ(e["bytes"], bytes[e["name"]]) << e.dump();

    const auto& battery = j["battery"];
    ASSERT_TRUE(battery.is_object());
    EXPECT_EQ(battery["charge"], 50);
    EXPECT_EQ(battery["charging"], true);
    EXPECT_EQ(battery["externalConnected"], true);
    EXPECT_EQ(battery["temperature"], 31);
    // The fixture writes no cycle count, so the field is null rather than zero.
    EXPECT_TRUE(battery["designCycleCount"].is_null());
    EXPECT_EQ(battery["rows"][7]["label"], "Battery Status");
    EXPECT_EQ(battery["rows"][7]["value"], "Good");

    EXPECT_EQ(j["machine"]["model"], "VirtualBox");
    EXPECT_EQ(j["machine"]["name"], "Virtual Machine");
    EXPECT_EQ(j["machine"]["logicalCores"], 4);
    EXPECT_EQ(j["machine"]["physicalCores"], 2);
}

// The memory chart's whole is the machine's physical memory (MemTotal): its shares add up to
// 100 % however large the machine, and each stands beside its bytes, in JSON and in text.
TEST(StatusCli, MemorySharesOfThePhysicalMemoryWithTheirBytes) {
    StatusMachine m;
    // 16 GiB, of which 8 active, 6 inactive, 1 wired (unevictable) and 1 free.
    writeText(m.tmp / "proc/meminfo",
              "MemTotal: 16777216 kB\nMemFree: 1048576 kB\nActive: 8388608 kB\n"
              "Inactive: 6291456 kB\nUnevictable: 1048576 kB\n");
    auto r = runClarimond(m.with({"--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = nlohmann::json::parse(r.output);
    std::map<std::string, double> share;
    std::map<std::string, int64_t> bytes;
    double sum = 0;
    for (const auto& e : j["memory"]) {
        share[e["name"]] = e["value"];
        bytes[e["name"]] = e["bytes"];
        sum += e["value"].get<double>();
    }
    EXPECT_DOUBLE_EQ(share["Active"], 50);
    EXPECT_DOUBLE_EQ(share["Inactive"], 37.5);
    EXPECT_DOUBLE_EQ(share["Wired"], 6.25);
    EXPECT_DOUBLE_EQ(share["Free"], 6.25);
    EXPECT_DOUBLE_EQ(sum, 100);
    constexpr int64_t GiB = int64_t{1} << 30;
    EXPECT_EQ(bytes["Active"], 8 * GiB);
    EXPECT_EQ(bytes["Free"], GiB);
    EXPECT_EQ(j["memoryBytes"]["total"], 16 * GiB);
    EXPECT_DOUBLE_EQ(j["memoryGiB"]["active"].get<double>(), 8);  // the keys of before stay

    auto text = runClarimond(m.args);
    // Text output shows decimal gigabytes: 8 GiB is 8589934592 bytes, or 8.59 GB, and 1 GiB is
    // 1.07 GB. The 6.25 % share prints with one decimal as 6.2 %.
    for (const char* part : {"Active 50.0% (8.59 GB)", "Free 6.2% (1.07 GB)", "Apps "})
        EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n" << text.output;
    EXPECT_EQ(text.output.find("iOS Backup"), std::string::npos) << text.output;
}

// A copied tree without /proc has no processor or memory figures: it says so, instead of
// zeros and "Cores: 0[0]".
TEST(StatusCli, WithoutProcTheFiguresAreNotAvailable) {
    StatusMachine m;
    // Removing the CPU topology as well leaves no source for the core count.
    std::filesystem::remove_all(m.tmp / "proc");
    std::filesystem::remove_all(m.tmp / "sys/devices/system/cpu");
    auto r = runClarimond(m.args);
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("Not available: no /proc under this root"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Cores: 0[0]"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Idle 0.0%"), std::string::npos) << r.output;
    auto j = nlohmann::json::parse(runClarimond(m.with({"--json"})).output);
    EXPECT_EQ(j["figuresAvailable"], false);
    // A second, untouched machine reports the figures as available, so the flag follows what
    // exists under the root.
    StatusMachine whole;
    auto present = nlohmann::json::parse(runClarimond(whole.with({"--json"})).output);
    EXPECT_EQ(present["figuresAvailable"], true);
}

TEST(StatusCli, HumanOutputWithoutBattery) {
    StatusMachine m;
    auto r = runClarimond(m.args);
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    for (const char* text :
         {"No battery found", "Cores: 4[2]", "Oracle VirtualBox", "User 30.0%", "Apps "})
        EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
}

TEST(StatusCli, WatchEndsCleanlyOnInterrupt) {
    StatusMachine m;
    // Declared before the process, so they outlive its reader thread.
    std::mutex mutex;
    std::string output;
    std::atomic<int> exitCode{-1};
    // Starts the built binary directly rather than through runClarimond, because --watch keeps
    // running until it is interrupted.
    platform::Process p(clarimondPath(), m.with({"--watch", "--json"}));
    // Chunks arrive on the process's reader thread, so the buffer is only touched under the mutex.
    p.setOutputHandler([&](const std::string& chunk) {
        std::lock_guard lock(mutex);
        output += chunk;
    });
    // The handler runs on another thread, which is why exitCode is atomic.
    p.setTerminationHandler([&](int code) { exitCode = code; });
    ASSERT_TRUE(p.launch());
    auto sawFrame = [&] {
        std::lock_guard lock(mutex);
        return output.find('\n') != std::string::npos;
    };
    // Polls for up to 600 × 50 ms = 30 s until a newline shows that a first JSON frame has ended.
    for (int i = 0; i < 600 && !sawFrame(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(sawFrame());
    p.interrupt();
    // 130 is 128 plus the number of SIGINT.
    EXPECT_EQ(p.waitUntilExit(), 130);  // Ctrl-C ends it as the shell expects
    // The lock is taken again because the output handler shares this buffer.
    std::lock_guard lock(mutex);
    // Only the first line is parsed, since later frames may be cut off where the process stopped.
    auto first = nlohmann::json::parse(output.substr(0, output.find('\n')));
    EXPECT_TRUE(first.contains("processor"));
}
