// Processor and memory samples and the lists built from them, over fixture /proc trees.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/system/Layout.h"
#include "status/System.h"
#include "status/SystemStatusService.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::status;
using clarimond::test::TempDir;
using clarimond::test::writeText;

namespace {

// processorLoad keeps its previous sample between calls, so each test points the current layout at
// a temp root and clears that baseline before and after.
class SystemSample : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Layout::setCurrent(layout);
        System::resetProcessorLoad();
    }
    void TearDown() override {
        System::resetProcessorLoad();
        platform::Layout::setCurrent(platform::Layout::systemDefault());
    }
    // /proc/stat with the columns user nice system idle (no irq or iowait).
    void ticks(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle) {
        // Writes the four given counters, then six zero columns.
        writeText(layout.procRoot() + "/stat",
                  "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " +
                      std::to_string(system) + " " + std::to_string(idle) + " 0 0 0 0 0 0\n");
    }
    static void expectShares(const System::ProcessorLoad& l, double system, double user,
                             double idle, double nice) {
        EXPECT_DOUBLE_EQ(l.system, system);
        EXPECT_DOUBLE_EQ(l.user, user);
        EXPECT_DOUBLE_EQ(l.idle, idle);
        EXPECT_DOUBLE_EQ(l.nice, nice);
    }

    TempDir tmp;
    platform::Layout layout = platform::Layout::linux(tmp.path(), "alice");
};

}  // namespace

TEST_F(SystemSample, SecondSampleGivesTheSharesOfTheInterval) {
    ticks(100, 0, 100, 800);
    // With no baseline the shares cover the totals since boot: 100, 100 and 800 out of 1000 give
    // 10, 10 and 80.
    expectShares(System::processorLoad(), 10, 10, 80, 0);  // since boot
    ticks(160, 10, 130, 900);                              // 60 user, 10 nice, 30 system, 100 idle
    // The deltas 60 user, 10 nice, 30 system and 100 idle sum to 200, giving 30, 5, 15 and 50
    // percent.
    expectShares(System::processorLoad(), 15, 30, 50, 5);

    SystemStatusService service;
    // Only user rises, by 100, since the last sample, so the service, reading the same shared
    // baseline, shows User at 100.
    ticks(260, 10, 130, 900);
    ChartList list = service.processorList();
    ChartList expected = {{"System", 0}, {"User", 100}, {"Idle", 0}, {"Nice", 0}};
    EXPECT_EQ(list, expected);
}

TEST_F(SystemSample, CountersGoingBackwardsRestartTheBaseline) {
    ticks(1000, 0, 1000, 8000);
    System::processorLoad();
    ticks(50, 0, 50, 400);  // a processor went offline: the sum fell
    // The sum fell, so the sample counts from boot again: 50, 50 and 400 out of 500.
    expectShares(System::processorLoad(), 10, 10, 80, 0);
    ticks(150, 0, 50, 500);
    // From that new baseline user and idle each rise by 100, so each is 50.
    expectShares(System::processorLoad(), 0, 50, 50, 0);
}

TEST_F(SystemSample, NoTicksOrNoFileGiveZeros) {
    ticks(100, 0, 100, 800);
    System::processorLoad();
    // Identical counters give a zero total, which yields zeros instead of a division.
    expectShares(System::processorLoad(), 0, 0, 0, 0);  // nothing passed
    ::unlink((layout.procRoot() + "/stat").c_str());
    expectShares(System::processorLoad(), 0, 0, 0, 0);
    ticks(200, 0, 100, 800);
    // Measured against 100, 0, 100, 800, only user rose by 100, so user is 100 percent.
    expectShares(System::processorLoad(), 0, 100, 0, 0);  // the baseline survived the failed read
}

TEST_F(SystemSample, MemoryUsageInGibibytes) {
    const double page = static_cast<double>(System::pageSize());
    writeText(
        layout.procRoot() + "/meminfo",
        "MemFree: 2097152 kB\nActive: 1048576 kB\nInactive: 524288 kB\nUnevictable: 262144 kB\n");
    System::MemoryUsage m = System::memoryUsage();
    // Converts kB to bytes, rounds down to whole pages, then divides by 2^30. For example, 1048576
    // kB is exactly 1 GiB.
    auto gib = [&](double kb) { return std::floor(kb * 1024 / page) * page / 1073741824.0; };
    EXPECT_NEAR(m.free, gib(2097152), 1e-12);
    EXPECT_NEAR(m.active, 1.0, 1e-12);
    EXPECT_NEAR(m.inactive, 0.5, 1e-12);
    // Unevictable is reported as wired. compressed stays 0 with nothing in the fixture to fill it.
    EXPECT_NEAR(m.wired, 0.25, 1e-12);
    EXPECT_EQ(m.compressed, 0);
}

