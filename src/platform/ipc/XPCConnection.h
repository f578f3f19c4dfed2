// A connection to the privileged helper over a Unix-domain socket. Every message is a
// dictionary sent as a binary plist behind a 4-byte big-endian length. A request travels as
// {"id": n, "message": {...}}; the peer answers with any number of {"id": n, "reply": {...}}
// envelopes, the last one carrying "last": true. A peer that refuses the client sends
// {"error": text} and closes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Descriptor.h"
#include "platform/formats/Plist.h"

namespace clarimond::platform {

// Frames larger than this are refused on both sides; a sender splits larger work.
constexpr uint32_t kMaxXPCMessageBytes = 16u << 20;
// Frames whose containers nest deeper than this are refused before they are parsed (a real
// request is 4 deep).
constexpr int kMaxXPCNesting = 32;

// True when body is a binary property list whose containers nest at most maxDepth deep,
// checked without recursion and without parsing the values.
bool isShallowBinaryPlist(const uint8_t* body, size_t size, int maxDepth);

// Open files a frame may carry beside its bytes (SCM_RIGHTS): the kernel's limit for one
// message, so a frame's descriptors always travel together.
constexpr size_t kMaxXPCDescriptors = 250;

// Writes one frame, with descriptors attached (at most kMaxXPCDescriptors; the peer gets its
// own copies); false when the peer has gone or there are too many.
bool writeXPCMessage(int fd, const PlistValue& message, const std::vector<int>& descriptors = {});
// Reads one frame. nullopt at the end of the stream or on a malformed, oversized or too deeply
// nested frame. The body is read in pieces, so memory grows only with the bytes received.
// Descriptors that arrive with the frame go to descriptors in order; without it (or when the
// frame is refused) they are closed.
std::optional<PlistValue> readXPCMessage(int fd, std::vector<UniqueFd>* descriptors = nullptr);

// Longest socket path a sockaddr_un holds.
size_t maxSocketPathLength();

class XPCConnection : public std::enable_shared_from_this<XPCConnection> {
  public:
    using ReplyHandler = std::function<void(const PlistValue& reply)>;
    using ErrorHandler = std::function<void(const std::string& message)>;

    // onDemand: the helper's command line, started when nothing listens on the socket (as a
    // service manager would start it); empty when a service manager owns the socket.
    static std::shared_ptr<XPCConnection> create(std::string socketPath,
                                                 std::vector<std::string> onDemand = {});
    ~XPCConnection();
    XPCConnection(const XPCConnection&) = delete;
    XPCConnection& operator=(const XPCConnection&) = delete;

    // Called once, on the connection's thread, when the connection ends for any reason.
    void setInvalidationHandler(std::function<void()> handler);
    // Connects, starting the helper on demand, and starts reading. False when the socket
    // cannot be reached within timeout; the connection is then invalid.
    bool resume(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends one request. Replies reach onReply on the connection's thread until the last one;
    // if the connection ends first (or is already invalid), onError runs once instead.
    // descriptors travel with the request (see writeXPCMessage); they stay the caller's.
    void send(const PlistValue& message, ReplyHandler onReply, ErrorHandler onError,
              const std::vector<int>& descriptors = {});
    // Ends the connection; outstanding requests get their onError.
    void invalidate();
    bool isValid() const { return valid_.load(); }
    const std::string& socketPath() const { return socketPath_; }

  private:
    struct Pending {
        ReplyHandler onReply;
        ErrorHandler onError;
    };
    XPCConnection(std::string socketPath, std::vector<std::string> onDemand);
    void readLoop();
    void finish(const std::string& reason);

    std::string socketPath_;
    std::vector<std::string> onDemand_;
    std::string endReason_;  // guarded by mutex_
    int fd_ = -1;
    std::atomic<bool> valid_{false};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::mutex writeMutex_;
    int64_t nextId_ = 1;
    std::map<int64_t, Pending> pending_;
    std::function<void()> onInvalidate_;
    std::thread reader_;
};

// Helper processes this process started on demand, still running (pids).
std::vector<pid_t> helpersStartedOnDemand();
// Ends them (SIGTERM, then SIGKILL after grace) and reaps them. For tests and shut-down.
void stopHelpersStartedOnDemand(std::chrono::milliseconds grace = std::chrono::seconds(2));

// One accepted client of the helper.
class XPCPeer {
  public:
    explicit XPCPeer(int fd);
    ~XPCPeer();
    XPCPeer(const XPCPeer&) = delete;
    XPCPeer& operator=(const XPCPeer&) = delete;

    // The client's credentials as the kernel reports them (SO_PEERCRED); nullopt if unknown.
    std::optional<uid_t> uid() const { return uid_; }
    pid_t pid() const { return pid_; }
    // The next message; nullopt when the client has gone, sent a malformed frame or sent
    // nothing for the idle time set by dropWhenIdle.
    // Descriptors the client attached to the message go to descriptors (closed without it).
    std::optional<PlistValue> receive(std::vector<UniqueFd>* descriptors = nullptr);
    // Ends receive() when the client sends nothing for this long.
    void dropWhenIdle(std::chrono::seconds idle);
    bool send(const PlistValue& message);
    // Sends {"error": reason}, then waits (briefly) for the client to let go, so the refusal
    // is read rather than lost to a reset connection.
    void refuse(const std::string& reason);

  private:
    int fd_;
    std::optional<uid_t> uid_;
    pid_t pid_ = 0;
    std::mutex writeMutex_;
};

// The helper's listening socket: one handed over by systemd socket activation (LISTEN_FDS),
// or one bound at a path.
class XPCListener {
  public:
    // Adopts the activation socket when there is one for this process; else binds path
    // (replacing a stale socket file; mode 0666, since every client is checked by its
    // credentials). Null with a message in error on failure.
    static std::unique_ptr<XPCListener> open(const std::string& path, std::string& error);
    ~XPCListener();
    XPCListener(const XPCListener&) = delete;
    XPCListener& operator=(const XPCListener&) = delete;

    // The next client, or null when none came within timeout (or on error).
    std::unique_ptr<XPCPeer> accept(std::chrono::milliseconds timeout);
    bool activated() const { return activated_; }

  private:
    XPCListener(int fd, std::string boundPath, bool activated)
        : fd_(fd), boundPath_(std::move(boundPath)), activated_(activated) {}
    int fd_;
    std::string boundPath_;  // removed again on close (if still ours); empty when activated
    uint64_t boundDevice_ = 0, boundInode_ = 0;  // the socket file this listener made
    bool activated_;
};

// The process's user id, and the user who ran pkexec (PKEXEC_UID) when running under it.
uid_t currentUserID();
std::optional<uid_t> pkexecCallerID();
// The user a helper installed now serves: the caller himself; run as root, the user login
// names (when it is not root and the system knows it), else the one who ran sudo (SUDO_UID)
// or pkexec (PKEXEC_UID), else root.
uid_t servedUserID(const std::string& login);
// The running executable's own path.
std::string currentExecutablePath();

}  // namespace clarimond::platform
