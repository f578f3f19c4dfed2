// Turns host samples into the named lists the status charts draw: processor shares, memory
// use, the startup volume's breakdown by kind, and the machine's name and core label.
//
// Threading: every method runs on the main queue. The breakdown's folder measurements run on
// the global queue and land back on the main queue, where the distribution is updated; drive
// the main queue (MainQueue::run/runUntil) to receive them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/Bundle.h"
#include "status/System.h"
#include "status/VolumeInfo.h"

namespace clarimond::status {

// A chart's entry: its name and value. Screens drop entries whose value is not above 0.
using ChartEntry = std::pair<std::string, double>;
using ChartList = std::vector<ChartEntry>;

class SystemStatusService {
  public:
    using Logger = std::function<void(const std::string&)>;

    // log receives the service's diagnostic lines ("THE Apps SIZE IS ...",
    // "Error in mount volumes"); none are printed.
    explicit SystemStatusService(Logger log = {});
    // The process's service, whose volume list is the process's shared one.
    static SystemStatusService& shared();

    // [("System", s), ("User", u), ("Idle", i), ("Nice", n)]: shares of the processor ticks
    // since the previous sample of the process.
    ChartList processorList();

    // The memory list of a fresh sample (see the static form).
    ChartList memoryList();
    // Each figure as a percentage of the whole, the machine's physical memory (T = total):
    // [("Wired", w×100/T), ("Active", a×100/T), ("Inactive", i×100/T), ("Compressed",
    // c×100/T), ("Free", (T − w − a − i − c)×100/T)]. A sample without the total is measured
    // against a 10 GiB reference instead, and its "Free" is the free gibibytes unscaled when
    // the others exceed 10.
    static ChartList memoryList(const System::MemoryUsage& usage);

    // The startup volume's breakdown as (chart name, percent) in stored order. The first call
    // starts the measurement of the applications and the mobile-device backups; until they
    // report, the used space shows as "Calculating". Empty without a startup volume.
    ChartList diskList();
    // Whether a breakdown measurement has not reported yet.
    bool isCalculating() const;
    // Called on the main queue each time a measurement has been recorded.
    void setOnChange(std::function<void()> onChange);

    // The mounted volumes (hidden ones skipped), built on the first request and kept; the
    // startup volume first. startupVolume is nullptr when there is none.
    const std::vector<std::shared_ptr<VolumeInfo>>& mountedVolumes();
    std::shared_ptr<VolumeInfo> startupVolume();

    // (computer name, description) of this machine from the bundle's "SIMachineAttributes";
    // both empty when the model is not listed.
    std::pair<std::string, std::string> machineDescription() const;
    static std::pair<std::string, std::string> machineDescription(const std::string& model,
                                                                  const platform::Bundle& bundle);

    // "Cores: " + logical + "[" + physical + "]".
    static std::string coreLabel();
    static std::string coreLabel(int logical, int physical);

  private:
    struct Shared;
    void startBreakdown(const std::shared_ptr<VolumeInfo>& volume);

    std::shared_ptr<Shared> shared_;
    bool volumesBuilt_ = false;
    std::vector<std::shared_ptr<VolumeInfo>> volumes_;
};

}  // namespace clarimond::status
