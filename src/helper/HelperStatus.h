// What a front end shows about the privileged helper: installed or not, current or stale, its
// files, the version it was installed for and the version it answers with.
#pragma once

#include <optional>
#include <string>

#include "platform/system/ServiceManager.h"

namespace clarimond {

struct HelperStatus {
    std::string label;
    bool installed = false;  // both the tool and its service description exist
    bool current = false;    // installed and kept by the currency test
    platform::HelperFiles files;
    std::optional<std::string> installedForVersion;  // the "<label>-Install" record
    std::string applicationVersion;
    std::string helperVersion;       // what the running helper answers; empty: no answer
    bool reinstallsEachRun = false;  // the bundle's ReInstallHelper is false
};

// Gathers the status. askRunningHelper: also ask the installed helper for its version
// (starting it on demand where the service manager does not); call on the thread that
// drives the main queue, since the answer arrives there.
HelperStatus helperStatus(bool askRunningHelper = true);

}  // namespace clarimond
