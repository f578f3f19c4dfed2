#include "status/System.h"

#include <mutex>

#include "platform/HostStatistics.h"
#include "platform/Layout.h"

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
    if (ticks->user < previous.user || ticks->system < previous.system ||
        ticks->idle < previous.idle || ticks->nice < previous.nice)
        previous = {};
    const uint64_t user = ticks->user - previous.user;
    const uint64_t system = ticks->system - previous.system;
    const uint64_t idle = ticks->idle - previous.idle;
    const uint64_t nice = ticks->nice - previous.nice;
    const uint64_t total = user + system + nice + idle;
    gPreviousTicks = *ticks;
    if (total == 0) return {};
    const double t = static_cast<double>(total);
    ProcessorLoad load;
    load.system = static_cast<double>(system) / t * 100.0;
    load.user = static_cast<double>(user) / t * 100.0;
    load.idle = static_cast<double>(idle) / t * 100.0;
    load.nice = static_cast<double>(nice) / t * 100.0;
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
        return static_cast<double>(count) * page * kBytesToGibibytes;
    };
    MemoryUsage m;
    m.free = gib(pages->free);
    m.active = gib(pages->active);
    m.inactive = gib(pages->inactive);
    m.wired = gib(pages->wired);
    m.compressed = gib(pages->compressed);
    return m;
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
