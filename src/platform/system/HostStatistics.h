// Host statistics from the kernel's /proc and /sys files: processor ticks, memory pages, the
// machine's model, processor counts and the processor's power status. Every file is read under
// the layout's procRoot()/sysRoot(), so tests feed fixture trees. Nothing here keeps state
// except the page size; every reader is safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

// Processor time since boot in clock ticks, summed over all processors (the "cpu" line of
// /proc/stat). Linux's ten columns fold into the four host counters:
//   user   = user            (the kernel already counts guest time in it)
//   system = system + irq + softirq
//   idle   = idle + iowait   (waiting for the disk is idle processor time)
//   nice   = nice            (guest_nice is included by the kernel)
// steal time (time a virtual machine's host did not give us) counts nowhere.
// The counters are the kernel's 64-bit counts. They can still go down: the aggregate line
// sums the processors that are online, so taking one offline lowers it.
struct ProcessorTicks {
    uint64_t user = 0;
    uint64_t system = 0;
    uint64_t idle = 0;
    uint64_t nice = 0;
};
// nullopt when /proc/stat cannot be read or has no "cpu" line.
std::optional<ProcessorTicks> readProcessorTicks(const Layout& layout);

// Memory in pages of pageSize() bytes, from /proc/meminfo:
//   free       = MemFree
//   active     = Active
//   inactive   = Inactive
//   wired      = Unevictable + SUnreclaim + KernelStack + PageTables (memory the kernel can
//                neither page out nor drop: locked pages and the kernel's own)
//   compressed = Zswap (the compressed swap cache) + the memory zram devices use
//                (/sys/block/zram*/mm_stat, third column)
// A field the kernel does not report counts 0.
struct MemoryPages {
    uint64_t free = 0;
    uint64_t active = 0;
    uint64_t inactive = 0;
    uint64_t wired = 0;
    uint64_t compressed = 0;
    uint64_t total = 0;  // the machine's physical memory; 0 when /proc/meminfo omits it
};
// nullopt when /proc/meminfo cannot be read or lacks MemFree.
std::optional<MemoryPages> readMemoryPages(const Layout& layout);

// The kernel's virtual-memory page size in bytes, read once.
int64_t pageSize();

// The machine's model: the DMI product name (/sys/class/dmi/id/product_name), or the device
// tree's model on boards without DMI. Empty when neither is known.
std::string hardwareModel(const Layout& layout);
// The machine's architecture ("x86_64", "aarch64"): /proc/sys/kernel/arch, else uname.
std::string hardwareMachine(const Layout& layout);

// The processor's power status. speedLimit is the share (percent) of the processors' top
// frequency that the frequency policy now allows, the lowest over all policies
// (scaling_max_freq / cpuinfo_max_freq); -1 without cpufreq. Linux has no machine-wide
// scheduler cap, so schedulerLimit is 100 where cpufreq answers and -1 otherwise.
// availableCPUs counts the processors online.
struct ProcessorPowerStatus {
    double speedLimit = -1;
    int64_t availableCPUs = 0;
    double schedulerLimit = -1;
};
ProcessorPowerStatus readProcessorPowerStatus(const Layout& layout);

// Logical processors (online) and physical cores (distinct sets of hyper-thread siblings, from
// sysfs topology, else the physical id/core id pairs of /proc/cpuinfo). A count that cannot be
// read is 0 for logical; physical falls back to the logical count.
struct ProcessorCounts {
    int logical = 0;
    int physical = 0;
};
ProcessorCounts readProcessorCounts(const Layout& layout);

// The most processors the kernel supports (NR_CPUS at its largest).
inline constexpr int kMaxProcessors = 8192;
// Parses a kernel CPU list such as "0-3,8,10-11" into processor numbers, in increasing order
// and each once. Malformed parts are skipped; numbers from kMaxProcessors on are left out.
std::vector<int> parseCpuList(const std::string& text);

// Where installed applications live, for the disk breakdown: the Applications folder on the
// macOS layout; on Linux the system's software trees (/usr, /opt) and the Flatpak and Snap
// stores. Folders that do not exist are left out.
std::vector<std::string> applicationFolders(const Layout& layout);

}  // namespace clarimond::platform
