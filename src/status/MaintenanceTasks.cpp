#include "status/MaintenanceTasks.h"

#include <ctime>
#include <limits>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/Dispatch.h"

namespace clarimond {

using platform::PlistValue;

void DNSService::flush(std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    XPCUtil::shared().operationWithFolder({}, std::move(receiver), kHelperFlushDNS, kModuleIndex);
}

std::string DNSService::applyResult(bool ok, platform::UserDefaults& defaults,
                                    std::chrono::system_clock::time_point now) {
    if (!ok) return "Clean Error";
    defaults.set(kDateKey, PlistValue::date(now));
    return "Clean Successfully";
}

std::string DNSService::report(bool ok) {
    return ok ? "Refresh DNS is complete!" : "Refresh DNS is Failed!";
}

std::string DNSService::informationText(const platform::UserDefaults& defaults) {
    auto value = defaults.object(kDateKey);
    auto date = value ? value->asDate() : std::nullopt;
    if (!date) return "No cleanup history";
    std::time_t t = std::chrono::system_clock::to_time_t(*date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string("Last Clear Data ") + buf;
}

std::string DNSService::resolverOf(const PlistValue::Dict& folders) {
    return folders.empty() ? std::string() : folders.front().first;
}

const std::vector<std::pair<std::string, int64_t>>& KeepAwake::durations() {
    static const std::vector<std::pair<std::string, int64_t>> table = {
        {"15 Minu", 900}, {"30 Minu", 1800},
        {"1 H", 3600},    {"2 H", 7200},
        {"5 H", 18000},   {"Permanently", std::numeric_limits<int64_t>::max() - 1},
    };
    return table;
}

int64_t KeepAwake::secondsForTitle(const std::string& title) {
    for (const auto& [t, seconds] : durations())
        if (t == title) return seconds;
    return 60;
}

std::vector<std::string> KeepAwake::arguments(const platform::Layout& layout, int64_t seconds) {
    const std::string s = std::to_string(seconds);
    if (layout.kind() == platform::LayoutKind::macOS) return {"-d", "-i", "-m", "-t", s};
    return {"--what=idle:sleep", "--who=Clarimond", "--why=Keep awake", "--mode=block", "sleep", s};
}

KeepAwake::~KeepAwake() { stop(); }

std::string KeepAwake::start(const std::string& duration, const platform::Layout& layout,
                             std::function<void(int)> onEnd) {
    if (duration.empty()) return "Please choose no sleep timer!";
    if (isRunning()) return "Keep-awake is already running";
    int64_t seconds = 0;
    for (char c : duration) {
        if (c < '0' || c > '9' || seconds > std::numeric_limits<int64_t>::max() / 10 - 1)
            return "The duration must be a number of seconds";
        seconds = seconds * 10 + (c - '0');
    }
    process_ =
        std::make_unique<platform::Process>(layout.caffeinateTool(), arguments(layout, seconds));
    process_->setTerminationHandler([onEnd](int code) {
        if (onEnd) platform::MainQueue::shared().async([onEnd, code] { onEnd(code); });
    });
    if (!process_->launch()) {
        process_.reset();
        return "Cannot start " + layout.caffeinateTool();
    }
    return {};
}

void KeepAwake::stop() {
    if (process_) process_->interrupt();
}

bool KeepAwake::isRunning() const { return process_ && process_->isRunning(); }

int KeepAwake::processIdentifier() const { return process_ ? process_->processIdentifier() : -1; }

}  // namespace clarimond
