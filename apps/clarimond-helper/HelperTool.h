// The privileged helper's service: answers the operations of HelperProtocol for the one user
// it serves, on a listening socket, until it is asked to quit or has been idle for a while.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "Confined.h"
#include "platform/formats/Plist.h"
#include "platform/fs/Shred.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/ServiceManager.h"

namespace clarimond::helper {

struct ServeOptions {
    std::string socket;
    uid_t servedUid = 0;
    std::string label;
    platform::HelperInstallPlan installed;    // what "uninstall" removes
    std::chrono::seconds idleExit{60};        // end after this long without a client
    std::chrono::seconds connectionIdle{30};  // drop a client silent for this long
    int maxConnections = 8;                   // clients served at once; more are turned away
    // The programs that may be clients (their /proc/PID/exe), recorded at install time.
    std::vector<std::string> clients;
    std::string login;  // the served user's login, for a private root (tests)
    // Where a removal (type 1) may reach: the served user's home folder, and the catalog's
    // system locations and the uninstaller's system folders. Filled when serving starts.
    Reach removal;
    // Where a shred (type 2) may reach: the served user's home folder alone.
    Reach shredding;
    // What a shred (type 2) writes over each file, pass by pass (--shred-passes).
    std::vector<platform::ShredFill> shredPasses = platform::defaultShredPasses();
};

class HelperTool {
  public:
    explicit HelperTool(ServeOptions options) : options_(std::move(options)) {}
    // Serves until quit; returns the process exit code.
    int run();

  private:
    void serve(std::unique_ptr<platform::XPCPeer> peer);
    bool isKnownClient(pid_t pid, std::string& why) const;
    void findRemovalRoots();
    void handle(platform::XPCPeer& peer, int64_t id, const platform::PlistValue& message,
                std::vector<platform::UniqueFd>& descriptors);

    ServeOptions options_;
    std::atomic<int> clients_{0};
    std::atomic<bool> quit_{false};
    std::atomic<int> exitCode_{0};
    std::atomic<int64_t> lastActivity_{0};
};

}  // namespace clarimond::helper
