/*
 * Builds a HelperStatus from the helper's files on disk, PrivilegeHelper's currency test, the
 * recorded install version and the bundle's info, and can also ask the running helper for its
 * version. That query waits on the main queue for the reply or five seconds, then drops the shared
 * connection, proxy and authorizer and stops helpers started on demand.
 */
#include "helper/HelperStatus.h"

#include "helper/HelperProtocol.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

namespace {

// Asks the installed helper for its version (starting it on demand where nothing else does).
std::string runningHelperVersion(const std::string& label) {
    auto& helper = PrivilegeHelper::shared();
    auto connection = helper.connection(label);
    if (!connection) return {};
    HelperProxy proxy(connection);
    auto version = std::make_shared<std::string>();
    // The reply callback posts its write to the main queue, so version and answered are set on the
    // thread spinning runUntil. With no answer, version stays empty.
    auto answered = std::make_shared<bool>(false);
    proxy.getVersionWithReply([version, answered](const std::string& v) {
        platform::MainQueue::shared().async([version, answered, v] {
            *version = v;
            *answered = true;
        });
    });
    platform::MainQueue::shared().runUntil([&] { return *answered; }, std::chrono::seconds(5));
    helper.reset();
    platform::stopHelpersStartedOnDemand();
    return *version;
}

}  // namespace

HelperStatus helperStatus(bool askRunningHelper) {
    HelperStatus s;
    s.label = XPCUtil::shared().label();
    s.files = platform::ServiceManager::files(platform::Layout::current(), s.label);
    s.installed =
        platform::fileExists(s.files.tool) && platform::fileExists(s.files.serviceDescription);
    s.current = s.installed && PrivilegeHelper::shared().isHelperCurrent(s.label);
    s.installedForVersion = platform::UserDefaults::standard().string(s.label + "-Install");
    s.applicationVersion = platform::Bundle::main().bundleVersion();
    if (s.applicationVersion.empty()) s.applicationVersion = PrivilegeHelper::kDefaultVersion;
    const platform::PlistValue* keep =
        platform::Bundle::main().infoDictionary().get("ReInstallHelper");
    // A missing or non-boolean ReInstallHelper counts as false, which makes reinstallsEachRun
    // true.
    s.reinstallsEachRun = !(keep && keep->asBool().value_or(false));
    if (s.installed && askRunningHelper) s.helperVersion = runningHelperVersion(s.label);
    return s;
}

}  // namespace clarimond
