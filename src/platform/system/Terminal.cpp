/*
 * Reads a secret line from the controlling terminal with echo turned off, restoring the terminal's
 * settings afterwards. While the read runs, handlers for SIGINT, SIGTERM and SIGQUIT restore the
 * saved settings from file-scope globals and then let the signal end the process. The previous
 * handlers and the globals are restored before returning.
 */
#include "platform/system/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace clarimond::platform {

namespace {

// What an interrupt handler needs to put the terminal back before the process ends.
volatile sig_atomic_t gTerminalFd = -1;
// Copy of the terminal settings for the signal handler; it is filled in before the handlers are
// installed.
struct termios gSaved {};

// Restores the terminal, then puts back the default action and re-raises, so the process still
// ends by the same signal.
void restoreAndReraise(int sig) {
    if (gTerminalFd >= 0) ::tcsetattr(gTerminalFd, TCSAFLUSH, &gSaved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Loops over partial writes and retries after EINTR; any other write error silently drops the rest
// of the prompt.
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readSecretFromTerminal(const std::string& prompt) {
    // Opening /dev/tty reaches the terminal even when standard input or output are redirected;
    // O_NOCTTY keeps it from becoming the controlling terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct termios saved {};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the user still sees the line end

    gSaved = saved;
    gTerminalFd = fd;
    struct sigaction onSignal {
    }, oldInt{}, oldTerm{}, oldQuit{};
    onSignal.sa_handler = restoreAndReraise;
    sigemptyset(&onSignal.sa_mask);
    ::sigaction(SIGINT, &onSignal, &oldInt);
    ::sigaction(SIGTERM, &onSignal, &oldTerm);
    ::sigaction(SIGQUIT, &onSignal, &oldQuit);

    writeAll(fd, prompt);
    std::optional<std::string> line;
    // If echo cannot be turned off, nothing is read and nullopt is returned.
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        std::string text;
        bool ended = false;
        for (;;) {
            char c = 0;
            ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\n' || c == '\r') {
                ended = true;
                break;
            }
            text.push_back(c);
        }
        // A bare Enter returns an empty string, while end of input with nothing typed returns
        // nullopt.
        if (ended || !text.empty()) line = std::move(text);
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }

    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    // Cleared only after the old handlers are back, so no handler sees a closed descriptor.
    gTerminalFd = -1;
    ::close(fd);
    return line;
}

}  // namespace clarimond::platform
