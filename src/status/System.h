// Stateless readers over the host's statistics: processor load, memory use, model, processor
// counts and power status. They read the running layout's /proc and /sys (Layout::current()).
// The one piece of state is the previous processor sample, kept process-wide under a lock.
#pragma once

#include <cstdint>
#include <string>

namespace clarimond::status {

struct System {
    // Byte factor of each unit.
    enum class Unit : int64_t {
        byte = 1,
        kilobyte = 1024,
        megabyte = 1048576,
        gigabyte = 1073741824,
    };

    struct ProcessorLoad {
        double system = 0;
        double user = 0;
        double idle = 0;
        double nice = 0;
    };
    struct MemoryUsage {  // gibibytes
        double free = 0;
        double active = 0;
        double inactive = 0;
        double wired = 0;
        double compressed = 0;
        double total = 0;  // the physical memory; 0 when unknown
    };
    struct PowerStatus {
        double speedLimit = -1;
        int64_t availableCPUs = 0;
        double schedulerLimit = -1;
    };

    // Percentages of the processor ticks that passed since the previous sample (since boot for
    // the first one). Counters that went down since the previous sample (a processor taken
    // offline) restart the baseline: that sample measures from zero, like the first. All 0
    // when no tick passed or /proc/stat cannot be read (the baseline then stays).
    static ProcessorLoad processorLoad();
    // Forgets the previous processor sample, so the next one measures from zero.
    static void resetProcessorLoad();

    // Memory use in gibibytes; all 0 when /proc/meminfo cannot be read.
    static MemoryUsage memoryUsage();
    // Whether the layout's /proc gives processor and memory figures at all (a tree copied
    // without it gives none, and the zeros above would read as an idle, empty machine).
    static bool figuresAvailable();
    // Said in place of those figures.
    static constexpr const char* kFiguresNotAvailable = "Not available: no /proc under this root";

    static std::string model();    // hw.model: the DMI product name; empty when unknown
    static std::string machine();  // hw.machine: the architecture
    // Speed and scheduler limits are -1 where the frequency policy cannot be read.
    static PowerStatus processorPowerStatus();
    static int logicalProcessorCount();
    static int physicalProcessorCount();
    // The kernel's page size in bytes.
    static int64_t pageSize();
};

}  // namespace clarimond::status
