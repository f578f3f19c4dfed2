// The operations the privileged helper exports, the operation types it understands, and the
// remote proxy that calls them over an XPCConnection.
//
// Wire form of a request (the message of an XPCConnection envelope):
//   {"op": "operationWithFolders", "folders": {path: [ints]}, "type": t, "moduleIndex": m}
//   {"op": "getVersionWithReply"} -> reply {"version": text}
//   {"op": "connectWithEndpointReply"} -> reply {"endpoint": socket path}
//   {"op": "uninstall"}, {"op": "exitWithCode", "code": c} -> no reply
// A request may also carry "items" (an array of the operation's entries) and open files passed
// with the frame (SCM_RIGHTS), which the entries name by their index.
// A removal's entry may end with a dictionary of what the scan saw of the item
// {"device", "inode", "type", "size", "mtimeNs"}; the helper then removes the item only while
// it is still that one.
// operationWithFolders replies with {"progress": [path, size, moduleIndex]} per item and one
// {"result": [bool, {path: [ints..., status]}, moduleIndex]}.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/Plist.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/ipc/XPCConnection.h"

namespace clarimond {

// Operation types of operationWithFolders.
enum HelperOperationType : int64_t {
    kHelperRemoveFiles = 1,
    kHelperShredFiles = 2,
    kHelperRemoveMaintenanceItems = 4,
    kHelperWifiSweep = 16,
    kHelperFlushDNS = 32,
    // Removes Flatpak applications of the system installation: application id -> [].
    kHelperUninstallFlatpak = 64,
    kHelperMountNTFS = 128,
    kHelperCopyToNTFS = 129,
    kHelperNTFSWrite = 130,
    kHelperQuit = 140,
};

// What a request may carry beside its folders dictionary: the operation's entries and the
// open files they name by index (the client opened them, with its own rights).
struct HelperAttachment {
    platform::PlistValue items = platform::PlistValue::array();
    std::vector<platform::UniqueFd> descriptors;
};

namespace helperop {
constexpr const char* kConnectWithEndpoint = "connectWithEndpointReply";
constexpr const char* kGetVersion = "getVersionWithReply";
constexpr const char* kUninstall = "uninstall";
constexpr const char* kExitWithCode = "exitWithCode";
constexpr const char* kOperationWithFolders = "operationWithFolders";
}  // namespace helperop

// The dictionary a removal's entry ends with (see above), and the identity read back from an
// entry (nullopt when the entry carries none or a malformed one).
platform::PlistValue entryIdentityValue(const platform::ItemIdentity& identity);
std::optional<platform::ItemIdentity> entryIdentity(const platform::PlistValue& entry);

class HelperProtocol {
  public:
    using Reply = std::function<void(const platform::PlistValue& reply)>;
    virtual ~HelperProtocol() = default;

    virtual void connectWithEndpointReply(
        std::function<void(const std::string& endpoint)> reply) = 0;
    virtual void getVersionWithReply(std::function<void(const std::string& version)> reply) = 0;
    virtual void uninstall() = 0;
    virtual void exitWithCode(int64_t code) = 0;
    // reply receives every reply dictionary; when the connection is lost before the last one,
    // it receives {"error": text} once.
    virtual void operationWithFolders(
        const platform::PlistValue::Dict& folders, Reply reply, int64_t type, int64_t moduleIndex,
        std::shared_ptr<const HelperAttachment> attachment = nullptr) = 0;
    // False once the connection behind the proxy has ended.
    virtual bool isValid() const = 0;
};

// HelperProtocol over a connection.
class HelperProxy : public HelperProtocol {
  public:
    explicit HelperProxy(std::shared_ptr<platform::XPCConnection> connection)
        : connection_(std::move(connection)) {}

    void connectWithEndpointReply(std::function<void(const std::string& endpoint)> reply) override;
    void getVersionWithReply(std::function<void(const std::string& version)> reply) override;
    void uninstall() override;
    void exitWithCode(int64_t code) override;
    void operationWithFolders(
        const platform::PlistValue::Dict& folders, Reply reply, int64_t type, int64_t moduleIndex,
        std::shared_ptr<const HelperAttachment> attachment = nullptr) override;
    bool isValid() const override { return connection_ && connection_->isValid(); }

  private:
    std::shared_ptr<platform::XPCConnection> connection_;
};

}  // namespace clarimond
