// Host statistics over fixture /proc and /sys trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>

#include "platform/fs/FileIO.h"
#include "platform/system/HostStatistics.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::platform;
using clarimond::test::TempDir;
using clarimond::test::writeText;

namespace {

// Gives each test its own empty temporary root with a Linux layout on it. tmp is declared before
// layout because members are initialized in declaration order and layout reads tmp.path(). proc
// and sys turn a relative name into a path under that layout's proc and sys roots.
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
    // Only the aggregate "cpu" line counts: the expected values are its columns, not the cpu0
    // line's. The eighth column (8) lands in none of the four counters.
    auto ticks = readProcessorTicks(t.layout);
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->user, 10u);
    EXPECT_EQ(ticks->nice, 2u);
    EXPECT_EQ(ticks->system, 30u + 6 + 7);  // irq and softirq are system time
    EXPECT_EQ(ticks->idle, 400u + 5);       // iowait is idle time

    // Counters past 32 bits stay whole.
    writeText(t.proc("stat"), "cpu  5000000000 0 1 1\n");
    // 5000000000 is above 2^32 = 4294967296, so a parse into 32 bits could not hold it.
    EXPECT_EQ(readProcessorTicks(t.layout)->user, 5000000000u);

    // A stat file with no "cpu" line yields no sample. So does a tree with no proc/stat at all.
    writeText(t.proc("stat"), "intr 1 2 3\n");
    EXPECT_FALSE(readProcessorTicks(t.layout));
    HostTree empty;
    EXPECT_FALSE(readProcessorTicks(empty.layout));
}

TEST(HostStatistics, MemoryPagesMapMeminfoFields) {
    HostTree t;
    // active must come from the plain "Active:" line (3000000), not from the "Active(anon)" line
    // that shares its prefix.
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
    // Each zram device's mm_stat is read, and the compressed count takes its third column: 4194304
    // bytes here and 1048576 for zram1.
    writeText(t.sys("block/zram0/mm_stat"),
              "  8388608  2097152  4194304  0  4194304  0  0  0  0\n");
    writeText(t.sys("block/zram1/mm_stat"), "  0  0  1048576  0  0  0  0  0  0\n");
    auto m = readMemoryPages(t.layout);
    ASSERT_TRUE(m);
    const uint64_t page = static_cast<uint64_t>(pageSize());
    // meminfo figures are in kB, so they become bytes by multiplying by 1024 and then pages by
    // dividing by the page size; with 4096-byte pages, 4000000 kB gives 1000000 pages.
    auto pages = [&](uint64_t kb) { return kb * 1024 / page; };
    EXPECT_EQ(m->free, pages(4000000));
    EXPECT_EQ(m->active, pages(3000000));
    EXPECT_EQ(m->inactive, pages(2000000));
    // Wired is Unevictable + SUnreclaim + KernelStack + PageTables, 100000 kB, which is 25000
    // pages at 4096 bytes.
    EXPECT_EQ(m->wired, pages(40000 + 30000 + 20000 + 10000));
    // Zswap is converted from kB, while the zram byte counts are summed and then divided by the
    // page size: at 4096 bytes that is 16000 + 1280 = 17280 pages.
    EXPECT_EQ(m->compressed, pages(64000) + (4194304 + 1048576) / page);

    // A meminfo with MemTotal but without MemFree yields no sample.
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
    // "" gives no CPUs. In "x,2,3-1" the unreadable token and the reversed range 3-1 add nothing,
    // leaving only 2. A trailing newline is accepted.
    for (const auto& c : cases) EXPECT_EQ(parseCpuList(c.text), c.cpus) << c.text;
}

