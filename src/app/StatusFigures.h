// The figures the status screens show beside each share: the bytes behind a memory or disk
// share, and the processor's core counts said plainly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status/System.h"
#include "status/SystemStatusService.h"

namespace clarimond::app {

struct StatusFigure {
    std::string name;    // the chart's name (a string-table key: "Active", "Apps", ...)
    double percent = 0;  // the share, 0..100
    int64_t bytes = -1;  // what the share stands for; -1 when the whole is unknown
};

// The memory shares of a sample with their bytes (the sample's total is the whole).
std::vector<StatusFigure> memoryFigures(const status::System::MemoryUsage& usage);
// The startup volume's breakdown, each kind with its bytes; empty without a startup volume.
std::vector<StatusFigure> diskFigures(status::SystemStatusService& service);

struct CoreCounts {
    int logical = 0;
    int physical = 0;
};
CoreCounts coreCounts();

}  // namespace clarimond::app
