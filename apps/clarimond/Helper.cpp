// clarimond helper status|install|uninstall: the privileged helper that removes what the user
// may not remove himself.
#include <iostream>

#include "Cli.h"
#include "helper/HelperStatus.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"
#include "platform/system/UserDefaults.h"

namespace clarimond::cli {

namespace {

using platform::ServiceManager;

// Prints the helper's state from helperStatus(). In JSON, a missing installedForVersion and an
// empty helperVersion become null, and socketUnit appears only when non-empty.
int runStatus(bool json) {
    const HelperStatus st = helperStatus();
    const auto& files = st.files;
    const std::string& label = st.label;
    if (json) {
        nlohmann::json j = {
            {"label", label},
            {"installed", st.installed},
            {"current", st.current},
            {"tool", files.tool},
            {"serviceDescription", files.serviceDescription},
            {"socket", files.socket},
            {"applicationVersion", st.applicationVersion},
            {"installedForVersion",
             st.installedForVersion ? nlohmann::json(*st.installedForVersion) : nlohmann::json()},
            {"helperVersion",
             st.helperVersion.empty() ? nlohmann::json() : nlohmann::json(st.helperVersion)}};
        if (!files.socketUnit.empty()) j["socketUnit"] = files.socketUnit;
        std::cout << jsonText(j) << "\n";
        return kExitOk;
    }
    std::cout << "Label:     " << label << "\n";
    // When the helper is not installed, nothing but the label and that fact is printed.
    if (!st.installed) {
        std::cout << "Installed: no (`clarimond helper install` installs it; cleaning installs it "
                     "when needed)\n";
        return kExitOk;
    }
    // The stale message depends on whether this build re-installs the helper at the first
    // privileged clean of each run.
    std::string why =
        !st.reinstallsEachRun
            ? "stale (re-installed at the next privileged clean)"
            : "stale (this build re-installs it at the first privileged clean of each run)";
    std::cout << "Installed: yes, " << (st.current ? "current" : why) << "\n"
              << "Tool:      " << escapeForTerminal(files.tool) << "\n"
              << "Service:   " << escapeForTerminal(files.serviceDescription) << "\n";
    if (!files.socketUnit.empty())
        std::cout << "Socket:    " << escapeForTerminal(files.socketUnit) << " ("
                  << escapeForTerminal(files.socket) << ")\n";
    else
        std::cout << "Socket:    " << escapeForTerminal(files.socket) << "\n";
    // An empty helperVersion is shown as "not answering".
    std::cout << "Version:   " << (st.helperVersion.empty() ? "not answering" : st.helperVersion)
              << " (installed for application version "
              << st.installedForVersion.value_or("unknown") << ", running " << st.applicationVersion
              << ")\n";
    return kExitOk;
}

// Checks that authorization is possible before announcing the install. installHelper returns an
// empty string on success and a message otherwise, which readable() turns into the error shown.
int runInstall() {
    const std::string label = XPCUtil::shared().label();
    if (std::string why = PrivilegeHelper::shared().authorizer()->unavailableReason();
        !why.empty()) {
        fail(why);
        return kExitFailure;
    }
    std::cout << "Installing " << label << "; you may be asked for an administrator password.\n";
    std::string message =
        PrivilegeHelper::shared().installHelper(ServiceManager::kSystemDomain, label);
    if (!message.empty()) {
        fail(readable(message));
        return kExitFailure;
    }
    // The installed paths are derived again from the current layout and label to report where the
    // files went.
    auto files = ServiceManager::files(platform::Layout::current(), label);
    std::cout << "Installed " << escapeForTerminal(files.tool) << "\n"
              << "Service:   " << escapeForTerminal(files.serviceDescription) << "\n";
    if (!files.socketUnit.empty())
        std::cout << "Socket:    " << escapeForTerminal(files.socketUnit) << "\n";
    return kExitOk;
}

// If neither the tool nor the service description exists, it reports that and succeeds without
// asking for authorization. If either file exists, the uninstall goes ahead.
int runUninstall() {
    const std::string label = XPCUtil::shared().label();
    auto files = ServiceManager::files(platform::Layout::current(), label);
    if (!platform::fileExists(files.tool) && !platform::fileExists(files.serviceDescription)) {
        std::cout << "The helper " << label << " is not installed.\n";
        return kExitOk;
    }
    if (std::string why = PrivilegeHelper::shared().authorizer()->unavailableReason();
        !why.empty()) {
        fail(why);
        return kExitFailure;
    }
    std::string message = PrivilegeHelper::shared().uninstallHelper(label);
    if (!message.empty()) {
        fail(readable(message));
        return kExitFailure;
    }
    std::cout << "Removed the helper " << label << ".\n";
    return kExitOk;
}

}  // namespace

// `helper` needs exactly one of status, install or uninstall. Running it alone is reported by
// commandLineProblem's needs-a-command check.
void registerHelper(CLI::App& app, const Runner& run) {
    auto* helper =
        app.add_subcommand("helper", "The privileged helper: status, install, uninstall");
    helper->require_subcommand(1);
    // Held in a shared_ptr because the status callback reads it after this function has returned.
    auto json = std::make_shared<bool>(false);
    auto* status =
        helper->add_subcommand("status", "Installed or not, current or stale, label and version");
    status->add_flag("--json", *json, "Print one JSON document");
    status->callback([json, run] { run([json] { return runStatus(*json); }); });
    helper->add_subcommand("install", "Install (or re-install) the helper")->callback([run] {
        run([] { return runInstall(); });
    });
    helper->add_subcommand("uninstall", "Remove the helper and its service")->callback([run] {
        run([] { return runUninstall(); });
    });
}

CLARIMOND_COMMAND(30, "helper", registerHelper);

}  // namespace clarimond::cli
