// The speed test: runs the bundle's "speedtest.py" as a child process and copies the figures
// it prints ("Ping: 12.3 ms", "Download: 93.52 Mbit/s", "Upload: 41.10 Mbit/s") into three
// result texts as they arrive.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Bundle.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

// The three figures, each the text the script printed after the label's colon ("Unkown"
// until a value arrives).
struct SpeedTestResults {
    std::string download = "Unkown";
    std::string upload = "Unkown";
    std::string delay = "Unkown";

    // Applies the three rules to one chunk of output, in order: "Download:" sets download,
    // "Upload:" sets upload, "ms" sets delay, each to the first line of the text after the
    // chunk's first colon (a label without a value changes nothing). Returns whether a field
    // changed.
    bool handleChunk(std::string_view chunk);
};

class SpeedTestRunner {
  public:
    // The server setting: product name + this key; kDefaultServer when unset.
    static constexpr const char* kServerDefaultsKeySuffix = "SpeedTestServer";
    static constexpr const char* kDefaultServer = "http://speed.cloudflare.com";
    static std::string serverSetting(const platform::UserDefaults& defaults,
                                     const std::string& productName);
    // The bundle's "speedtest.py" (looked up with an empty type).
    static std::optional<std::string> scriptPath(const platform::Bundle& bundle);

    struct Options {
        std::string server;  // base URL; empty: the script's own default
        int duration = 0;    // seconds per direction; 0: the script's default
        int streams = 0;     // parallel connections; 0: the script's default
    };
    static std::vector<std::string> arguments(const Options& options);

    using UpdateHandler = std::function<void(const SpeedTestResults&)>;
    // exitCode of the script (-1 when it could not be started) and what it wrote on stderr.
    using EndHandler = std::function<void(int exitCode, const std::string& errors)>;

    SpeedTestRunner();
    ~SpeedTestRunner();  // interrupts a test still running
    SpeedTestRunner(const SpeedTestRunner&) = delete;
    SpeedTestRunner& operator=(const SpeedTestRunner&) = delete;

    // Starts the script (one test at a time). Updates and the end arrive on the main queue;
    // output is handed over a line at a time, so a figure split across two reads of the pipe
    // is never shown half. False when a test is running or the script cannot be started;
    // the figures then stay "Unkown" and no handler is called.
    bool start(const std::string& scriptPath, const Options& options, UpdateHandler onUpdate,
               EndHandler onEnd);
    // Interrupts the running script; the end handler still runs.
    void stop();
    bool isTesting() const;
    // The figures so far (read on the main queue).
    SpeedTestResults results() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace clarimond
