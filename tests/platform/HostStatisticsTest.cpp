// Host statistics over fixture /proc and /sys trees.
#include <gtest/gtest.h>

#include "platform/HostStatistics.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::platform;
using clarimond::test::TempDir;
using clarimond::test::writeText;

namespace {

struct HostTree {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");
    std::string proc(const std::string& rel) const { return layout.procRoot() + "/" + rel; }
    std::string sys(const std::string& rel) const { return layout.sysRoot() + "/" + rel; }
};

}  // namespace

TEST(HostStatistics, ProcessorTicksFoldLinuxColumnsIntoFourCounters) {
    HostTree t;
    writeText(t.proc("stat"),
              "cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 5 1 15 200 2 3 3 4 0 0\nintr 1 2 3\n");
    auto ticks = readProcessorTicks(t.layout);
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->user, 10u);
    EXPECT_EQ(ticks->nice, 2u);
    EXPECT_EQ(ticks->system, 30u + 6 + 7);  // irq and softirq are system time
    EXPECT_EQ(ticks->idle, 400u + 5);       // iowait is idle time

    // Counters past 32 bits stay whole.
    writeText(t.proc("stat"), "cpu  5000000000 0 1 1\n");
    EXPECT_EQ(readProcessorTicks(t.layout)->user, 5000000000u);

    writeText(t.proc("stat"), "intr 1 2 3\n");
    EXPECT_FALSE(readProcessorTicks(t.layout));
    HostTree empty;
    EXPECT_FALSE(readProcessorTicks(empty.layout));
}

TEST(HostStatistics, MemoryPagesMapMeminfoFields) {
    HostTree t;
    writeText(t.proc("meminfo"),
              "MemTotal:       16000000 kB\n"
              "MemFree:         4000000 kB\n"
              "Active:          3000000 kB\n"
              "Inactive:        2000000 kB\n"
              "Active(anon):    1000000 kB\n"
              "Unevictable:       40000 kB\n"
              "SUnreclaim:        30000 kB\n"
              "KernelStack:       20000 kB\n"
              "PageTables:        10000 kB\n"
              "Zswap:             64000 kB\n");
    writeText(t.sys("block/zram0/mm_stat"),
              "  8388608  2097152  4194304  0  4194304  0  0  0  0\n");
    writeText(t.sys("block/zram1/mm_stat"), "  0  0  1048576  0  0  0  0  0  0\n");
    auto m = readMemoryPages(t.layout);
    ASSERT_TRUE(m);
    const uint64_t page = static_cast<uint64_t>(pageSize());
    auto pages = [&](uint64_t kb) { return kb * 1024 / page; };
    EXPECT_EQ(m->free, pages(4000000));
    EXPECT_EQ(m->active, pages(3000000));
    EXPECT_EQ(m->inactive, pages(2000000));
    EXPECT_EQ(m->wired, pages(40000 + 30000 + 20000 + 10000));
    EXPECT_EQ(m->compressed, pages(64000) + (4194304 + 1048576) / page);

    writeText(t.proc("meminfo"), "MemTotal: 100 kB\n");
    EXPECT_FALSE(readMemoryPages(t.layout)) << "no MemFree, no sample";
}

TEST(HostStatistics, ParsesCpuLists) {
    struct Case {
        const char* text;
        std::vector<int> cpus;
    } cases[] = {
        {"0", {0}}, {"0-3\n", {0, 1, 2, 3}}, {"0-1,4,6-7", {0, 1, 4, 6, 7}},
        {"", {}},   {"x,2,3-1", {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCpuList(c.text), c.cpus) << c.text;
}

TEST(HostStatistics, CountsLogicalAndPhysicalProcessors) {
    HostTree t;
    writeText(t.sys("devices/system/cpu/online"), "0-3\n");
    const char* siblings[] = {"0,2", "1,3", "0,2", "1,3"};
    for (int cpu = 0; cpu < 4; ++cpu)
        writeText(
            t.sys("devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/core_cpus_list"),
            std::string(siblings[cpu]) + "\n");
    auto counts = readProcessorCounts(t.layout);
    EXPECT_EQ(counts.logical, 4);
    EXPECT_EQ(counts.physical, 2);

    // Without sysfs topology, /proc/cpuinfo's package and core ids answer.
    HostTree old;
    std::string cpuinfo;
    for (int cpu = 0; cpu < 4; ++cpu)
        cpuinfo += "processor\t: " + std::to_string(cpu) +
                   "\nphysical id\t: 0\ncore id\t\t: " + std::to_string(cpu % 2) + "\n\n";
    writeText(old.proc("cpuinfo"), cpuinfo);
    counts = readProcessorCounts(old.layout);
    EXPECT_EQ(counts.logical, 4);
    EXPECT_EQ(counts.physical, 2);
}

TEST(HostStatistics, PowerStatusFromFrequencyPolicies) {
    HostTree t;
    writeText(t.sys("devices/system/cpu/online"), "0-1\n");
    auto status = readProcessorPowerStatus(t.layout);
    EXPECT_EQ(status.speedLimit, -1);
    EXPECT_EQ(status.schedulerLimit, -1);
    EXPECT_EQ(status.availableCPUs, 2);

    writeText(t.sys("devices/system/cpu/cpufreq/policy0/scaling_max_freq"), "3000000\n");
    writeText(t.sys("devices/system/cpu/cpufreq/policy0/cpuinfo_max_freq"), "4000000\n");
    writeText(t.sys("devices/system/cpu/cpufreq/policy1/scaling_max_freq"), "4000000\n");
    writeText(t.sys("devices/system/cpu/cpufreq/policy1/cpuinfo_max_freq"), "4000000\n");
    status = readProcessorPowerStatus(t.layout);
    EXPECT_DOUBLE_EQ(status.speedLimit, 75);  // the most limited policy
    EXPECT_EQ(status.schedulerLimit, 100);
}

TEST(HostStatistics, ModelFromDmiOrDeviceTree) {
    HostTree t;
    EXPECT_EQ(hardwareModel(t.layout), "");
    writeText(t.sys("firmware/devicetree/base/model"),
              std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(hardwareModel(t.layout), "Raspberry Pi 4 Model B Rev 1.4");
    writeText(t.sys("class/dmi/id/product_name"), "XPS 13 9310 \n");
    EXPECT_EQ(hardwareModel(t.layout), "XPS 13 9310");

    writeText(t.proc("sys/kernel/arch"), "aarch64\n");
    EXPECT_EQ(hardwareMachine(t.layout), "aarch64");
    HostTree bare;
    EXPECT_FALSE(hardwareMachine(bare.layout).empty()) << "uname answers without the file";
}
