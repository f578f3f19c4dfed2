/*
 * Builds the chart lists of the status screen: processor and memory shares from System, and a
 * per-kind breakdown of the startup volume's files. Volumes are listed once and cached. The first
 * diskList call starts size measurements on the global queue, and their results are recorded on
 * the main queue through the Shared block. That block also counts pending measurements and calls
 * onChange after each one. It is held by shared pointer, so a measurement finishing after the
 * service is gone still has a logger and counter to use.
 */
#include "status/SystemStatusService.h"

#include "platform/formats/Plist.h"
#include "platform/fs/FileSystem.h"
#include "platform/run/Dispatch.h"
#include "platform/system/HostStatistics.h"
#include "platform/system/Layout.h"
#include "platform/system/Volumes.h"

namespace clarimond::status {

// What the measurements still running on the global queue share with the service; it outlives
// a service that goes away before they report.
struct SystemStatusService::Shared {
    Logger log;
    std::function<void()> onChange;
    int pending = 0;  // touched on the main queue only

    void write(const std::string& line) const {
        if (log) log(line);
    }
};

namespace {
constexpr double kReferenceGibibytes = 10;
}  // namespace

SystemStatusService::SystemStatusService(Logger log) : shared_(std::make_shared<Shared>()) {
    shared_->log = std::move(log);
}

SystemStatusService& SystemStatusService::shared() {
    // Allocated once and never deleted, so the instance is not destroyed at exit.
    static SystemStatusService* service = new SystemStatusService();
    return *service;
}

ChartList SystemStatusService::processorList() {
    System::ProcessorLoad load = System::processorLoad();
    return {{"System", load.system}, {"User", load.user}, {"Idle", load.idle}, {"Nice", load.nice}};
}

ChartList SystemStatusService::memoryList() { return memoryList(System::memoryUsage()); }

ChartList SystemStatusService::memoryList(const System::MemoryUsage& m) {
    // The machine's physical memory is the whole; a fixed reference size would give shares
    // above 100 % on any larger machine. The reference stays for a sample without the total.
    const double whole = m.total > 0 ? m.total : kReferenceGibibytes;
    const double scale = 100 / whole;
    // With 16 GiB total and 2 wired, 5 active, 3 inactive and 1 compressed, 5 GiB remain; the
    // scale is 6.25, so Free charts as 31.25 %.
    double rest = (whole - m.wired - m.active - m.inactive - m.compressed) * scale;
    return {{"Wired", m.wired * scale},
            {"Active", m.active * scale},
            {"Inactive", m.inactive * scale},
            {"Compressed", m.compressed * scale},
            // Used kinds beyond the reference leave no rest: the raw free figure stands in.
            {"Free", rest >= 0 ? rest : (m.total > 0 ? m.free * scale : m.free)}};
}

const std::vector<std::shared_ptr<VolumeInfo>>& SystemStatusService::mountedVolumes() {
    // Built once per service; later calls return the cached list even after mounts change.
    if (!volumesBuilt_) {
        volumesBuilt_ = true;
        // Each volume's logger captures the shared block, not the service.
        auto log = shared_;
        for (const auto& v :
             platform::mountedVolumes(platform::Layout::current(), platform::SkipHiddenVolumes))
            volumes_.push_back(std::make_shared<VolumeInfo>(
                VolumeInfo::from(v, [log](const std::string& line) { log->write(line); })));
    }
    return volumes_;
}

std::shared_ptr<VolumeInfo> SystemStatusService::startupVolume() {
    const auto& volumes = mountedVolumes();
    // The first listed volume is taken as the startup volume; an empty list gives nullptr, and
    // diskList then gives an empty chart.
    return volumes.empty() ? nullptr : volumes.front();
}

ChartList SystemStatusService::diskList() {
    auto volume = startupVolume();
    if (!volume) return {};
    // The flag on the volume keeps repeated diskList calls from starting the measurements twice.
    if (!volume->startCalculating) {
        volume->startCalculating = true;
        startBreakdown(volume);
    }
    ChartList list;
    // Until every result arrives, the list shows whatever has been recorded so far; percent is a
    // fraction, charted times 100.
    if (volume->fileDistribution)
        for (const auto& t : volume->fileDistribution->distribution)
            list.emplace_back(chartName(t.name), t.percent * 100);
    return list;
}

bool SystemStatusService::isCalculating() const { return shared_->pending > 0; }

void SystemStatusService::setOnChange(std::function<void()> onChange) {
    shared_->onChange = std::move(onChange);
}

void SystemStatusService::startBreakdown(const std::shared_ptr<VolumeInfo>& volume) {
    // A volume without a distribution gets no measurements, and its startCalculating flag stays
    // set, so it is not retried.
    if (!volume->fileDistribution) return;
    const platform::Layout layout = platform::Layout::current();
    auto shared = shared_;
    // The number of kinds the distribution should expect: apps everywhere, plus backups on macOS.
    volume->fileDistribution->measuredKinds = layout.kind() == platform::LayoutKind::macOS ? 2 : 1;

    // Records a size on the main queue, where the distribution lives.
    auto record = [shared, volume](FileTypeName name, const std::string& logPrefix, int64_t bytes) {
        shared->write(logPrefix + std::to_string(bytes));
        volume->fileDistribution->record(name, bytes);
        if (shared->onChange) shared->onChange();
    };
    auto measure = [shared, record](FileTypeName name, std::string logPrefix,
                                    std::vector<std::string> folders) {
        // Counted before dispatch and uncounted on the main queue just before recording, so
        // isCalculating holds from here until the size is recorded.
        ++shared->pending;
        platform::globalQueue().async([shared, record, name, logPrefix, folders] {
            int64_t bytes = 0;
            // Folder sizes are summed off the main queue; only the total travels back.
            for (const auto& f : folders) bytes += platform::totalFileSize(f);
            platform::MainQueue::shared().async([shared, record, name, logPrefix, bytes] {
                --shared->pending;
                record(name, logPrefix, bytes);
            });
        });
    };

    measure(FileTypeName::Apps, "THE Apps SIZE IS ", platform::applicationFolders(layout));

    // Device backups are a macOS folder: the Linux layout has no such category.
    if (layout.kind() != platform::LayoutKind::macOS) return;
    const std::string backups = layout.applicationSupport() + "/MobileSync/Backup";
    // A missing backup folder is recorded at once as zero, without a measurement, so it never
    // counts as pending.
    if (platform::fileExists(backups))
        measure(FileTypeName::iOSBackup, "THE IOS SIZE IS ", {backups + "/"});
    else
        record(FileTypeName::iOSBackup, "THE IOS SIZE IS ", 0);
}

std::pair<std::string, std::string> SystemStatusService::machineDescription() const {
    return machineDescription(System::model(), platform::Bundle::main());
}

std::pair<std::string, std::string> SystemStatusService::machineDescription(
    const std::string& model, const platform::Bundle& bundle) {
    // Any missing step (empty model, no resource, an unreadable plist, no entry for the model, or
    // no _LOCALIZABLE_ dictionary) gives a pair of empty strings.
    if (model.empty()) return {};
    auto path = bundle.pathForResource("SIMachineAttributes", "plist");
    if (!path) return {};
    auto attributes = platform::PlistValue::readFile(*path);
    if (!attributes) return {};
    const auto* entry = attributes->get(model);
    const auto* localizable = entry ? entry->get("_LOCALIZABLE_") : nullptr;
    if (!localizable) return {};
    auto text = [&](const char* key) {
        const auto* v = localizable->get(key);
        // A key that is absent or holds no string reads as empty.
        return v ? v->asString().value_or("") : std::string();
    };
    return {text("model"), text("marketingModel")};
}

std::string SystemStatusService::coreLabel() {
    return coreLabel(System::logicalProcessorCount(), System::physicalProcessorCount());
}

std::string SystemStatusService::coreLabel(int logical, int physical) {
    // With 8 logical and 4 physical processors, this gives "Cores: 8[4]".
    return "Cores: " + std::to_string(logical) + "[" + std::to_string(physical) + "]";
}

}  // namespace clarimond::status
