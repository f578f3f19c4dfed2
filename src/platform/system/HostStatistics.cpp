/*
 * Reads host statistics from the kernel's text files under the layout's procRoot() and sysRoot(),
 * so a fixture tree can stand in for the live system. Each reader opens its files afresh and
 * parses them line by line or column by column. Missing or malformed data becomes nullopt, zero or
 * an empty result rather than an error. The processor readers share onlineCpus(), which runs the
 * sysfs online list through parseCpuList(). The only cached value is pageSize(), which
 * readMemoryPages() uses to turn kilobytes into pages.
 */
#include "platform/system/HostStatistics.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::platform {

namespace {

// Keeps the names that begin with prefix (rfind at position 0 is a prefix test), e.g. "zram0" for
// "zram" but not "myzram"; the order is whatever directoryEntryNames returns.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names = directoryEntryNames(folder);
    std::erase_if(names, [&](const std::string& n) { return n.rfind(prefix, 0) != 0; });
    return names;
}

// /proc/cpuinfo grows with the processors: a few kilobytes each.
constexpr size_t kCpuinfoCap = 8 * 1024 * 1024;

std::string cpuFolder(const Layout& layout) { return layout.sysRoot() + "/devices/system/cpu"; }

// Empty when the online file is missing. That makes availableCPUs 0 and sends readProcessorCounts
// on to /proc/cpuinfo.
std::vector<int> onlineCpus(const Layout& layout) {
    if (auto text = readTrimmedFile(cpuFolder(layout) + "/online")) return parseCpuList(*text);
    return {};
}

}  // namespace

// Each comma-separated part is one number or an inclusive first-last range; a part that fails to
// parse, is negative or runs backwards is dropped. Example: "0-3,8,10-11" resizes the marks to 12
// and yields 0,1,2,3,8,10,11.
std::vector<int> parseCpuList(const std::string& text) {
    // Marks, not a list: repeated or overlapping ranges cost nothing more.
    std::vector<bool> seen;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        part = trimmedText(part);
        if (part.empty()) continue;
        int first = 0, last = 0;
        auto dash = part.find('-');
        const char* b = part.data();
        const char* e = part.data() + part.size();
        if (dash == std::string::npos) {
            if (std::from_chars(b, e, first).ec != std::errc()) continue;
            last = first;
        } else {
            if (std::from_chars(b, b + dash, first).ec != std::errc()) continue;
            if (std::from_chars(b + dash + 1, e, last).ec != std::errc()) continue;
        }
        if (first < 0 || last < first) continue;
        // Clamps the range to the supported processors. "8190-9000" keeps 8190 and 8191, while
        // "9000" becomes first 9000, last 8191 and is dropped by the next check.
        last = std::min(last, kMaxProcessors - 1);
        if (first > last) continue;
        // The marks only grow, so a later, smaller range never shrinks them; the largest index is
        // 8191, which bounds the vector at 8192 entries.
        if (seen.size() <= static_cast<size_t>(last)) seen.resize(static_cast<size_t>(last) + 1);
        for (int c = first; c <= last; ++c) seen[static_cast<size_t>(c)] = true;
    }
    std::vector<int> cpus;
    for (size_t c = 0; c < seen.size(); ++c)
        if (seen[c]) cpus.push_back(static_cast<int>(c));
    return cpus;
}

