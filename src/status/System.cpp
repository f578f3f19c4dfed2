/*
 * Reads host figures for the running layout and turns them into the shapes the status screens
 * chart. processorLoad diffs the current tick counters against the process-wide previous sample,
 * kept under gTicksMutex, and turns the differences into percentage shares; resetProcessorLoad
 * clears that sample. memoryUsage scales page counts by the page size into gibibytes, and the
 * remaining readers pass platform values through.
 */
#include "status/System.h"

#include <algorithm>
#include <mutex>

#include "platform/system/HostStatistics.h"
#include "platform/system/Layout.h"

namespace clarimond::status {

namespace {

std::mutex gTicksMutex;
platform::ProcessorTicks gPreviousTicks;  // process-wide; zero until the first sample

constexpr double kBytesToGibibytes = 9.313225746154785e-10;

}  // namespace

System::ProcessorLoad System::processorLoad() {
    auto ticks = platform::readProcessorTicks(platform::Layout::current());
    if (!ticks) return {};
    std::lock_guard lock(gTicksMutex);
    platform::ProcessorTicks previous = gPreviousTicks;
    // Any counter below its previous value drops the whole baseline, so none of the subtractions
    // below can wrap.
    if (ticks->user < previous.user || ticks->system < previous.system ||
        ticks->idle < previous.idle || ticks->nice < previous.nice)
        previous = {};
    const uint64_t user = ticks->user - previous.user;
    const uint64_t system = ticks->system - previous.system;
    const uint64_t idle = ticks->idle - previous.idle;
    const uint64_t nice = ticks->nice - previous.nice;
    // The new sample becomes the baseline even when this sample was measured from zero.
    gPreviousTicks = *ticks;
    // Summed as doubles: counters near 2^64 (a damaged /proc/stat) would wrap an integer sum
    // and give shares far above 100 %.
    const double t = static_cast<double>(user) + static_cast<double>(system) +
                     static_cast<double>(nice) + static_cast<double>(idle);
    // With no tick passed, all shares stay zero instead of dividing by zero.
    if (t <= 0) return {};
    auto share = [t](uint64_t part) {
        // With 30 user, 10 system, 0 nice and 60 idle ticks, t is 100 and the shares are 30, 10, 0
        // and 60.
        return std::clamp(static_cast<double>(part) / t * 100.0, 0.0, 100.0);
    };
    ProcessorLoad load;
    load.system = share(system);
    load.user = share(user);
    load.idle = share(idle);
    load.nice = share(nice);
    return load;
}

void System::resetProcessorLoad() {
    std::lock_guard lock(gTicksMutex);
    gPreviousTicks = {};
}

System::MemoryUsage System::memoryUsage() {
    auto pages = platform::readMemoryPages(platform::Layout::current());
    if (!pages) return {};
    const double page = static_cast<double>(pageSize());
    auto gib = [&](uint64_t count) {
        // A count times the page size gives bytes, so 262144 pages of 4096 bytes come to 1 GiB.
        return static_cast<double>(count) * page * kBytesToGibibytes;
    };
    MemoryUsage m;
    m.free = gib(pages->free);
    m.active = gib(pages->active);
    m.inactive = gib(pages->inactive);
    m.wired = gib(pages->wired);
    m.compressed = gib(pages->compressed);
    m.total = gib(pages->total);
    return m;
}

bool System::figuresAvailable() {
    const platform::Layout& layout = platform::Layout::current();
    // Both sources must read; memory figures without processor ticks still count as unavailable.
    return platform::readMemoryPages(layout).has_value() &&
           platform::readProcessorTicks(layout).has_value();
}

std::string System::model() { return platform::hardwareModel(platform::Layout::current()); }
std::string System::machine() { return platform::hardwareMachine(platform::Layout::current()); }

System::PowerStatus System::processorPowerStatus() {
    auto s = platform::readProcessorPowerStatus(platform::Layout::current());
    return {s.speedLimit, s.availableCPUs, s.schedulerLimit};
}

int System::logicalProcessorCount() {
    return platform::readProcessorCounts(platform::Layout::current()).logical;
}
int System::physicalProcessorCount() {
    return platform::readProcessorCounts(platform::Layout::current()).physical;
}

int64_t System::pageSize() { return platform::pageSize(); }

}  // namespace clarimond::status
