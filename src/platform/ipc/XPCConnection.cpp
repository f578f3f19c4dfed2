/*
 * Carries binary property lists over Unix stream sockets, optionally with file descriptors,
 * between a client (XPCConnection) and a server made of XPCListener and XPCPeer. Each frame is a
 * 4-byte big-endian length followed by the plist body. A received body is checked by
 * isShallowBinaryPlist for nesting depth and bounds before PlistValue parses it. The client
 * connects, starting a helper on demand when the socket does not answer, and wraps each request in
 * an envelope with a numeric id. A reader thread then matches replies to pending handlers until
 * the stream ends, when finish fails every outstanding request once. The listener takes a socket
 * handed over by systemd or binds the path itself, and the file also works out which user a
 * privileged helper serves.
 */
#include "platform/ipc/XPCConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Passed to posix_spawn, so a helper started on demand inherits this process's environment.
extern char** environ;

namespace clarimond::platform {

namespace {

// MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of SIGPIPE. A send of 0 bytes
// also counts as failure.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; descriptors that come along are kept in fds (in order). A message
// whose descriptors did not all fit (or exceed what this process may hold) fails the read.
bool readAll(int fd, uint8_t* data, size_t size, std::vector<UniqueFd>& fds) {
    // Sized for kMaxXPCDescriptors descriptors in one recvmsg.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxXPCDescriptors)];
    while (size > 0) {
        iovec iov{data, size};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC keeps received descriptors from leaking into helpers spawned later.
        ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // Example: a message carrying two descriptors has cmsg_len CMSG_LEN(8), which gives a
            // count of 2.
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // Owned by UniqueFd from here, so they are closed if the read fails later.
                fds.emplace_back(received);
            }
        }
        // MSG_CTRUNC means more descriptors came than the control buffer holds, and the whole read
        // fails.
        if (msg.msg_flags & MSG_CTRUNC) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL; this is the bound that maxSocketPathLength
    // reports.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Guards startedPids, which is read by the caller and updated by each reaper thread.
std::mutex& startedMutex() {
    static std::mutex m;
    return m;
}
// Pids of helpers this process started and has not yet reaped.
std::vector<pid_t>& startedPids() {
    static std::vector<pid_t> pids;
    return pids;
}

// Starts the helper detached from our standard streams; a thread reaps it when it ends.
bool startHelper(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdin and stdout go to /dev/null, and stderr is left as inherited.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so command[0] must be a path to the program.
    int rc = ::posix_spawn(&pid, command[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    {
        std::lock_guard lock(startedMutex());
        startedPids().push_back(pid);
    }
    // A detached thread per helper waits for its exit and removes its pid, so
    // helpersStartedOnDemand shrinks as helpers end.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(startedMutex());
        auto& v = startedPids();
        std::erase(v, pid);
    }).detach();
    return true;
}

}  // namespace

size_t maxSocketPathLength() { return sizeof(sockaddr_un::sun_path) - 1; }

// Example: a 300-byte body gets the header bytes 00 00 01 2C. An empty body, an oversized body or
// too many descriptors fails before anything is sent.
bool writeXPCMessage(int fd, const PlistValue& message, const std::vector<int>& descriptors) {
    std::vector<uint8_t> body = message.toBinary();
    if (body.empty() || body.size() > kMaxXPCMessageBytes) return false;
    if (descriptors.size() > kMaxXPCDescriptors) return false;
    uint32_t n = static_cast<uint32_t>(body.size());
    uint8_t header[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::vector<uint8_t> frame(header, header + 4);
    frame.insert(frame.end(), body.begin(), body.end());
    if (descriptors.empty()) return writeAll(fd, frame.data(), frame.size());
    // The descriptors ride on the frame's first bytes; the rest follows as plain bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxXPCDescriptors)];
    iovec iov{frame.data(), frame.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // Sized to the descriptors actually sent, not to the whole buffer.
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    // sendmsg may send only part of the frame; the rest follows without descriptors.
    return writeAll(fd, frame.data() + sent, frame.size() - static_cast<size_t>(sent));
}

namespace {

uint64_t bigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Checks, without decoding values, that containers reachable from the top object nest less deep
// than maxDepth, and that every offset and reference lies between the 8-byte header and the offset
// table. The 32-byte trailer gives the offset and reference widths, then the object count, the top
// object and the table's position, each as 8 big-endian bytes.
bool isShallowBinaryPlist(const uint8_t* body, size_t size, int maxDepth) {
    if (size < 8 + 32 || std::memcmp(body, "bplist00", 8) != 0) return false;
    const uint8_t* trailer = body + size - 32;
    size_t offsetSize = trailer[6], refSize = trailer[7];
    uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8),
             tableAt = bigEndian(trailer + 24, 8);
    // The count test keeps the whole offset table within the data, and dividing rather than
    // multiplying cannot overflow.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 ||
        top >= count || tableAt >= size || count > (size - tableAt) / offsetSize)
        return false;
    auto offsetOf = [&](uint64_t ref) -> std::optional<uint64_t> {
        if (ref >= count) return std::nullopt;
        uint64_t at = bigEndian(body + tableAt + ref * offsetSize, offsetSize);
        // An object must start after the "bplist00" header and before the offset table.
        if (at < 8 || at >= tableAt) return std::nullopt;
        return at;
    };
    // The children of a container object (array, set, dictionary); nullopt when malformed,
    // an empty list for a scalar.
    struct Node {
        uint64_t ref;
        int depth;
    };
    std::vector<Node> stack{{top, 1}};
    // Shared objects are visited once per reference; a bound on visits keeps a crafted graph
    // of shared references from taking forever.
    uint64_t visits = 0, maxVisits = 8 * count + 1024;
    while (!stack.empty()) {
        Node n = stack.back();
        stack.pop_back();
        if (++visits > maxVisits) return false;
        auto at = offsetOf(n.ref);
        if (!at) return false;
        uint8_t marker = body[*at];
        uint8_t kind = marker >> 4;
        // In the marker's high nibble, 0xA is an array, 0xC a set and 0xD a dictionary. Every
        // other kind is a leaf and is not descended into.
        if (kind != 0xA && kind != 0xC && kind != 0xD) continue;
        // Containers are counted from 1 at the top. With maxDepth 2, a top dictionary of scalars
        // passes, but an array inside it fails.
        if (n.depth >= maxDepth) return false;
        uint64_t items = marker & 0x0F;
        uint64_t pos = *at + 1;
        // A low nibble of 0xF means the count follows as an integer object whose marker 0x1N gives
        // a width of 2^N bytes.
        if (items == 0x0F) {
            if (pos >= tableAt || (body[pos] >> 4) != 0x1) return false;
            size_t width = size_t(1) << (body[pos] & 0x3);
            if (width > 8 || pos + 1 + width > tableAt) return false;
            items = bigEndian(body + pos + 1, width);
            pos += 1 + width;
        }
        // A dictionary lists its keys and then its values, so it holds two references per entry.
        uint64_t refs = kind == 0xD ? items * 2 : items;
        if (refs > count * 2 || pos + refs * refSize > tableAt) return false;
        for (uint64_t i = 0; i < refs; ++i)
            stack.push_back({bigEndian(body + pos + i * refSize, refSize), n.depth + 1});
    }
    return true;
}

std::optional<PlistValue> readXPCMessage(int fd, std::vector<UniqueFd>* descriptors) {
    std::vector<UniqueFd> fds;  // closed unless the frame is sound and the caller wants them
    uint8_t header[4];
    if (!readAll(fd, header, 4, fds)) return std::nullopt;
    uint32_t n = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                 (uint32_t(header[2]) << 8) | uint32_t(header[3]);
    // A zero or oversized length fails before any body memory is used.
    if (n == 0 || n > kMaxXPCMessageBytes) return std::nullopt;
    // In pieces: a length alone reserves nothing.
    constexpr size_t kPiece = 64 * 1024;
    std::vector<uint8_t> body;
    // Example: n of 150000 is read in pieces of 65536, 65536 and 18928 bytes.
    while (body.size() < n) {
        size_t piece = std::min<size_t>(kPiece, n - body.size());
        size_t at = body.size();
        body.resize(at + piece);
        if (!readAll(fd, body.data() + at, piece, fds)) return std::nullopt;
    }
    if (!isShallowBinaryPlist(body.data(), body.size(), kMaxXPCNesting)) return std::nullopt;
    auto value = PlistValue::parse(body);
    // Only a dictionary at the top is accepted as a message.
    if (!value || !value->isDict()) return std::nullopt;
    if (descriptors) *descriptors = std::move(fds);
    return value;
}

// ---- client ----

std::shared_ptr<XPCConnection> XPCConnection::create(std::string socketPath,
                                                     std::vector<std::string> onDemand) {
    return std::shared_ptr<XPCConnection>(
        new XPCConnection(std::move(socketPath), std::move(onDemand)));
}

XPCConnection::XPCConnection(std::string socketPath, std::vector<std::string> onDemand)
    : socketPath_(std::move(socketPath)), onDemand_(std::move(onDemand)) {}

// Shutting the socket down wakes a reader blocked in recvmsg, so join can return. When the last
// reference goes on the reader thread itself, joining would deadlock, so the thread is detached
// instead.
XPCConnection::~XPCConnection() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
    if (fd_ >= 0) ::close(fd_);
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onInvalidate_ = std::move(handler);
}

bool XPCConnection::resume(std::chrono::milliseconds timeout) {
    // Once connected or finished, it returns the recorded state without connecting again.
    if (fd_ >= 0 || finished_) return valid_;
    int fd = connectTo(socketPath_);
    // A helper is started only when the first attempt fails and an on-demand command is given; the
    // socket is then tried every 10 ms until the timeout.
    if (fd < 0 && !onDemand_.empty() && startHelper(onDemand_)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fd = connectTo(socketPath_);
        }
    }
    if (fd < 0) {
        // Records the reason and runs the invalidation handler, so later sends fail with this
        // reason.
        finish("cannot connect to " + socketPath_);
        return false;
    }
    fd_ = fd;
    valid_ = true;
    // The reader owns no reference: the destructor shuts the socket down and joins it.
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void XPCConnection::send(const PlistValue& message, ReplyHandler onReply, ErrorHandler onError,
                         const std::vector<int>& descriptors) {
    int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (valid_) {
            id = nextId_++;
            pending_[id] = {std::move(onReply), onError};
        }
    }
    // A request on an ended connection fails at once with the recorded reason, and nothing is
    // written.
    if (id == 0) {
        std::string reason;
        {
            std::lock_guard lock(mutex_);
            reason = endReason_.empty() ? "the connection is invalid" : endReason_;
        }
        if (onError) onError(reason);
        return;
    }
    PlistValue envelope = PlistValue::dict();
    envelope.set("id", PlistValue(static_cast<long long>(id)));
    envelope.set("message", message);
    bool ok;
    {
        // Keeps frames from different threads from interleaving on the socket.
        std::lock_guard lock(writeMutex_);
        ok = writeXPCMessage(fd_, envelope, descriptors);
    }
    if (!ok) {
        // The reader sees the same end of stream and fails every outstanding request.
        ::shutdown(fd_, SHUT_RDWR);
    }
}

