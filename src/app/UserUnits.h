// Units of the logged-in user's own systemd (both opt-in): one that runs the Trash watcher,
// and a timer that runs a junk clean of the features the user chose. They live in
// ~/.config/systemd/user; under the real root they are also enabled (or disabled) with
// systemctl --user. The scheduled clean never uses the privileged helper, and what it removed
// goes to the journal (its output is the service's).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond::app {

inline constexpr const char* kWatchUnit = "clarimond-watch.service";
inline constexpr const char* kCleanUnit = "clarimond-clean.service";
inline constexpr const char* kCleanTimer = "clarimond-clean.timer";

// The folder of the user's units; empty on the macOS layout, which has none.
std::string userUnitFolder();

// The units' text. program is the clarimond to run (an absolute path); features are short
// names of junk features ("system-junk").
std::string watchServiceText(const std::string& program);
std::string cleanServiceText(const std::string& program, const std::vector<std::string>& features);
// period: "daily", "weekly" or "monthly".
std::string cleanTimerText(const std::string& period);

struct UserUnitChange {
    platform::Error error;             // nothing was changed when set
    std::vector<std::string> written;  // unit files written
    std::vector<std::string> removed;  // unit files removed
    // Empty when systemd --user took the change; else why it did not (the files stay
    // written or removed either way, and take effect at the next login).
    std::string activation;
};

UserUnitChange enableWatch(const std::string& program);
UserUnitChange disableWatch();
UserUnitChange scheduleClean(const std::string& program, const std::string& period,
                             const std::vector<std::string>& features);
UserUnitChange unscheduleClean();

struct UserUnitState {
    bool watch = false;
    std::optional<std::string> period;  // the scheduled clean's, when one is set
    std::vector<std::string> features;
};
UserUnitState userUnitState();

}  // namespace clarimond::app
