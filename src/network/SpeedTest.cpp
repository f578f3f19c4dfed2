#include "network/SpeedTest.h"

#include <mutex>

#include "platform/run/Dispatch.h"
#include "platform/system/CommandRunner.h"

namespace clarimond {

namespace {

// The first line of what follows the chunk's first colon; nullopt when that is empty.
std::optional<std::string> valueAfterFirstColon(std::string_view chunk) {
    // Splitting at ":" and dropping empty pieces, the second piece is what follows the first
    // run of colons after the first non-empty piece.
    size_t start = chunk.find_first_not_of(':');
    if (start == std::string_view::npos) return std::nullopt;
    size_t colon = chunk.find(':', start);
    if (colon == std::string_view::npos) return std::nullopt;
    size_t next = chunk.find_first_not_of(':', colon);
    if (next == std::string_view::npos) return std::nullopt;
    size_t end = chunk.find(':', next);
    std::string_view piece = chunk.substr(next, end == std::string_view::npos ? end : end - next);
    size_t nl = piece.find_first_of("\r\n");
    std::string_view line = piece.substr(0, nl);
    if (line.empty()) return std::nullopt;
    return std::string(line);
}

}  // namespace

bool SpeedTestResults::handleChunk(std::string_view chunk) {
    bool changed = false;
    auto apply = [&](std::string_view label, std::string& field) {
        if (chunk.find(label) == std::string_view::npos) return;
        if (auto value = valueAfterFirstColon(chunk); value && *value != field) {
            field = *value;
            changed = true;
        }
    };
    apply("Download:", download);
    apply("Upload:", upload);
    apply("ms", delay);
    return changed;
}

std::string SpeedTestRunner::serverSetting(const platform::UserDefaults& defaults,
                                           const std::string& productName) {
    auto value = defaults.string(productName + kServerDefaultsKeySuffix);
    return value && !value->empty() ? *value : kDefaultServer;
}

std::optional<std::string> SpeedTestRunner::scriptPath(const platform::Bundle& bundle) {
    return bundle.pathForResource("speedtest.py", "");
}

std::vector<std::string> SpeedTestRunner::arguments(const Options& options) {
    std::vector<std::string> args;
    if (!options.server.empty()) args.insert(args.end(), {"--server", options.server});
    if (options.duration > 0)
        args.insert(args.end(), {"--duration", std::to_string(options.duration)});
    if (options.streams > 0)
        args.insert(args.end(), {"--streams", std::to_string(options.streams)});
    return args;
}

struct SpeedTestRunner::State {
    mutable std::mutex mutex;
    SpeedTestResults results;
    bool testing = false;
    std::string partial;  // output after the last line break (reader thread only)
    UpdateHandler onUpdate;
    EndHandler onEnd;
    std::unique_ptr<platform::Process> process;
};

SpeedTestRunner::SpeedTestRunner() : state_(std::make_shared<State>()) {}

SpeedTestRunner::~SpeedTestRunner() {
    std::unique_ptr<platform::Process> process;
    {
        std::lock_guard lock(state_->mutex);
        process = std::move(state_->process);
    }
    if (process) process->terminate();
    // The process's destructor waits for its reader; queued updates keep the state alive.
}

bool SpeedTestRunner::start(const std::string& scriptPath, const Options& options,
                            UpdateHandler onUpdate, EndHandler onEnd) {
    std::unique_ptr<platform::Process> finished;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->testing) return false;
        finished = std::move(state_->process);  // an ended test's process, reaped below
        state_->results = {};
        state_->partial.clear();
        state_->onUpdate = std::move(onUpdate);
        state_->onEnd = std::move(onEnd);
    }
    finished.reset();
    auto process = std::make_unique<platform::Process>(scriptPath, arguments(options));
    std::weak_ptr<State> weak = state_;
    auto deliver = [weak](std::string line) {
        platform::MainQueue::shared().async([weak, line = std::move(line)] {
            auto st = weak.lock();
            if (!st) return;
            SpeedTestResults copy;
            UpdateHandler handler;
            {
                std::lock_guard lock(st->mutex);
                if (!st->results.handleChunk(line)) return;
                copy = st->results;
                handler = st->onUpdate;
            }
            if (handler) handler(copy);
        });
    };
    process->setOutputHandler([weak, deliver](const std::string& chunk) {
        auto st = weak.lock();
        if (!st) return;
        std::string& partial = st->partial;
        partial += chunk;
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            deliver(partial.substr(0, nl + 1));
            partial.erase(0, nl + 1);
        }
        if (partial.size() > 4096) partial.clear();  // no line is that long
    });
    platform::Process* raw = process.get();
    process->setTerminationHandler([weak, deliver, raw](int code) {
        auto st = weak.lock();
        if (!st) return;
        if (!st->partial.empty()) deliver(std::exchange(st->partial, {}));
        std::string errors = raw->errorOutput();
        platform::MainQueue::shared().async([weak, code, errors] {
            auto st = weak.lock();
            if (!st) return;
            EndHandler handler;
            {
                std::lock_guard lock(st->mutex);
                st->testing = false;
                handler = st->onEnd;
            }
            if (handler) handler(code, errors);
        });
    });
    std::lock_guard lock(state_->mutex);
    state_->testing = true;
    if (!process->launch()) {
        state_->testing = false;
        return false;
    }
    state_->process = std::move(process);
    return true;
}

void SpeedTestRunner::stop() {
    std::lock_guard lock(state_->mutex);
    if (state_->process) state_->process->interrupt();
}

bool SpeedTestRunner::isTesting() const {
    std::lock_guard lock(state_->mutex);
    return state_->testing;
}

SpeedTestResults SpeedTestRunner::results() const {
    std::lock_guard lock(state_->mutex);
    return state_->results;
}

}  // namespace clarimond