std::optional<ProcessorTicks> readProcessorTicks(const Layout& layout) {
    auto text = readSmallFile(layout.procRoot() + "/stat", kSmallFileCap);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // The trailing space matches only the aggregate line, not the per-processor lines cpu0,
        // cpu1 and so on.
        if (line.rfind("cpu ", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        uint64_t v[10] = {};
        int n = 0;
        while (n < 10 && fields >> v[n]) ++n;
        // Fewer than four numbers cannot fill user, nice, system and idle. With four to six, the
        // absent iowait, irq or softirq columns stay 0 from the initialiser.
        if (n < 4) return std::nullopt;
        ProcessorTicks t;
        t.user = v[0];
        t.nice = v[1];
        // Index 4 is iowait, 5 and 6 are irq and softirq; steal and the guest columns are read
        // into v but feed nothing.
        t.system = v[2] + v[5] + v[6];
        t.idle = v[3] + v[4];
        return t;
    }
    return std::nullopt;
}

int64_t pageSize() {
    // Computed once by a thread-safe static initialiser; a failing or non-positive sysconf falls
    // back to 4096 bytes.
    static const int64_t size = [] {
        long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<int64_t>(s) : int64_t{4096};
    }();
    return size;
}

std::optional<MemoryPages> readMemoryPages(const Layout& layout) {
    auto text = readSmallFile(layout.procRoot() + "/meminfo", kSmallFileCap);
    if (!text) return std::nullopt;
    std::map<std::string, uint64_t> kb;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream value(line.substr(colon + 1));
        uint64_t v = 0;
        // Keys are the text before the colon and values the first number after it, in kilobytes:
        // "MemFree:  8000 kB" stores 8000. Lines whose value does not start with a number are left
        // out.
        if (value >> v) kb[line.substr(0, colon)] = v;
    }
    if (!kb.count("MemFree")) return std::nullopt;
    // No machine holds an exbibyte; larger figures are damage, kept from overflowing below.
    constexpr uint64_t kMaxKilobytes = uint64_t{1} << 40;
    auto field = [&](const char* name) -> uint64_t {
        auto it = kb.find(name);
        // Each field is at most 2^40 KB, so the four-field wired sum stays below 2^42, and times
        // 1024 below 2^52, well inside 64 bits.
        return it == kb.end() ? 0 : std::min(it->second, kMaxKilobytes);
    };
    uint64_t zramBytes = 0;
    std::string blockFolder = layout.sysRoot() + "/block";
    for (const auto& dev : entriesStartingWith(blockFolder, "zram")) {
        auto stat = readSmallFile(blockFolder + "/" + dev + "/mm_stat", kSmallFileCap);
        if (!stat) continue;
        std::istringstream cols(*stat);
        uint64_t original = 0, compressed = 0, used = 0;
        // The third column of mm_stat is the memory the device uses, in bytes; each device's
        // figure is clamped to 2^50 before it joins the sum.
        if (cols >> original >> compressed >> used) zramBytes += std::min(used, uint64_t{1} << 50);
    }
    const uint64_t page = static_cast<uint64_t>(pageSize());
    // Converts kilobytes to pages, rounding down: 8000 kB with 4096-byte pages is 8000*1024/4096 =
    // 2000 pages.
    auto pages = [&](uint64_t kilobytes) { return kilobytes * 1024 / page; };
    MemoryPages m;
    m.free = pages(field("MemFree"));
    m.active = pages(field("Active"));
    m.inactive = pages(field("Inactive"));
    m.wired = pages(field("Unevictable") + field("SUnreclaim") + field("KernelStack") +
                    field("PageTables"));
    // Zswap comes in kilobytes and zram in bytes, so each is converted on its own before the two
    // page counts are added.
    m.compressed = pages(field("Zswap")) + zramBytes / page;
    m.total = pages(field("MemTotal"));
    return m;
}

std::string hardwareModel(const Layout& layout) {
    // An empty file counts as absent, so an empty DMI name still lets the device-tree model
    // answer.
    if (auto name = readTrimmedFile(layout.sysRoot() + "/class/dmi/id/product_name");
        name && !name->empty())
        return *name;
    if (auto model = readTrimmedFile(layout.sysRoot() + "/firmware/devicetree/base/model");
        model && !model->empty())
        return *model;
    return {};
}

std::string hardwareMachine(const Layout& layout) {
    if (auto arch = readTrimmedFile(layout.procRoot() + "/sys/kernel/arch"); arch && !arch->empty())
        return *arch;
    struct utsname u {};
    // uname reports the running kernel whatever the layout's root, so a fixture tree steers this
    // only through its arch file.
    if (::uname(&u) == 0) return u.machine;
    return {};
}

