// clarimond speedtest [--server URL]: latency, download and upload rates, shown as they arrive.
#include "network/SpeedTest.h"

#include <iostream>

#include "Cli.h"
#include "network/WiFiInfo.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Bundle.h"
#include "platform/system/UserDefaults.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;

// Strips only spaces, not tabs or line breaks. When the text is empty or all spaces,
// find_first_not_of gives npos and the result is an empty string, so the substr arithmetic is
// never reached.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The figure as a number, when the text starts with one ("93.52 Mbit/s" -> 93.52).
json number(const std::string& text) {
    // std::stod skips leading whitespace and throws when no number starts the text, or when the
    // number is out of range; either exception becomes null. For "93.52 Mbit/s", `used` is 5 and
    // the value is 93.52. For "--", the call throws and the result is null.
    try {
        size_t used = 0;
        double v = std::stod(trimmed(text), &used);
        return used > 0 ? json(v) : json(nullptr);
    } catch (...) {
        return nullptr;
    }
}

// Trailing CR/LF are dropped first, so output ending in a newline still yields its last real line.
// For "x\nspeedtest: timed out\n" the result is "timed out".
std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    size_t nl = t.rfind('\n');
    std::string line = nl == std::string::npos ? t : t.substr(nl + 1);
    const std::string prefix = "speedtest: ";
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// The server comes from the argument, else from the stored setting, and is checked before the
// script is looked up. Duration and streams are 0 when the options were not given and are passed
// on unchanged in Options.
int runSpeedTest(std::string server, int duration, int streams, bool asJson) {
    if (server.empty())
        server = SpeedTestRunner::serverSetting(platform::UserDefaults::standard(),
                                                platform::Bundle::main().productName());
    if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) {
        fail("the server must be an http:// or https:// URL, not \"" + server + "\"");
        return kExitUsage;
    }
    auto script = SpeedTestRunner::scriptPath(platform::Bundle::main());
    if (!script) {
        fail("the speed-test script speedtest.py is not in the bundle");
        return kExitFailure;
    }
    WiFiInfo wifi;
    // The network name is read once, before the test. An empty name becomes JSON null and drops
    // the Wi-Fi line from the text output.
    const std::string network = wifi.currentNetworkName();

    SpeedTestRunner runner;
    ProgressLine progress;
    bool ended = false;
    // These three are written only by the completion callback passed to start. `ended` is what
    // lets the wait loop below finish.
    int exitCode = -1;
    std::string errors;
    // Used both as the runner's progress callback and once directly after start, so the line
    // appears before the first report arrives.
    auto show = [&](const SpeedTestResults& r) {
        progress.update("Testing " + server + "   Ping " + trimmed(r.delay) + "   Download " +
                        trimmed(r.download) + "   Upload " + trimmed(r.upload));
    };
    SpeedTestRunner::Options options{server, duration, streams};
    if (!runner.start(*script, options, show, [&](int code, const std::string& err) {
            ended = true;
            exitCode = code;
            errors = err;
        })) {
        fail("cannot start " + *script);
        return kExitFailure;
    }
    show(runner.results());
    bool stopping = false;
    // runUntil returns on the end, on Ctrl-C or after an hour; the loop repeats until the
    // completion callback has set `ended`. After Ctrl-C, `stopping` makes stop() be called only
    // once while the loop keeps waiting for the runner to report its end.
    while (!ended) {
        platform::MainQueue::shared().runUntil([&] { return ended || interrupted(); },
                                               std::chrono::hours(1));
        if (interrupted() && !stopping) {
            runner.stop();
            stopping = true;
        }
    }
    // The progress line is cleared before the final figures so they are not printed over it.
    progress.clear();
    const SpeedTestResults r = runner.results();
    if (asJson) {
        // The JSON has each figure both as trimmed text and as a parsed number (null when the text
        // has no leading number). "completed" is true only for exit code 0.
        json j = {{"server", server},
                  {"network", network.empty() ? json(nullptr) : json(network)},
                  {"ping", trimmed(r.delay)},
                  {"download", trimmed(r.download)},
                  {"upload", trimmed(r.upload)},
                  {"pingMs", number(r.delay)},
                  {"downloadMbps", number(r.download)},
                  {"uploadMbps", number(r.upload)},
                  {"completed", exitCode == 0}};
        std::cout << jsonText(j) << "\n";
    } else {
        std::cout << "Server:    " << escapeForTerminal(server) << "\n";
        if (!network.empty()) std::cout << "Wi-Fi:     " << escapeForTerminal(network) << "\n";
        std::cout << "Ping:      " << trimmed(r.delay) << "\n"
                  << "Download:  " << trimmed(r.download) << "\n"
                  << "Upload:    " << trimmed(r.upload) << "\n";
    }
    // This is checked before the exit code, so an interrupted run reports "stopped" even though
    // the partial figures were already printed.
    if (stopping) {
        fail("speed test stopped");
        return kExitFailure;
    }
    if (exitCode != 0) {
        // Only the last line of the error output is shown, with any "speedtest: " prefix removed.
        std::string why = lastLine(errors);
        fail("speed test failed" + (why.empty() ? "" : ": " + why));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

void registerSpeedTest(CLI::App& app, const Runner& run) {
    auto* sub = app.add_subcommand("speedtest", "Latency, download and upload rates");
    // The option values live in shared_ptrs because CLI11 writes through references bound here,
    // and the callback needs them after this function returns.
    auto server = std::make_shared<std::string>();
    auto duration = std::make_shared<int>(0);
    auto streams = std::make_shared<int>(0);
    auto asJson = std::make_shared<bool>(false);
    sub->add_option("--server", *server,
                    "Base URL of a server with GET /__down?bytes=N and POST /__up (default: the "
                    "SpeedTestServer setting, else " +
                        std::string(SpeedTestRunner::kDefaultServer) + ")");
    // CLI::Range makes out-of-range values a parse error; the 0 default passes through only when
    // the option is absent.
    sub->add_option("--duration", *duration, "Seconds per direction (default 8)")
        ->check(CLI::Range(1, 120));
    sub->add_option("--streams", *streams, "Parallel connections (default 4)")
        ->check(CLI::Range(1, 32));
    sub->add_flag("--json", *asJson, "Print the figures as JSON");
    sub->callback([=] {
        run([=] {
            installInterruptHandler();
            return runSpeedTest(*server, *duration, *streams, *asJson);
        });
    });
}

CLARIMOND_COMMAND(91, "speedtest", registerSpeedTest);

}  // namespace clarimond::cli
