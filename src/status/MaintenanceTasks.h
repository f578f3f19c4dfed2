// The one-shot maintenance tasks: flushing the DNS cache through the helper (with the record
// of the last flush), keeping the machine awake for a chosen time, and the autostart entries
// a user may switch off or remove.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/core/Error.h"
#include "platform/formats/Plist.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

class DNSService {
  public:
    // The date of the last successful flush.
    static constexpr const char* kDateKey = "Graniteway Clean DNS Date";
    static constexpr int64_t kModuleIndex = -1;

    // Sends type 32 (empty dictionary, module index -1); receiver gets the answer.
    static void flush(std::shared_ptr<DeleteFilesProgressProtocol> receiver);
    // Applies the helper's answer: success stores now under kDateKey; a failure stores
    // nothing. Returns the screen's message, "Clean Successfully" or "Clean Error".
    static std::string applyResult(bool ok, platform::UserDefaults& defaults,
                                   std::chrono::system_clock::time_point now);
    // What the maintenance root screen is told: "Refresh DNS is complete!" or
    // "Refresh DNS is Failed!".
    static std::string report(bool ok);
    // "Last Clear Data" and the stored date as "yyyy-MM-dd HH:mm:ss" (local time), or
    // "No cleanup history".
    static std::string informationText(const platform::UserDefaults& defaults);
    // The stored date of the last successful flush, if any.
    static std::optional<std::chrono::system_clock::time_point> lastFlush(
        const platform::UserDefaults& defaults);
    // A date as the record shows it: "yyyy-MM-dd HH:mm:ss" in local time.
    static std::string dateText(std::chrono::system_clock::time_point date);
    // The resolver the helper named in its answer ("systemd-resolved", "nscd", ...); empty
    // when it found none.
    static std::string resolverOf(const platform::PlistValue::Dict& folders);
};

class KeepAwake {
  public:
    // The duration menu: title -> seconds ("Permanently" is the largest signed 64-bit value
    // minus one).
    static const std::vector<std::pair<std::string, int64_t>>& durations();
    // The seconds of a title; 60 for a title not in the table.
    static int64_t secondsForTitle(const std::string& title);
    // The keep-awake tool's arguments for the layout: caffeinate -d -i -m -t S (macOS) or
    // systemd-inhibit --what=idle:sleep ... sleep S (linux).
    static std::vector<std::string> arguments(const platform::Layout& layout, int64_t seconds);

    // The one keep-awake of the user, whichever program (window or command line) started it.
    // Its record in the user's runtime folder names the tool's process and the program that
    // waits on it; a record whose tool no longer runs names nothing.
    struct Running {
        int toolProcess = -1;
        int ownerProcess = -1;
        int64_t seconds = 0;
    };
    static std::string recordPath(const platform::Layout& layout);
    static std::optional<Running> running(const platform::Layout& layout);
    // Ends the keep-awake the record names (its owner sees its tool end). The stopped one, or
    // nullopt when none runs or it cannot be signalled.
    static std::optional<Running> stopRunning(const platform::Layout& layout);

    KeepAwake() = default;
    ~KeepAwake();  // stops a running tool
    // Starts the tool with the duration field's text (decimal seconds). Fails with "Please
    // choose no sleep timer!" for an empty field, or why it did not start (another keep-awake
    // runs: Busy; the field is not a number; the tool is missing: NotFound).
    // onEnd runs on the main queue when the tool ends (elapsed, stopped or failed).
    platform::Error start(const std::string& duration, const platform::Layout& layout,
                          std::function<void(int exitCode)> onEnd);
    void stop();
    bool isRunning() const;
    int processIdentifier() const;
    // Why the tool ended with exitCode: none when its time was up or it was stopped, else the
    // tool's own message (or its exit status when it said nothing).
    platform::Error failure(int exitCode) const;

  private:
    std::unique_ptr<platform::Process> process_;
    std::string tool_;
    bool interruptStops_ = false;
    bool stopRequested_ = false;
};

}  // namespace clarimond