void XPCConnection::invalidate() {
    // When connected, the shutdown makes readLoop's read fail, and the reader then calls finish.
    // Without a socket, finish runs here.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    else
        finish("invalidated");
}

// A top-level "error" key, as XPCPeer::refuse sends, ends the connection with its text as the
// reason. Messages without an integer id, or with an id no longer pending, are dropped. A request
// stays pending until a reply with "last" true arrives, so one request can get several replies.
void XPCConnection::readLoop() {
    std::string reason = "the helper closed the connection";
    for (;;) {
        auto msg = readXPCMessage(fd_);
        if (!msg) break;
        if (const PlistValue* err = msg->get("error")) {
            reason = err->asString().value_or(reason);
            break;
        }
        const PlistValue* idValue = msg->get("id");
        auto id = idValue ? idValue->asInteger() : std::nullopt;
        if (!id) continue;
        bool last = false;
        if (const PlistValue* l = msg->get("last")) last = l->asBool().value_or(false);
        ReplyHandler handler;
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(*id);
            if (it == pending_.end()) continue;
            handler = it->second.onReply;
            if (last) pending_.erase(it);
        }
        // The handler runs outside the lock, so it may call send.
        if (const PlistValue* reply = msg->get("reply"); reply && reply->isDict() && handler)
            handler(*reply);
    }
    ::shutdown(fd_, SHUT_RDWR);
    finish(reason);
}

