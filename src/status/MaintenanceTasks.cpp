/*
 * Implements the DNS flush record and the keep-awake runner. DNSService hands the flush to the
 * helper and keeps the date of the last success in the user defaults, from which the information
 * text is built. KeepAwake launches the layout's keep-awake tool and writes a record file naming
 * the tool's process, the owning program and the seconds. Any program can then find or end that
 * run through running and stopRunning. The tool's termination handler removes the record only
 * while it still names that tool, and stop and failure act on the process and flags that start
 * set.
 */
#include "status/MaintenanceTasks.h"

#include <atomic>
#include <ctime>
#include <limits>
#include <sstream>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Processes.h"

namespace clarimond {

using platform::PlistValue;

// The helper request carries an empty folder list; the answer, under module index -1, goes
// straight to receiver.
void DNSService::flush(std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    XPCUtil::shared().operationWithFolder({}, std::move(receiver), kHelperFlushDNS, kModuleIndex);
}

std::string DNSService::applyResult(bool ok, platform::UserDefaults& defaults,
                                    std::chrono::system_clock::time_point now) {
    // A failed flush leaves any earlier date in place, so informationText keeps showing the last
    // success.
    if (!ok) return "Clean Error";
    defaults.set(kDateKey, PlistValue::date(now));
    return "Clean Successfully";
}

std::string DNSService::report(bool ok) {
    return ok ? "Refresh DNS is complete!" : "Refresh DNS is Failed!";
}

std::optional<std::chrono::system_clock::time_point> DNSService::lastFlush(
    const platform::UserDefaults& defaults) {
    auto value = defaults.object(kDateKey);
    // A stored value that is not a date reads as no flush at all.
    return value ? value->asDate() : std::nullopt;
}

std::string DNSService::dateText(std::chrono::system_clock::time_point date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    // localtime_r converts to the local time zone, so the same stored instant reads differently on
    // machines set to different zones.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string DNSService::informationText(const platform::UserDefaults& defaults) {
    auto date = lastFlush(defaults);
    return date ? "Last Clear Data " + dateText(*date) : "No cleanup history";
}

std::string DNSService::resolverOf(const PlistValue::Dict& folders) {
    // Only the first key of the helper's answer is taken as the resolver's name; an empty answer
    // gives the empty string.
    return folders.empty() ? std::string() : folders.front().first;
}

const std::vector<std::pair<std::string, int64_t>>& KeepAwake::durations() {
    // The table is built once, on the first call, and its order is the order of the menu.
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
    // An unknown title falls back to one minute rather than failing.
    return 60;
}

std::vector<std::string> KeepAwake::arguments(const platform::Layout& layout, int64_t seconds) {
    const std::string s = std::to_string(seconds);
    // Both forms end with the seconds; on Linux the inhibitor is held while `sleep S` runs, so the
    // lock lasts as long as that sleep.
    if (layout.kind() == platform::LayoutKind::macOS) return {"-d", "-i", "-m", "-t", s};
    return {"--what=idle:sleep", "--who=Clarimond", "--why=Keep awake", "--mode=block", "sleep", s};
}

namespace {

// The tool runs under its own path, or under an interpreter when it is a script.
bool runsTool(int pid, const std::string& tool) {
    auto args = platform::processArguments(pid);
    // A reused pid now running some other program fails both tests, so a stale record names
    // nothing.
    return (!args.empty() && args[0] == tool) || (args.size() > 1 && args[1] == tool);
}

std::optional<int64_t> wholeNumber(const std::string& text) {
    // More than 19 digits cannot fit an int64; a sign, a space or an empty text is refused, so
    // "-5" and " 5" both give nullopt.
    if (text.empty() || text.size() > 19) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying: value*10 + digit must stay within the int64 maximum, so a
        // 19-digit text above 9223372036854775807 is refused instead of wrapping.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string KeepAwake::recordPath(const platform::Layout& layout) {
    return layout.runtimeFolder() + "/clarimond-awake.pid";
}

std::optional<KeepAwake::Running> KeepAwake::running(const platform::Layout& layout) {
    // The read is capped at 256 bytes; a missing record gives no run.
    auto text = platform::readSmallFile(recordPath(layout), 256);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string tool, owner, seconds;
    // The three fields are read in the order start writes them: tool process, owner process,
    // seconds.
    if (!(in >> tool >> owner >> seconds)) return std::nullopt;
    auto t = wholeNumber(tool), o = wholeNumber(owner), s = wholeNumber(seconds);
    // Both process ids must be positive and fit an int, since they are used as pids; the seconds
    // only need to be a whole number.
    if (!t || !o || !s || *t <= 0 || *t > std::numeric_limits<int>::max() || *o <= 0 ||
        *o > std::numeric_limits<int>::max())
        return std::nullopt;
    // A record whose process no longer runs the layout's tool is ignored here, not removed.
    if (!runsTool(static_cast<int>(*t), layout.caffeinateTool())) return std::nullopt;
    return Running{static_cast<int>(*t), static_cast<int>(*o), *s};
}

std::optional<KeepAwake::Running> KeepAwake::stopRunning(const platform::Layout& layout) {
    auto r = running(layout);
    if (!r) return std::nullopt;
    // systemd-inhibit ignores SIGINT (it leaves it to the command it runs) and ends that
    // command when it is terminated itself; caffeinate ends on SIGINT.
    bool sent = layout.kind() == platform::LayoutKind::macOS
                    ? platform::interruptProcess(r->toolProcess)
                    : platform::terminateProcess(r->toolProcess);
    // A signal that could not be sent reports nothing stopped, although the record still names the
    // run.
    if (!sent) return std::nullopt;
    return r;
}

// The termination handler captures copies and a shared pid rather than this object, so it does not
// reach into a destroyed KeepAwake.
KeepAwake::~KeepAwake() { stop(); }

platform::Error KeepAwake::start(const std::string& duration, const platform::Layout& layout,
                                 std::function<void(int)> onEnd) {
    using platform::Error;
    if (duration.empty()) return Error::because("Please choose no sleep timer!");
    // Refuses a second run, both one owned by this object and one that any other program recorded.
    if (isRunning() || running(layout))
        return Error::because("Keep-awake is already running", platform::ErrorCode::Busy);
    auto seconds = wholeNumber(duration);
    if (!seconds) return Error::because("The duration must be a number of seconds");
    // The tool and the way of stopping it are fixed per run, so stop and failure act on the tool
    // this start launched.
    tool_ = layout.caffeinateTool();
    interruptStops_ = layout.kind() == platform::LayoutKind::macOS;
    stopRequested_ = false;
    process_ = std::make_unique<platform::Process>(tool_, arguments(layout, *seconds));
    const std::string record = recordPath(layout);
    // Shared with the handler and -1 until launch returns, so a handler that runs first matches no
    // pid and leaves the record alone.
    auto toolProcess = std::make_shared<std::atomic<int>>(-1);
    process_->setTerminationHandler([onEnd, record, toolProcess](int code) {
        // The record goes with the tool, unless it already names another one.
        auto text = platform::readSmallFile(record, 256);
        std::istringstream in(text.value_or(""));
        int named = -1;
        // The record is removed only when its first field equals this tool's pid, so a newer run's
        // record survives an older tool's end.
        if (text && (in >> named) && named == *toolProcess) platform::removeItem(record);
        // onEnd is posted to the main queue, so callers see the end there whatever thread reports
        // the termination.
        if (onEnd) platform::MainQueue::shared().async([onEnd, code] { onEnd(code); });
    });
    if (!process_->launch()) {
        // Dropping the failed process keeps isRunning false, so a later start is not refused as
        // Busy.
        process_.reset();
        return Error::because("Cannot start " + tool_, platform::ErrorCode::NotFound);
    }
    *toolProcess = process_->processIdentifier();
    // Written after launch because the pid is known only then; mode 0600 limits the record to its
    // owner.
    platform::writeFileAtomically(record,
                                  std::to_string(process_->processIdentifier()) + " " +
                                      std::to_string(platform::currentProcessID()) + " " +
                                      std::to_string(*seconds) + "\n",
                                  0600);
    // A tool that ended at once may have looked for the record before it was written.
    if (!process_->isRunning()) platform::removeItem(record);
    return {};
}

void KeepAwake::stop() {
    // Without a running tool there is nothing to signal, and stopRequested_ keeps its value.
    if (!isRunning()) return;
    // Set before the signal so that failure treats the resulting exit as a stop, not an error.
    stopRequested_ = true;
    if (interruptStops_)
        process_->interrupt();
    else
        process_->terminate();  // see stopRunning
}

bool KeepAwake::isRunning() const { return process_ && process_->isRunning(); }

int KeepAwake::processIdentifier() const { return process_ ? process_->processIdentifier() : -1; }

platform::Error KeepAwake::failure(int exitCode) const {
    // Ended by a signal (stopped here, by `awake --stop` or by Ctrl-C), or its time was up.
    if (exitCode == 0 || exitCode >= 128 || stopRequested_) return {};
    // Only the last line of the tool's error output is kept, so "usage\nbad value" gives "bad
    // value".
    std::string message = process_ ? platform::trimmedText(process_->errorOutput()) : "";
    if (auto nl = message.rfind('\n'); nl != std::string::npos) message = message.substr(nl + 1);
    // A tool that said nothing is described by its path and status, such as "exited with status
    // 1".
    if (message.empty()) message = tool_ + " exited with status " + std::to_string(exitCode);
    return platform::Error::because(std::move(message));
}

}  // namespace clarimond