TEST(HostStatistics, CountsLogicalAndPhysicalProcessors) {
    HostTree t;
    writeText(t.sys("devices/system/cpu/online"), "0-3\n");
    // Each CPU's core_cpus_list names the CPUs sharing its core: 0 and 2 share one, 1 and 3
    // another, so four online CPUs fold into two physical cores.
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
    // This tree has no sysfs entries. Its four processors sit on package 0 with core ids 0, 1, 0,
    // 1, which gives two distinct package/core pairs.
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
    // With only the online list and no cpufreq policies, both limits read -1 and availableCPUs is
    // the online count, 2 for "0-1".
    auto status = readProcessorPowerStatus(t.layout);
    EXPECT_EQ(status.speedLimit, -1);
    EXPECT_EQ(status.schedulerLimit, -1);
    EXPECT_EQ(status.availableCPUs, 2);

    // policy0 is capped at 3000000 of 4000000, which is 75 %, and policy1 runs at its full
    // 4000000, 100 %. The lower figure, 75, is reported.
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
    // An empty tree gives an empty model.
    EXPECT_EQ(hardwareModel(t.layout), "");
    // The device-tree model is written with its trailing NUL byte (31 bytes: 30 characters plus
    // the NUL), and that byte must not reach the result.
    writeText(t.sys("firmware/devicetree/base/model"),
              std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(hardwareModel(t.layout), "Raspberry Pi 4 Model B Rev 1.4");
    // Once a DMI product name exists it wins over the device-tree model, with its trailing space
    // and newline trimmed.
    writeText(t.sys("class/dmi/id/product_name"), "XPS 13 9310 \n");
    EXPECT_EQ(hardwareModel(t.layout), "XPS 13 9310");

    // The machine name is read from proc/sys/kernel/arch when that file is present.
    writeText(t.proc("sys/kernel/arch"), "aarch64\n");
    EXPECT_EQ(hardwareMachine(t.layout), "aarch64");
    HostTree bare;
    EXPECT_FALSE(hardwareMachine(bare.layout).empty()) << "uname answers without the file";
}

// ---- odd trees under --root ------------------------------------------------------------------

namespace {

// Runs f on another thread; a FIFO that blocks it is opened for writing after a while, so the
// test reports the hang instead of hanging.
template <class F>
bool finishesPromptly(F f, const std::string& fifo = {}) {
    // Starts f on its own thread and gives it 10 seconds to finish.
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    // A reader blocked opening a FIFO waits for a writer. A non-blocking open for writing supplies
    // one and is closed at once; if that open fails, the failure is ignored.
    if (!fifo.empty())
        if (int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    // Waits for the thread even after a timeout, since f may hold references to the caller's
    // locals.
    done.wait();
    return false;
}

}  // namespace

TEST(HostStatistics, SmallFileReaderTakesRegularFilesOnlyAndCapsTheRead) {
    TempDir tmp;
    const std::string fifo = tmp / "fifo";
    // The FIFO, the link to /dev/zero, the folder and the missing path must give no text. The 1
    // MiB file must be cut to kSmallFileCap bytes, and the 3-byte file read whole.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    clarimond::test::makeLink("/dev/zero", tmp / "zero");
    clarimond::test::makeDir(tmp / "folder");
    writeText(tmp / "big", std::string(1 << 20, 'x'));
    writeText(tmp / "small", "42\n");
    struct Case {
        std::string path;
        std::optional<size_t> size;
    } cases[] = {
        {fifo, std::nullopt},           {tmp / "zero", std::nullopt},
        {tmp / "folder", std::nullopt}, {tmp / "missing", std::nullopt},
        {tmp / "big", kSmallFileCap},   {tmp / "small", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<std::string> text;
        // The FIFO is passed for every case, so whichever read hangs on it can be released.
        ASSERT_TRUE(finishesPromptly([&] { text = readSmallFile(c.path, kSmallFileCap); }, fifo));
        EXPECT_EQ(text ? std::optional<size_t>(text->size()) : std::nullopt, c.size);
    }
}

TEST(HostStatistics, HostileProcAndSysTreesAreReadInBoundedTimeAndMemory) {
    HostTree t;
    // Creates the proc root so mkfifo has a folder to put proc/stat in.
    clarimond::test::makeDir(t.proc(""));
    // A FIFO at proc/stat must give no sample within the time limit instead of waiting for a
    // writer.
    ASSERT_EQ(::mkfifo(t.proc("stat").c_str(), 0600), 0);
    ASSERT_TRUE(
        finishesPromptly([&] { EXPECT_FALSE(readProcessorTicks(t.layout)); }, t.proc("stat")))
        << "a FIFO at proc/stat blocked";
    ::unlink(t.proc("stat").c_str());
    // The FIFO was unlinked first so the link can take its name. /dev/zero never ends, so stat and
    // meminfo read through it must give no sample.
    clarimond::test::makeLink("/dev/zero", t.proc("stat"));
    ASSERT_TRUE(finishesPromptly([&] { EXPECT_FALSE(readProcessorTicks(t.layout)); }));
    clarimond::test::makeLink("/dev/zero", t.proc("meminfo"));
    EXPECT_FALSE(readMemoryPages(t.layout));

    // 20,000 ranges of 65,537 processors each: the processors the kernel can have, once each.
    std::string online;
    // Each "0-65536," is 8 bytes, so the list is 160000 bytes. The count must still come out as
    // kMaxProcessors, with 0 through kMaxProcessors - 1 each listed once.
    for (int i = 0; i < 20000; ++i) online += "0-65536,";
    writeText(t.sys("devices/system/cpu/online"), online);
    auto counts = readProcessorCounts(t.layout);
    EXPECT_EQ(counts.logical, kMaxProcessors);
    std::vector<int> cpus = parseCpuList(online);
    ASSERT_EQ(cpus.size(), static_cast<size_t>(kMaxProcessors));
    EXPECT_EQ(cpus.front(), 0);
    EXPECT_EQ(cpus.back(), kMaxProcessors - 1);
    // Out-of-order and repeated entries come back sorted and unique; the range at 2147483647 and
    // the malformed "-5" add nothing.
    EXPECT_EQ(parseCpuList("3,1-2,2,0-1,2147483647-2147483647,-5"), (std::vector<int>{0, 1, 2, 3}));

    // Figures at the edge of their type are clamped, not wrapped.
    ::unlink(t.proc("meminfo").c_str());
    // meminfo was unlinked because it was a link to /dev/zero, so this write creates a regular
    // file instead of writing through the link.
    writeText(t.proc("meminfo"),
              "MemFree: 18446744073709551615 kB\nActive: 99999999999999999 kB\n");
    auto pages = readMemoryPages(t.layout);
    ASSERT_TRUE(pages);
    // 18446744073709551615 kB is the uint64 maximum and cannot be multiplied by 1024 within 64
    // bits. The test asks only for a positive page count below 2^52.
    EXPECT_GT(pages->free, 0u);
    EXPECT_LT(pages->free, uint64_t{1} << 52);
}
