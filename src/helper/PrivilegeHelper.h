// Installs the privileged helper when it is missing or stale, and owns the one connection
// and remote proxy to it. One instance per process; its entry points run on the main queue.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "helper/HelperProtocol.h"
#include "helper/PrivilegeInstallResult.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Authorizer.h"

namespace clarimond {

class PrivilegeHelper : public std::enable_shared_from_this<PrivilegeHelper> {
  public:
    // A helper executable larger than this counts as not current.
    static constexpr int64_t kMaxHelperToolSize = 8388608;
    // The running version recorded when the bundle has no CFBundleVersion.
    static constexpr const char* kDefaultVersion = "1.0.0";

    static PrivilegeHelper& shared();

    // The proxy, installing the helper first when it is not current. On failure the proxy is
    // null and the message says why (an install message, or "HelperTool as? HelperProtocol"
    // when the helper cannot be reached).
    std::pair<std::shared_ptr<HelperProtocol>, std::string> helperProxy(const std::string& label,
                                                                        const std::string& domain);
    // Installs (or re-installs) the helper; returns the PrivilegeInstallResult message, empty
    // on success. Always forgets the current connection and proxy.
    std::string installHelper(const std::string& domain, const std::string& label);
    PrivilegeInstallResult install(const std::string& domain, const std::string& label);
    // Whether the installed helper may be used as it is (see the five tests in the .cpp).
    bool isHelperCurrent(const std::string& label);
    // The connection to the helper for label, created once; null when it cannot be reached.
    std::shared_ptr<platform::XPCConnection> connection(const std::string& label);

    // Removes the installed helper through the authorizer; returns the message, empty on
    // success. Forgets the connection and the recorded install version.
    std::string uninstallHelper(const std::string& label);

    // Who grants the install: by default Authorizer::forLayout(Layout::current()).
    void setAuthorizer(std::shared_ptr<platform::Authorizer> authorizer);
    std::shared_ptr<platform::Authorizer> authorizer();
    // Forgets the connection, the proxy and a chosen authorizer (a new session).
    void reset();

    std::shared_ptr<platform::XPCConnection> helpConnect() const;
    std::shared_ptr<HelperProtocol> helpTool() const;

  private:
    PrivilegeHelper() = default;
    void forget();
    static void dropIfCurrent(const std::weak_ptr<PrivilegeHelper>& helper,
                              const std::weak_ptr<platform::XPCConnection>& connection);

    mutable std::mutex mutex_;
    std::shared_ptr<platform::XPCConnection> helpConnect_;
    std::shared_ptr<HelperProtocol> helpTool_;
    std::shared_ptr<platform::Authorizer> authorizer_;
};

}  // namespace clarimond
