/*
 * Starts programs with posix_spawn and collects what they print. runCommand runs one to
 * completion: a writer thread feeds the optional input while drainPipes reads output and error
 * together, and then the child is reaped. Process starts one in the background. Its reader thread
 * streams output chunks to onOutput_, keeps the error text, reaps the child and records the exit
 * code in State, which waitUntilExit and isRunning read under its mutex. findProgram resolves a
 * bare name on PATH.
 */
#include "platform/system/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace clarimond::platform {

namespace {

// A normal exit gives its status, and a signal gives 128 plus its number, so a child killed by
// SIGTERM (15) reports 143. Anything else is -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Each entry of extra replaces the inherited variable of the same name, and all of extra is
// appended after the kept entries. With PATH=/usr/bin inherited and extra {"PATH=/opt/bin"}, only
// PATH=/opt/bin is passed.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Spawns with pipes for stdin (optional), stdout and stderr. Returns pid or -1.
int spawnWithPipes(const std::string& path, const std::vector<std::string>& args,
                   const CommandOptions& opt, int* inFd, int* outFd, int* errFd) {
    int in[2] = {-1, -1}, out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child, except the copies dup2'd onto 0, 1 and 2,
    // which dup2 leaves inheritable. Each failure path closes whatever pipes were already opened.
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    if (inFd && ::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (inFd)
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!opt.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&fa, opt.workingDirectory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into envStrings, which must outlive the posix_spawn call.
    auto envStrings = mergedEnvironment(opt.environment);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (inFd) ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (inFd) ::close(in[1]);
        return -1;
    }
    *outFd = out[0];
    *errFd = err[0];
    if (inFd) *inFd = in[1];
    return pid;
}

// Reads a child's standard output and error until both end, handing each chunk to
// take(stream, data, size) (stream 0 the output, 1 the error); both are drained so that
// neither can fill up and stall the child. Closes both.
template <size_t BufferSize, class Take>
void drainPipes(int outFd, int errFd, Take take) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buf[BufferSize];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are treated as readable, so the read that follows returns 0 or
            // fails and the stream is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                take(i, buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
}

}  // namespace

CommandResult runCommand(const std::string& launchPath, const std::vector<std::string>& arguments,
                         const CommandOptions& options) {
    CommandResult r;
    int inFd = -1, outFd = -1, errFd = -1;
    int pid = spawnWithPipes(launchPath, arguments, options, options.input ? &inFd : nullptr,
                             &outFd, &errFd);
    if (pid < 0) return r;
    r.launched = true;
    std::thread writer;
    // Writing on a separate thread while this one drains the output keeps a child that prints
    // before reading all its input from blocking both sides. SIGPIPE is ignored, process-wide, so
    // a child that closes its input early ends the write with an error instead of killing this
    // process.
    if (options.input) {
        writer = std::thread([inFd, data = *options.input] {
            ::signal(SIGPIPE, SIG_IGN);
            size_t off = 0;
            while (off < data.size()) {
                ssize_t n = ::write(inFd, data.data() + off, data.size() - off);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(inFd);
        });
    }
    drainPipes<65536>(outFd, errFd, [&r](int stream, const char* data, size_t size) {
        (stream == 0 ? r.output : r.errorOutput).append(data, size);
    });
    if (writer.joinable()) writer.join();
    int status = 0;
    // The child is reaped only after both pipes have closed; EINTR retries the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = decodeStatus(status);
    return r;
}

struct Process::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool exited = false;
    int exitCode = -1;
    std::string errorOutput;
    std::thread reader;
};

Process::Process(std::string launchPath, std::vector<std::string> arguments)
    : launchPath_(std::move(launchPath)),
      arguments_(std::move(arguments)),
      state_(std::make_shared<State>()) {}

// A child that is still running gets SIGTERM, and the join then waits for its pipes to close and
// for it to be reaped.
Process::~Process() {
    if (isRunning()) terminate();
    if (state_->reader.joinable()) state_->reader.join();
}

bool Process::launch() {
    int outFd = -1, errFd = -1;
    pid_ = spawnWithPipes(launchPath_, arguments_, {}, nullptr, &outFd, &errFd);
    if (pid_ < 0) return false;
    // The thread holds its own reference to State, so the exit record lives as long as the thread
    // does. Output reaches onOutput_ on this thread in read-sized pieces, not in lines. onExit_
    // also runs here, after waitUntilExit callers have been woken.
    state_->reader = std::thread([this, outFd, errFd, st = state_, pid = pid_] {
        // Standard error is kept (a failing child says why there).
        drainPipes<4096>(outFd, errFd, [this, &st](int stream, const char* data, size_t size) {
            if (stream == 0) {
                if (onOutput_) onOutput_(std::string(data, size));
            } else {
                std::lock_guard lock(st->mutex);
                // Error text stops growing once it reaches 1 MiB, but the last chunk is kept
                // whole: at 1,048,000 bytes, a 4096-byte read brings it to 1,052,096.
                if (st->errorOutput.size() < (1u << 20)) st->errorOutput.append(data, size);
            }
        });
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        int code = decodeStatus(status);
        {
            std::lock_guard lock(st->mutex);
            st->exited = true;
            st->exitCode = code;
        }
        st->cv.notify_all();
        if (onExit_) onExit_(code);
    });
    return true;
}

std::string Process::errorOutput() const {
    std::lock_guard lock(state_->mutex);
    return state_->errorOutput;
}

void Process::interrupt() {
    if (isRunning()) ::kill(pid_, SIGINT);
}

void Process::terminate() {
    if (isRunning()) ::kill(pid_, SIGTERM);
}

int Process::waitUntilExit() {
    if (pid_ < 0) return -1;
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->exited; });
    return state_->exitCode;
}

bool Process::isRunning() const {
    if (pid_ < 0) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->exited;
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    // Using <= also tries the part after a trailing ':'. For PATH "/usr/bin:/bin" the candidates
    // are /usr/bin/<name> and then /bin/<name>, and the first regular executable file wins.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string cand = p.substr(start, end - start) + "/" + name;
        struct stat st {};
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(cand.c_str(), X_OK) == 0)
            return cand;
        start = end + 1;
    }
    return {};
}

}  // namespace clarimond::platform
