#include "support/HelperSession.h"

#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/formats/Plist.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"

namespace clarimond::test {

std::string builtHelperPath() {
    return CLARIMOND_BINARY_DIR "/apps/clarimond-helper/clarimond-helper";
}

HelperSession::HelperSession(const std::string& version, bool reInstallHelper)
    : authorizer(std::make_shared<platform::ScriptedAuthorizer>()) {
    platform::Layout::setCurrent(platform::Layout::macOS(dir.path(), "alice"));
    useBundle(version, reInstallHelper);
    platform::ServiceManager::setHelperSource(builtHelperPath());
    XPCUtil::shared().reset();
    PrivilegeHelper::shared().reset();
    PrivilegeHelper::shared().setAuthorizer(authorizer);
}

HelperSession::~HelperSession() {
    XPCUtil::shared().reset();
    PrivilegeHelper::shared().reset();
    platform::stopHelpersStartedOnDemand();
    platform::MainQueue::shared().drain();
    platform::Bundle::setMain(CLARIMOND_SOURCE_DIR "/resources");
}

void HelperSession::useBundle(const std::string& version, bool reInstallHelper) {
    std::string folder = dir / ("bundle" + std::to_string(++bundles_));
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", "com.clarimond.Clarimond");
    info.set("File Name", "Clarimond");
    if (!version.empty()) info.set("CFBundleVersion", version);
    info.set("ReInstallHelper", reInstallHelper);
    makeDir(folder);
    info.writeFile(folder + "/Info.plist");
    platform::Bundle::setMain(folder);
}

std::string HelperSession::label() const { return XPCUtil::helperLabel("Clarimond"); }

platform::HelperFiles HelperSession::files() const {
    return platform::ServiceManager::files(platform::Layout::current(), label());
}

}  // namespace clarimond::test
