// The helper's frame decoder: a length-prefixed binary plist read from a socket. Whatever a
// peer sends gives whole messages or a refusal, never a read past what was sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/ipc/XPCConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // The peer writes everything and hangs up, as a client that sends garbage and leaves.
    std::thread peer([&] {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(fds[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    while (clarimond::platform::readXPCMessage(fds[0])) {
    }
    ::close(fds[0]);
    peer.join();
    ::close(fds[1]);
    return 0;
}
