#include "platform/fs/FolderWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/Path.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Dispatch.h"

namespace clarimond::platform {

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;
// While the folder is missing: the nearest existing ancestor, for the next path part to appear.
constexpr uint32_t kAncestorMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& p) {
    auto slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

uint32_t flagsOf(uint32_t mask) {
    uint32_t f = 0;
    if (mask & IN_CREATE) f |= FolderEvent::created;
    if (mask & IN_DELETE) f |= FolderEvent::removed;
    if (mask & IN_MOVED_TO) f |= FolderEvent::movedIn;
    if (mask & IN_MOVED_FROM) f |= FolderEvent::movedOut;
    if (mask & IN_CLOSE_WRITE) f |= FolderEvent::modified;
    if (mask & IN_ATTRIB) f |= FolderEvent::attributes;
    if (mask & IN_ISDIR) f |= FolderEvent::isFolder;
    return f;
}

}  // namespace

struct FolderWatcher::State {
    std::string folder;
    FolderWatcher::Handler handler;
    int inotifyFd = -1;
    int wakePipe[2] = {-1, -1};
    int folderWatch = -1;    // on the folder itself
    int ancestorWatch = -1;  // on an ancestor while the folder is missing
    std::atomic<bool> alive{true};
    std::atomic<bool> watching{false};
    std::thread thread;
    std::recursive_mutex deliverMutex;  // held while a batch is handed to the handler
    std::weak_ptr<State> self;

    // Watches the folder if it exists, else its nearest existing ancestor. Returns the entries
    // the folder already holds when it has just appeared (and announce is set).
    void arm(bool announce, std::vector<FolderEvent>& out) {
        if (folderWatch >= 0 || ancestorWatch >= 0) return;
        int wd = ::inotify_add_watch(inotifyFd, folder.c_str(), kFolderMask);
        if (wd >= 0) {
            folderWatch = wd;
            watching = true;
            if (announce)
                for (const auto& name : directoryEntryNames(folder)) {
                    std::string p = folder + "/" + name;
                    out.push_back(
                        {p, FolderEvent::created | (isDirectory(p) ? FolderEvent::isFolder : 0u)});
                }
            return;
        }
        watching = false;
        std::string up = nearestExistingAncestor();
        ancestorWatch = ::inotify_add_watch(inotifyFd, up.c_str(), kAncestorMask);
        // A deeper part of the path made before this watch was in place sends it nothing
        // (mkdir -p makes them all at once): look again, and move down while it grew.
        if (ancestorWatch >= 0 && (isDirectory(folder) || nearestExistingAncestor() != up)) {
            drop(ancestorWatch);
            arm(announce, out);
        }
    }

    std::string nearestExistingAncestor() const {
        std::string up = parentOf(folder);
        while (up != "/" && !isDirectory(up)) up = parentOf(up);
        return up;
    }

    void drop(int& wd) {
        if (wd >= 0) ::inotify_rm_watch(inotifyFd, wd);
        wd = -1;
    }

    void run() {
        alignas(struct inotify_event) char buf[16384];
        while (alive) {
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) break;
            ssize_t len = ::read(inotifyFd, buf, sizeof buf);
            if (len <= 0) continue;
            std::vector<FolderEvent> batch;
            bool rearm = false, folderGone = false;
            for (char* p = buf; p < buf + len;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(p);
                p += sizeof(struct inotify_event) + ev->len;
                if (ev->wd == folderWatch && folderWatch >= 0) {
                    if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                        folderGone = true;
                        continue;
                    }
                    if (ev->len == 0 || ev->name[0] == '\0') continue;
                    uint32_t f = flagsOf(ev->mask);
                    if (f) batch.push_back({folder + "/" + ev->name, f});
                } else if (ev->wd == ancestorWatch && ancestorWatch >= 0) {
                    rearm = true;  // a part of the path appeared, or the ancestor went
                }
            }
            if (folderGone) {
                drop(folderWatch);
                watching = false;
                rearm = true;
            }
            if (rearm) {
                drop(ancestorWatch);
                arm(/*announce=*/true, batch);
            }
            if (!batch.empty()) deliver(std::move(batch));
        }
    }

    void deliver(std::vector<FolderEvent> batch);
};

FolderWatcher::FolderWatcher(std::string folder, Handler handler)
    : folder_(std::move(folder)), handler_(std::move(handler)) {
    platform::trimTrailingSlashes(folder_);
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::State::deliver(std::vector<FolderEvent> batch) {
    // A queued batch keeps the state alive; once stopped, it is dropped unseen.
    auto strong = self.lock();
    if (!strong) return;
    MainQueue::shared().async([strong, batch = std::move(batch)] {
        std::lock_guard lock(strong->deliverMutex);
        if (strong->alive) strong->handler(batch);
    });
}

bool FolderWatcher::start() {
    if (state_) return true;
    auto state = std::make_shared<State>();
    state->folder = folder_;
    state->handler = handler_;
    state->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->inotifyFd < 0) {
        error_ = std::string("cannot watch folders: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(state->wakePipe, O_CLOEXEC) != 0) {
        error_ = std::string("cannot watch folders: ") + std::strerror(errno);
        ::close(state->inotifyFd);
        return false;
    }
    std::vector<FolderEvent> none;
    state->arm(/*announce=*/false, none);
    state->self = state;
    state->thread = std::thread([raw = state.get()] { raw->run(); });
    state_ = state;
    return true;
}

void FolderWatcher::stop() {
    if (!state_) return;
    auto state = std::move(state_);
    {
        // Once this lock is held no batch is being handed over, and alive=false stops the rest.
        std::lock_guard lock(state->deliverMutex);
        state->alive = false;
    }
    char c = 1;
    [[maybe_unused]] ssize_t w = ::write(state->wakePipe[1], &c, 1);
    if (state->thread.joinable()) state->thread.join();
    ::close(state->inotifyFd);
    ::close(state->wakePipe[0]);
    ::close(state->wakePipe[1]);
}

bool FolderWatcher::watchingFolder() const { return state_ && state_->watching; }

}  // namespace clarimond::platform
