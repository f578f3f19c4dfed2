// The privileged helper's service: answers the operations of HelperProtocol for the one user
// it serves, on a listening socket, until it is asked to quit or has been idle for a while.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/Plist.h"
#include "platform/ServiceManager.h"
#include "platform/XPCConnection.h"

namespace clarimond::helper {

struct ServeOptions {
    std::string socket;
    uid_t servedUid = 0;
    std::string label;
    platform::HelperInstallPlan installed;  // what "uninstall" removes
    std::chrono::seconds idleExit{60};      // end after this long without a client
};

class HelperTool {
  public:
    explicit HelperTool(ServeOptions options) : options_(std::move(options)) {}
    // Serves until quit; returns the process exit code.
    int run();

  private:
    void serve(std::unique_ptr<platform::XPCPeer> peer);
    void handle(platform::XPCPeer& peer, int64_t id, const platform::PlistValue& message);

    ServeOptions options_;
    std::atomic<int> clients_{0};
    std::atomic<bool> quit_{false};
    std::atomic<int> exitCode_{0};
    std::atomic<int64_t> lastActivity_{0};
};

}  // namespace clarimond::helper