void XPCConnection::finish(const std::string& reason) {
    // The exchange lets only the first caller among readLoop, resume and invalidate do the rest.
    if (finished_.exchange(true)) return;
    std::map<int64_t, Pending> pending;
    std::function<void()> onInvalidate;
    {
        // Under the lock with the reason: a request sent meanwhile either lands in pending_
        // (and fails below) or sees the connection ended with its reason, never half of it.
        std::lock_guard lock(mutex_);
        valid_ = false;
        pending.swap(pending_);
        onInvalidate = onInvalidate_;
        endReason_ = reason;
    }
    // Error and invalidation handlers run outside the lock, once per request taken out of
    // pending_.
    for (auto& [id, p] : pending)
        if (p.onError) p.onError(reason);
    if (onInvalidate) onInvalidate();
}

std::vector<pid_t> helpersStartedOnDemand() {
    std::lock_guard lock(startedMutex());
    return startedPids();
}

void stopHelpersStartedOnDemand(std::chrono::milliseconds grace) {
    // Sends SIGTERM, waits up to grace for the reaper threads to drop the pids, sends SIGKILL to
    // any left, then waits again.
    for (pid_t pid : helpersStartedOnDemand()) ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (!helpersStartedOnDemand().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (pid_t pid : helpersStartedOnDemand()) ::kill(pid, SIGKILL);
    deadline = std::chrono::steady_clock::now() + grace;
    while (!helpersStartedOnDemand().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- server ----

XPCPeer::XPCPeer(int fd) : fd_(fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The peer's credentials as the kernel recorded them at connect time. If the call fails, uid_
    // and pid_ keep their initial values.
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
        uid_ = cred.uid;
        pid_ = cred.pid;
    }
}

XPCPeer::~XPCPeer() { ::close(fd_); }

std::optional<PlistValue> XPCPeer::receive(std::vector<UniqueFd>* descriptors) {
    return readXPCMessage(fd_, descriptors);
}

void XPCPeer::dropWhenIdle(std::chrono::seconds idle) {
    timeval tv{};
    // Only whole seconds are set. Once the peer sends nothing for that long, a blocked receive
    // fails and readXPCMessage returns nullopt.
    tv.tv_sec = static_cast<time_t>(idle.count());
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool XPCPeer::send(const PlistValue& message) {
    std::lock_guard lock(writeMutex_);
    return writeXPCMessage(fd_, message);
}

// Sends the refusal and shuts down the write side. It then reads and discards whatever the peer
// still sends, for up to one second, until the peer closes or an error occurs, so the socket
// closes after the peer has seen the end of the stream.
void XPCPeer::refuse(const std::string& reason) {
    PlistValue refusal = PlistValue::dict();
    refusal.set("error", reason);
    send(refusal);
    ::shutdown(fd_, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
}

std::unique_ptr<XPCListener> XPCListener::open(const std::string& path, std::string& error) {
    // A server whose log stream has gone away must keep serving.
    ::signal(SIGPIPE, SIG_IGN);
    // systemd's protocol: LISTEN_PID names us and LISTEN_FDS counts sockets from fd 3.
    const char* pidText = std::getenv("LISTEN_PID");
    const char* fdsText = std::getenv("LISTEN_FDS");
    // Only the first socket passed, fd 3, is used. The variables are removed and fd 3 is marked
    // close-on-exec, so spawned children do not take it as theirs. An empty bound path means the
    // destructor unlinks nothing.
    if (pidText && fdsText && std::atol(pidText) == static_cast<long>(::getpid()) &&
        std::atoi(fdsText) >= 1) {
        ::unsetenv("LISTEN_PID");
        ::unsetenv("LISTEN_FDS");
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        return std::unique_ptr<XPCListener>(new XPCListener(3, "", true));
    }
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) {
        error = "socket path is empty or longer than " + std::to_string(maxSocketPathLength()) +
                " bytes: " + path;
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Only a leftover socket file is removed; anything else at the path makes bind fail.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 16) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    auto listener = std::unique_ptr<XPCListener>(new XPCListener(fd, path, false));
    // The socket file's device and inode, which the destructor compares before unlinking.
    if (::lstat(path.c_str(), &st) == 0) {
        listener->boundDevice_ = static_cast<uint64_t>(st.st_dev);
        listener->boundInode_ = static_cast<uint64_t>(st.st_ino);
    }
    return listener;
}

XPCListener::~XPCListener() {
    ::close(fd_);
    // A newer helper may have bound the path again since: only our own socket file goes.
    struct stat st {};
    if (!boundPath_.empty() && ::lstat(boundPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        static_cast<uint64_t>(st.st_dev) == boundDevice_ &&
        static_cast<uint64_t>(st.st_ino) == boundInode_)
        ::unlink(boundPath_.c_str());
}

// Waits up to timeout for a connection; returns nullptr on timeout or on a poll or accept error.
std::unique_ptr<XPCPeer> XPCListener::accept(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return nullptr;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<XPCPeer>(fd);
}

uid_t currentUserID() { return ::getuid(); }

namespace {
std::optional<uid_t> uidFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // Only plain decimal text is accepted: "12a" gives nullopt.
    if (!end || *end) return std::nullopt;
    return static_cast<uid_t>(v);
}
}  // namespace

std::optional<uid_t> pkexecCallerID() { return uidFromEnvironment("PKEXEC_UID"); }

// When not running as root, the real user. As root: the named login when it exists and is not
// root, then SUDO_UID, then PKEXEC_UID, else 0.
uid_t servedUserID(const std::string& login) {
    if (::geteuid() != 0) return ::getuid();
    if (!login.empty() && login != "root")
        if (const passwd* pw = ::getpwnam(login.c_str())) return pw->pw_uid;
    if (auto sudo = uidFromEnvironment("SUDO_UID")) return *sudo;
    if (auto pk = pkexecCallerID()) return *pk;
    return 0;
}

std::string currentExecutablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not add a NUL, so the length it returns bounds the string.
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace clarimond::platform