TEST(MemoryList, FreeIsTheRestOfTenGibibytesOrTheRawFreeFigure) {
    struct Case {
        const char* what;
        System::MemoryUsage usage;  // free, active, inactive, wired, compressed
        double free;
    } cases[] = {
        {"below the reference", {7.5, 2, 1, 0.5, 0.25}, 62.5},
        {"exactly the reference", {3, 4, 3, 2, 1}, 0},
        {"above the reference", {1.75, 6, 3, 2, 0.5}, 1.75},
    };
    for (const auto& c : cases) {
        // Each figure is scaled by ten. Free is (10 - used) * 10 while
        // active+inactive+wired+compressed is at most 10: 3.75 used gives 62.5 and 10 gives 0.
        // Above 10, as with 11.5, Free is the raw 1.75.
        ChartList list = SystemStatusService::memoryList(c.usage);
        ChartList expected = {{"Wired", c.usage.wired * 10},
                              {"Active", c.usage.active * 10},
                              {"Inactive", c.usage.inactive * 10},
                              {"Compressed", c.usage.compressed * 10},
                              {"Free", c.free}};
        EXPECT_EQ(list, expected) << c.what;
    }
}

TEST(MachineDescription, LooksTheModelUpInTheBundle) {
    platform::Bundle bundle(CLARIMOND_SOURCE_DIR "/resources");
    // A known model identifier resolves to a short and a long name from the bundle's resources.
    auto [name, description] = SystemStatusService::machineDescription("MacBookPro18,3", bundle);
    EXPECT_EQ(name, "MacBook Pro");
    EXPECT_EQ(description, "MacBook Pro (14-inch, 2021)");
    auto linuxModel =
        SystemStatusService::machineDescription("Standard PC (Q35 + ICH9, 2009)", bundle);
    EXPECT_EQ(linuxModel.first, "Virtual Machine");
    // Unknown or empty identifiers give two empty strings.
    EXPECT_EQ(SystemStatusService::machineDescription("Unheard Of 9000", bundle),
              (std::pair<std::string, std::string>{}));
    EXPECT_EQ(SystemStatusService::machineDescription("", bundle),
              (std::pair<std::string, std::string>{}));
}

TEST_F(SystemSample, CoreLabelFromTheProcessorCounts) {
    EXPECT_EQ(SystemStatusService::coreLabel(8, 4), "Cores: 8[4]");
    // Two online CPUs that list each other as core siblings count as two processors on one core,
    // hence "Cores: 2[1]".
    writeText(layout.sysRoot() + "/devices/system/cpu/online", "0-1\n");
    for (int cpu = 0; cpu < 2; ++cpu)
        writeText(layout.sysRoot() + "/devices/system/cpu/cpu" + std::to_string(cpu) +
                      "/topology/core_cpus_list",
                  "0-1\n");
    EXPECT_EQ(SystemStatusService::coreLabel(), "Cores: 2[1]");
}

TEST_F(SystemSample, CountersAtTheEdgeOfTheirTypeGiveSharesWithinAHundred) {
    struct Case {
        const char* name;
        std::string first, second;
    } cases[] = {
        {"a sum past 2^64", "cpu  0 0 0 0\n",
         "cpu  18446744073709551615 18446744073709551615 18446744073709551615 5\n"},
        {"wrapping by one", "cpu  0 0 0 0\n", "cpu  18446744073709551615 1 0 0\n"},
        {"negative text", "cpu  0 0 0 0\n", "cpu  -5 -7 1 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a baseline, so its first line becomes the baseline that the
        // second is measured against.
        System::resetProcessorLoad();
        writeText(layout.procRoot() + "/stat", c.first);
        System::processorLoad();
        writeText(layout.procRoot() + "/stat", c.second);
        auto load = System::processorLoad();
        // Overflowing sums, counters at the type's maximum and negative text must all still give
        // shares between 0 and 100.
        for (double share : {load.user, load.system, load.idle, load.nice}) {
            EXPECT_GE(share, 0.0);
            EXPECT_LE(share, 100.0);
        }
    }
}
