/*
 * Starts the built helper as its own serving process for tests, and sets up an in-process session
 * in which the app's helper client installs and uses that same binary. ServedHelper launches the
 * helper on a socket under a temporary root and stops it when destroyed. HelperSession makes a
 * macOS layout under its own temporary folder current, writes a main bundle there, points the
 * service manager at the built helper, and resets the shared XPC and privilege singletons both
 * when it starts and when it ends. useBundle can be called again during a test to switch to a
 * bundle with another version.
 */
#include "support/HelperSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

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

ServedHelper::ServedHelper(const TempDir& root, std::vector<std::string> extra,
                           const std::string& client)
    : socket(root / "h.socket") {
    // The helper serves for the current user's id, and the client defaults to the test program
    // itself; extra options go after these fixed ones.
    std::vector<std::string> args = {"--serve",
                                     "--socket",
                                     socket,
                                     "--uid",
                                     std::to_string(::getuid()),
                                     "--layout",
                                     "macos",
                                     "--root",
                                     root.path(),
                                     "--login",
                                     "alice",
                                     "--client",
                                     client.empty() ? platform::currentExecutablePath() : client,
                                     "--idle-exit",
                                     "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<platform::Process>(builtHelperPath(), args);
    EXPECT_TRUE(process->launch());
    // The socket's file shows up just before the helper listens on it; a loaded machine may
    // take seconds to start the process.
    for (int i = 0; i < 2000 && !exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(exists(socket)) << "the helper did not listen on " << socket;
}

ServedHelper::~ServedHelper() {
    // Waiting after terminate keeps the helper process from outliving this object.
    process->terminate();
    process->waitUntilExit();
}

int64_t ServedHelper::residentKB() const {
    // Reads the VmRSS line of /proc/<pid>/status: substr(6) drops the "VmRSS:" tag and stoll skips
    // the spaces and stops at " kB", so "VmRSS:   5120 kB" gives 5120; -1 when no such line is
    // read.
    std::ifstream in("/proc/" + std::to_string(process->processIdentifier()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

HelperSession::HelperSession(const std::string& version, bool reInstallHelper)
    : authorizer(std::make_shared<platform::ScriptedAuthorizer>()) {
    // The layout must be current before useBundle writes the bundle, and reset comes before
    // setAuthorizer so the scripted authorizer goes onto the fresh instance.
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
    // Helpers started on demand are stopped and pending main-queue work is run before the main
    // bundle points back at the source resources.
    platform::stopHelpersStartedOnDemand();
    platform::MainQueue::shared().drain();
    platform::Bundle::setMain(CLARIMOND_SOURCE_DIR "/resources");
}

void HelperSession::useBundle(const std::string& version, bool reInstallHelper) {
    // Each call gets a new folder (bundle1, bundle2, ...), so files of an earlier bundle are left
    // untouched.
    std::string folder = dir / ("bundle" + std::to_string(++bundles_));
    platform::PlistValue info = platform::PlistValue::dict();
    info.set("CFBundleIdentifier", "com.clarimond.Clarimond");
    info.set("File Name", "Clarimond");
    // An empty version leaves CFBundleVersion out of Info.plist entirely.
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
