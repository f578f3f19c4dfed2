// clarimond helper status|install|uninstall: the privileged helper that removes what the user
// may not remove himself.
#include <iostream>

#include "Cli.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/FileSystem.h"
#include "platform/Layout.h"
#include "platform/ServiceManager.h"
#include "platform/UserDefaults.h"
#include "platform/XPCConnection.h"

namespace clarimond::cli {

namespace {

using platform::ServiceManager;

// Asks the installed helper for its version (starting it on demand where nothing else does).
std::string runningHelperVersion(const std::string& label) {
    auto& helper = PrivilegeHelper::shared();
    auto connection = helper.connection(label);
    if (!connection) return {};
    HelperProxy proxy(connection);
    std::string version;
    bool answered = false;
    proxy.getVersionWithReply([&](const std::string& v) {
        platform::MainQueue::shared().async([&, v] {
            version = v;
            answered = true;
        });
    });
    platform::MainQueue::shared().runUntil([&] { return answered; }, std::chrono::seconds(5));
    helper.reset();
    platform::stopHelpersStartedOnDemand();
    return version;
}

int runStatus(bool json) {
    const std::string label = XPCUtil::shared().label();
    const auto& layout = platform::Layout::current();
    auto files = ServiceManager::files(layout, label);
    bool installed =
        platform::fileExists(files.tool) && platform::fileExists(files.serviceDescription);
    bool current = installed && PrivilegeHelper::shared().isHelperCurrent(label);
    auto recorded = platform::UserDefaults::standard().string(label + "-Install");
    std::string appVersion = platform::Bundle::main().bundleVersion();
    if (appVersion.empty()) appVersion = PrivilegeHelper::kDefaultVersion;
    std::string helperVersion = installed ? runningHelperVersion(label) : "";
    if (json) {
        nlohmann::json j = {
            {"label", label},
            {"installed", installed},
            {"current", current},
            {"tool", files.tool},
            {"serviceDescription", files.serviceDescription},
            {"socket", files.socket},
            {"applicationVersion", appVersion},
            {"installedForVersion", recorded ? nlohmann::json(*recorded) : nlohmann::json()},
            {"helperVersion",
             helperVersion.empty() ? nlohmann::json() : nlohmann::json(helperVersion)}};
        if (!files.socketUnit.empty()) j["socketUnit"] = files.socketUnit;
        std::cout << j.dump(2) << "\n";
        return kExitOk;
    }
    std::cout << "Label:     " << label << "\n";
    if (!installed) {
        std::cout << "Installed: no (`clarimond helper install` installs it; cleaning installs it "
                     "when needed)\n";
        return kExitOk;
    }
    const platform::PlistValue* keep =
        platform::Bundle::main().infoDictionary().get("ReInstallHelper");
    std::string why =
        keep && keep->asBool().value_or(false)
            ? "stale (re-installed at the next privileged clean)"
            : "stale (this build re-installs it at the first privileged clean of each run)";
    std::cout << "Installed: yes, " << (current ? "current" : why) << "\n"
              << "Tool:      " << files.tool << "\n"
              << "Service:   " << files.serviceDescription << "\n";
    if (!files.socketUnit.empty())
        std::cout << "Socket:    " << files.socketUnit << " (" << files.socket << ")\n";
    else
        std::cout << "Socket:    " << files.socket << "\n";
    std::cout << "Version:   " << (helperVersion.empty() ? "not answering" : helperVersion)
              << " (installed for application version " << recorded.value_or("unknown")
              << ", running " << appVersion << ")\n";
    return kExitOk;
}

int runInstall() {
    const std::string label = XPCUtil::shared().label();
    std::cout << "Installing " << label << "; you may be asked for an administrator password.\n";
    std::string message =
        PrivilegeHelper::shared().installHelper(ServiceManager::kSystemDomain, label);
    if (!message.empty()) {
        std::cerr << "clarimond: " << message << "\n";
        return kExitFailure;
    }
    auto files = ServiceManager::files(platform::Layout::current(), label);
    std::cout << "Installed " << files.tool << "\n"
              << "Service:   " << files.serviceDescription << "\n";
    if (!files.socketUnit.empty()) std::cout << "Socket:    " << files.socketUnit << "\n";
    return kExitOk;
}

int runUninstall() {
    const std::string label = XPCUtil::shared().label();
    auto files = ServiceManager::files(platform::Layout::current(), label);
    if (!platform::fileExists(files.tool) && !platform::fileExists(files.serviceDescription)) {
        std::cout << "The helper " << label << " is not installed.\n";
        return kExitOk;
    }
    std::string message = PrivilegeHelper::shared().uninstallHelper(label);
    if (!message.empty()) {
        std::cerr << "clarimond: " << message << "\n";
        return kExitFailure;
    }
    std::cout << "Removed the helper " << label << ".\n";
    return kExitOk;
}

}  // namespace

void registerHelper(CLI::App& app, const Runner& run) {
    auto* helper =
        app.add_subcommand("helper", "The privileged helper: status, install, uninstall");
    helper->require_subcommand(1);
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
