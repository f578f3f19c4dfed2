// clarimond status: processor, memory, disk and battery figures, once or refreshed in place.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <tuple>

#include "Cli.h"
#include "platform/run/Dispatch.h"
#include "status/Battery.h"
#include "status/System.h"
#include "status/SystemStatusService.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;
using status::Battery;
using status::ChartList;
using status::System;
using status::SystemStatusService;
using Clock = std::chrono::steady_clock;

// One reading of every figure; the watch loop refreshes parts of it on their own timers.
struct Snapshot {
    // Processor shares as name/value pairs, taken from the service at each figures sample.
    ChartList processor;
    ChartList memory;
    // Raw memory figures in GiB; the memory chart and the byte conversions are derived from this
    // one reading.
    System::MemoryUsage memoryGiB;
    ChartList disk;
    std::shared_ptr<status::VolumeInfo> startupVolume;
    // Whether the service was still measuring the disk breakdown when last sampled; shown as
    // "measuring..." and as "calculating" in JSON.
    bool calculating = false;
    Battery battery;
    // The result of the last Battery::open; the battery fields are read only when it is true.
    bool hasBattery = false;
    // Filled by sampleMachine, which the watch loop calls once before its refresh loop.
    std::string model, machine, name, description, coreLabel;
    int logicalCores = 0, physicalCores = 0;
    System::PowerStatus power;
    bool figures = true;  // /proc gives processor and memory figures
};

constexpr double kBytesPerGibibyte = 1073741824.0;

// Adds 0.5 before truncation, so positive values round to the nearest byte; 1.5 GiB gives
// 1610612736.
int64_t gibibytesToBytes(double gib) { return static_cast<int64_t>(gib * kBytesPerGibibyte + 0.5); }

// The bytes behind each entry of the memory chart, in its order: the four used kinds, then
// what the physical memory leaves free (the free figure itself when the sample has no total or
// the used kinds outgrow it).
std::vector<int64_t> memoryChartBytes(const System::MemoryUsage& m) {
    double used = m.wired + m.active + m.inactive + m.compressed;
    // With total 16, wired 4, active 3, inactive 2 and compressed 1, used is 10 and free is 6.
    // With total 0, or used above total, the sampled free figure is used instead.
    double free = m.total > 0 && m.total >= used ? m.total - used : m.free;
    return {gibibytesToBytes(m.wired), gibibytesToBytes(m.active), gibibytesToBytes(m.inactive),
            gibibytesToBytes(m.compressed), gibibytesToBytes(free)};
}

// The bytes behind each entry of the disk chart, in its order.
std::vector<int64_t> diskChartBytes(const Snapshot& s) {
    // Empty when there is no startup volume or no distribution; chartLine and chartJson then leave
    // out the byte sizes.
    std::vector<int64_t> out;
    if (s.startupVolume && s.startupVolume->fileDistribution)
        for (const auto& t : s.startupVolume->fileDistribution->distribution)
            out.push_back(t.bytes);
    return out;
}

void sampleFigures(SystemStatusService& service, Snapshot& s) {
    // memoryUsage is read once and both stored and turned into the chart list, so the chart and
    // the GiB figures come from the same sample.
    s.processor = service.processorList();
    s.memoryGiB = System::memoryUsage();
    s.memory = SystemStatusService::memoryList(s.memoryGiB);
    s.disk = service.diskList();
    s.startupVolume = service.startupVolume();
    s.calculating = service.isCalculating();
    s.figures = System::figuresAvailable();
}

// The same Battery object is reopened at each battery refresh, and hasBattery follows the latest
// result.
void sampleBattery(Snapshot& s) { s.hasBattery = s.battery.open(); }

void sampleMachine(const SystemStatusService& service, Snapshot& s) {
    s.model = System::model();
    s.machine = System::machine();
    std::tie(s.name, s.description) = service.machineDescription();
    s.logicalCores = System::logicalProcessorCount();
    s.physicalCores = System::physicalProcessorCount();
    s.coreLabel = SystemStatusService::coreLabel(s.logicalCores, s.physicalCores);
    s.power = System::processorPowerStatus();
}