ProcessorPowerStatus readProcessorPowerStatus(const Layout& layout) {
    ProcessorPowerStatus status;
    status.availableCPUs = static_cast<int64_t>(onlineCpus(layout).size());
    std::string policies = cpuFolder(layout) + "/cpufreq";
    std::optional<double> lowest;
    for (const auto& policy : entriesStartingWith(policies, "policy")) {
        auto allowed = readNumberFile(policies + "/" + policy + "/scaling_max_freq");
        auto top = readNumberFile(policies + "/" + policy + "/cpuinfo_max_freq");
        if (!allowed || !top || *top <= 0) continue;
        // Example: scaling_max_freq 1800000 over cpuinfo_max_freq 3600000 gives 50; the smallest
        // share over all policies wins.
        double share = static_cast<double>(*allowed) / static_cast<double>(*top) * 100.0;
        if (!lowest || share < *lowest) lowest = share;
    }
    if (lowest) {
        // Capped at 100 when a policy allows more than its top frequency. schedulerLimit is set
        // only here, so both stay -1 when no policy could be read.
        status.speedLimit = std::min(*lowest, 100.0);
        status.schedulerLimit = 100;
    }
    return status;
}

ProcessorCounts readProcessorCounts(const Layout& layout) {
    ProcessorCounts counts;
    std::vector<int> online = onlineCpus(layout);
    std::set<std::string> cores;
    // Starts false when no processor is online, so physical stays 0 and the cpuinfo fallback runs.
    bool topologyComplete = !online.empty();
    for (int cpu : online) {
        std::string topology = cpuFolder(layout) + "/cpu" + std::to_string(cpu) + "/topology/";
        auto siblings = readTrimmedFile(topology + "core_cpus_list");
        if (!siblings) siblings = readTrimmedFile(topology + "thread_siblings_list");
        if (!siblings) {
            topologyComplete = false;
            break;
        }
        // Siblings of one core read the same list text, e.g. cpu0 and cpu4 both "0,4", so the set
        // counts that core once. A missing list for any processor abandons the topology count.
        cores.insert(*siblings);
    }
    counts.logical = static_cast<int>(online.size());
    if (topologyComplete) counts.physical = static_cast<int>(cores.size());

    if (counts.logical == 0 || counts.physical == 0) {
        // /proc/cpuinfo: one block per logical processor; x86 names its package and core.
        if (auto text = readSmallFile(layout.procRoot() + "/cpuinfo", kCpuinfoCap)) {
            std::istringstream in(*text);
            std::string line, package;
            int processors = 0;
            std::set<std::pair<std::string, std::string>> pairs;
            while (std::getline(in, line)) {
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string key = trimmedText(line.substr(0, colon));
                std::string value = trimmedText(line.substr(colon + 1));
                // physical id comes before core id within a block, so each core id is paired with
                // its own package: two packages with core ids 0 to 3 give 8 distinct pairs.
                if (key == "processor")
                    ++processors;
                else if (key == "physical id")
                    package = value;
                else if (key == "core id")
                    pairs.emplace(package, value);
            }
            if (counts.logical == 0) counts.logical = processors;
            if (counts.physical == 0 && !pairs.empty())
                counts.physical = static_cast<int>(pairs.size());
        }
    }
    // With no core ids (pairs empty) and no complete topology, physical falls back to logical,
    // which may itself be 0.
    if (counts.physical == 0) counts.physical = counts.logical;
    return counts;
}

std::vector<std::string> applicationFolders(const Layout& layout) {
    std::vector<std::string> candidates;
    if (layout.kind() == LayoutKind::macOS) {
        candidates = {layout.applications() + "/"};
    } else {
        candidates = {layout.under("/usr"), layout.under("/opt"), layout.under("/var/lib/flatpak"),
                      layout.under("/var/lib/snapd/snaps"),
                      layout.home() + "/.local/share/flatpak"};
    }
    std::vector<std::string> folders;
    for (auto& c : candidates)
        if (isDirectoryPath(c.size() > 1 && c.back() == '/' ? c.substr(0, c.size() - 1) : c))
            folders.push_back(c);
    return folders;
}

}  // namespace clarimond::platform
