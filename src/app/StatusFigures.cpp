#include "app/StatusFigures.h"

namespace clarimond::app {

std::vector<StatusFigure> memoryFigures(const status::System::MemoryUsage& usage) {
    std::vector<StatusFigure> out;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    for (const auto& [name, percent] : status::SystemStatusService::memoryList(usage)) {
        StatusFigure f{name, percent, -1};
        // Without the machine's total the shares are of a reference size, not of bytes.
        if (usage.total > 0) f.bytes = static_cast<int64_t>(percent / 100 * usage.total * kGiB);
        out.push_back(f);
    }
    return out;
}

std::vector<StatusFigure> diskFigures(status::SystemStatusService& service) {
    std::vector<StatusFigure> out;
    service.diskList();  // starts the breakdown on first use
    auto volume = service.startupVolume();
    if (!volume || !volume->fileDistribution) return out;
    for (const auto& t : volume->fileDistribution->distribution)
        out.push_back({status::chartName(t.name), t.percent * 100, t.bytes});
    return out;
}

CoreCounts coreCounts() {
    return {status::System::logicalProcessorCount(), status::System::physicalProcessorCount()};
}

}  // namespace clarimond::app