std::string fixed(double v, int decimals) {
    char buf[64];
    // %.*f takes the precision from `decimals`; fixed(2.345, 1) gives "2.3".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Each share, with its bytes beside it when they are known.
std::string chartLine(const ChartList& list, const char* suffix,
                      const std::vector<int64_t>& bytes = {}) {
    std::string line;
    // Entries are joined by three spaces and names go through readable(). Bytes are matched by
    // index, so a shorter bytes vector leaves the later entries without sizes.
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& [name, value] = list[i];
        if (!line.empty()) line += "   ";
        line += readable(name) + " " + fixed(value, 1) + suffix;
        if (i < bytes.size()) line += " (" + formatBytes(bytes[i]) + ")";
    }
    return line;
}

template <class T>
json optionalJson(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

// Unlike chartLine, names are kept as given rather than passed through readable(). A "bytes" key
// is added only where the vector has an entry at that index.
json chartJson(const ChartList& list, const std::vector<int64_t>& bytes = {}) {
    json a = json::array();
    for (size_t i = 0; i < list.size(); ++i) {
        json e = {{"name", list[i].first}, {"value", list[i].second}};
        if (i < bytes.size()) e["bytes"] = bytes[i];
        a.push_back(std::move(e));
    }
    return a;
}

// Every key is present whatever was sampled. A missing volume or battery becomes null, and
// optional battery readings become null individually.
json toJson(const Snapshot& s) {
    json j;
    j["processor"] = chartJson(s.processor);
    j["memory"] = chartJson(s.memory, memoryChartBytes(s.memoryGiB));
    j["memoryGiB"] = {{"free", s.memoryGiB.free},
                      {"active", s.memoryGiB.active},
                      {"inactive", s.memoryGiB.inactive},
                      {"wired", s.memoryGiB.wired},
                      {"compressed", s.memoryGiB.compressed},
                      {"total", s.memoryGiB.total}};
    j["memoryBytes"] = {{"free", gibibytesToBytes(s.memoryGiB.free)},
                        {"active", gibibytesToBytes(s.memoryGiB.active)},
                        {"inactive", gibibytesToBytes(s.memoryGiB.inactive)},
                        {"wired", gibibytesToBytes(s.memoryGiB.wired)},
                        {"compressed", gibibytesToBytes(s.memoryGiB.compressed)},
                        {"total", gibibytesToBytes(s.memoryGiB.total)}};
    // Without /proc the figures above are zeros that mean nothing.
    j["figuresAvailable"] = s.figures;
    j["disk"] = chartJson(s.disk, diskChartBytes(s));
    if (const auto& v = s.startupVolume) {
        json volume = {{"path", v->path},
                       {"name", optionalJson(v->name)},
                       {"type", optionalJson(v->volumeType)},
                       {"capacity", v->capacity},
                       {"available", v->available},
                       {"used", v->used},
                       {"removable", v->removable},
                       {"local", v->isLocal},
                       {"calculating", s.calculating}};
        json entries = json::array();
        // Each distribution entry carries both the display name from chartName and the numeric
        // value of its kind.
        if (v->fileDistribution)
            for (const auto& t : v->fileDistribution->distribution)
                entries.push_back({{"name", status::chartName(t.name)},
                                   {"code", static_cast<int>(t.name)},
                                   {"bytes", t.bytes},
                                   {"percent", t.percent}});
        volume["distribution"] = entries;
        j["startupVolume"] = volume;
    } else {
        j["startupVolume"] = nullptr;
    }
    if (s.hasBattery) {
        const Battery& b = s.battery;
        json rows = json::array();
        for (const auto& [label, value] : b.informationRows())
            rows.push_back({{"label", label}, {"value", value}});
        j["battery"] = {
            {"charge", optionalJson(b.charge())},
            {"charging", optionalJson(b.isCharging())},
            {"fullyCharged", optionalJson(b.isFullyCharged())},
            {"externalConnected", optionalJson(b.isExternalConnected())},
            {"currentCapacity", optionalJson(b.currentCapacity())},
            {"maxCapacity", optionalJson(b.maxCapacity())},
            {"designCapacity", optionalJson(b.designCapacity())},
            {"cycleCount", optionalJson(b.cycleCount())},
            {"designCycleCount", optionalJson(b.designCycleCount())},
            {"timeRemaining", optionalJson(b.timeRemaining())},
            {"amperage", optionalJson(b.amperage())},
            {"temperature", optionalJson(b.temperature(Battery::TemperatureUnit::Celsius))},
            {"rows", rows}};
    } else {
        j["battery"] = nullptr;
    }
    j["machine"] = {{"model", s.model},
                    {"machine", s.machine},
                    {"name", s.name},
                    {"description", s.description},
                    {"logicalCores", s.logicalCores},
                    {"physicalCores", s.physicalCores},
                    {"speedLimit", s.power.speedLimit},
                    {"availableCPUs", s.power.availableCPUs},
                    {"schedulerLimit", s.power.schedulerLimit}};
    return j;
}

// Characters as a terminal counts them, near enough: UTF-8 lead bytes.
size_t displayWidth(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A label in the current language, padded to the given column.
std::string padded(const std::string& key, size_t column) {
    std::string text = readable(key);
    size_t w = displayWidth(text);
    // Always at least one space, so a label as wide as the column does not touch its value; a
    // 9-character label padded to 12 gets 3 spaces.
    return text + std::string(w < column ? column - w : 1, ' ');
}

// Every line of the frame ends in "\n", and runWatch counts those newlines to know how far to move
// back up.
std::string render(const Snapshot& s) {
    const std::string indent(12, ' ');
    std::ostringstream out;
    // Without figures, the processor and memory lines show the not-available text, and so does the
    // core-label line at the end.
    if (s.figures) {
        out << padded("Processor", 12) << chartLine(s.processor, "%") << "\n";
        out << padded("Memory", 12) << readable("Wired") << " " << fixed(s.memoryGiB.wired, 2)
            << " GiB   " << readable("Active") << " " << fixed(s.memoryGiB.active, 2) << " GiB   "
            << readable("Inactive") << " " << fixed(s.memoryGiB.inactive, 2) << " GiB   "
            << readable("Compressed") << " " << fixed(s.memoryGiB.compressed, 2) << " GiB   "
            << readable("Free") << " " << fixed(s.memoryGiB.free, 2) << " GiB";
        if (s.memoryGiB.total > 0) out << "   (" << fixed(s.memoryGiB.total, 2) << " GiB)";
        out << "\n";
        out << indent << "chart: " << chartLine(s.memory, "%", memoryChartBytes(s.memoryGiB))
            << "\n";
    } else {
        out << padded("Processor", 12) << readable(System::kFiguresNotAvailable) << "\n";
        out << padded("Memory", 12) << readable(System::kFiguresNotAvailable) << "\n";
    }
    if (const auto& v = s.startupVolume) {
        // The volume name falls back to its path when the name is absent.
        out << padded("Disk", 12) << escapeForTerminal(v->name.value_or(v->path));
        if (v->volumeType) out << " (" << escapeForTerminal(*v->volumeType) << ")";
        out << "  " << formatBytes(v->capacity) << ", " << formatBytes(v->available) << " available"
            << (s.calculating ? ", measuring..." : "") << "\n";
        out << indent << chartLine(s.disk, "%", diskChartBytes(s)) << "\n";
    } else {
        out << padded("Disk", 12) << "no startup volume found\n";
    }
    if (s.hasBattery) {
        const Battery& b = s.battery;
        out << padded("Battery", 12);
        if (auto c = b.charge()) out << *c << "%";
        // States are tried in priority order, and unknown values count as false, so a battery
        // reporting none of them shows "on battery".
        if (b.isFullyCharged().value_or(false))
            out << ", fully charged";
        else if (b.isCharging().value_or(false))
            out << ", charging";
        else if (b.isExternalConnected().value_or(false))
            out << ", on power, not charging";
        else
            out << ", on battery";
        out << "\n";
        for (const auto& [label, value] : b.informationRows())
            out << indent << padded(label, 22) << escapeForTerminal(readable(value)) << "\n";
    } else {
        out << padded("Battery", 12) << readable("No Battery Service Found") << "\n";
    }
    out << padded("Machine", 12);
    // Shows the service's name (with its description if any), else the model, else "unknown
    // model"; the machine string is appended in both cases.
    if (!s.name.empty())
        out << escapeForTerminal(s.name)
            << (s.description.empty() ? "" : " - " + escapeForTerminal(s.description));
    else
        out << (s.model.empty() ? "unknown model" : escapeForTerminal(s.model));
    if (!s.machine.empty()) out << " (" << escapeForTerminal(s.machine) << ")";
    out << "\n"
        << indent << (s.figures ? s.coreLabel : readable(System::kFiguresNotAvailable)) << "\n";
    return out.str();
}

// When the disk breakdown is still being measured, this pumps the main queue for up to 24 hours
// until it finishes or Ctrl-C. Then only the disk list and flag are re-read. Battery and machine
// are sampled after the wait.
int runOnce(bool asJson) {
    auto& service = SystemStatusService::shared();
    Snapshot s;
    sampleFigures(service, s);
    if (service.isCalculating()) {
        ProgressLine progress;
        progress.update("Measuring applications and device backups...");
        platform::MainQueue::shared().runUntil(
            [&] { return !service.isCalculating() || interrupted(); }, std::chrono::hours(24));
        progress.clear();
        s.disk = service.diskList();
        s.calculating = service.isCalculating();
    }
    sampleBattery(s);
    sampleMachine(service, s);
    if (asJson)
        std::cout << jsonText(toJson(s)) << "\n";
    else
        std::cout << render(s);
    return kExitOk;
}

// The two deadlines start at now, so the first pass samples both. Figures then refresh every 3
// seconds and the battery every 5, and a frame is emitted only on a pass where one of them was
// due.
int runWatch(bool asJson) {
    auto& service = SystemStatusService::shared();
    // Cursor movement is used only for a terminal and never with --json; otherwise frames are
    // separated by a blank line.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1 && !asJson;
    Snapshot s;
    sampleMachine(service, s);
    auto nextFigures = Clock::now();
    auto nextBattery = Clock::now();
    int drawnLines = 0;
    while (!interrupted()) {
        const auto now = Clock::now();
        bool changed = false;
        if (now >= nextFigures) {
            sampleFigures(service, s);
            nextFigures = now + std::chrono::seconds(3);
            changed = true;
        }
        if (now >= nextBattery) {
            sampleBattery(s);
            nextBattery = now + std::chrono::seconds(5);
            changed = true;
        }
        if (changed) {
            if (asJson) {
                // Each refresh emits one JSON object followed by a newline.
                std::cout << jsonText(toJson(s), -1) << "\n";
            } else {
                std::string frame = render(s);
                // Back to the top of the previous frame and clear it, so the figures stay put.
                if (terminal && drawnLines > 0)
                    std::cout << "\033[" << drawnLines << "F\033[J";
                else if (drawnLines > 0)
                    std::cout << "\n";
                std::cout << frame;
                // The frame ends with a newline, so the cursor sits just below it and moving up
                // this many lines reaches its first line.
                drawnLines = static_cast<int>(std::count(frame.begin(), frame.end(), '\n'));
            }
            std::cout << std::flush;
        }
        // Runs the breakdown's reports while waiting for the next timer or Ctrl-C.
        platform::MainQueue::shared().runUntil([] { return interrupted(); },
                                               std::chrono::milliseconds(100));
    }
    return kExitOk;
}

}  // namespace

void registerStatus(CLI::App& app, const Runner& run) {
    auto* sub = app.add_subcommand("status", "Processor, memory, disk and battery figures");
    auto watch = std::make_shared<bool>(false);
    auto asJson = std::make_shared<bool>(false);
    // --watch and --json can be combined; each refresh then prints one object.
    sub->add_flag("--watch", *watch, "Refresh every 3 seconds (battery every 5) until Ctrl-C");
    sub->add_flag("--json", *asJson,
                  "Print the sample as JSON (one object per refresh with --watch)");
    sub->callback([=] {
        run([=] {
            installInterruptHandler();
            return *watch ? runWatch(*asJson) : runOnce(*asJson);
        });
    });
}

CLARIMOND_COMMAND(40, "status", registerStatus);

}  // namespace clarimond::cli
