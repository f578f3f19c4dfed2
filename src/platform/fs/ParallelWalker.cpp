/*
 * Walks directory trees below several roots on many threads at once, and rereads files of a folder
 * the walk saw. walkTree builds a Walk, which opens each root folder once as an O_PATH descriptor
 * and queues one Task for it. Workers run under concurrentPerform: each pops a Task from a shared
 * stack, lists that folder with getdents64, reports every entry, and pushes a Task for each
 * subfolder that pruneFolder does not reject. Every folder is reopened from its root's descriptor
 * through openFolder, which refuses a symbolic link anywhere on the way, using openat2 or one
 * openat per name. FolderReader opens a folder the same way and reads ranges of its files through
 * a per-thread 1 MiB buffer.
 */
#include "platform/fs/ParallelWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileSystemInternal.h"
#include "platform/run/Dispatch.h"

namespace clarimond::platform {

namespace {

// Relative paths longer than this are opened in steps, each from the folder the last step
// opened, so that no single call meets the kernel's path-length limit.
constexpr size_t kMaxStep = 2048;

// Cleared for the whole process the first time openat2 fails with ENOSYS or EPERM, so later calls
// go straight to the per-name loop. A thread that still sees true only costs one more failing
// call, so relaxed order is enough.
std::atomic<bool> haveOpenat2{true};

// Opens the folder at rel below dirfd, refusing a symbolic link anywhere on the way.
int openFolderStep(int dirfd, const std::string& rel) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (haveOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = flags;
        // RESOLVE_NO_SYMLINKS fails the lookup if any component is a link, not only the last one
        // as O_NOFOLLOW does; RESOLVE_NO_MAGICLINKS also bars /proc-style links.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            // Interrupted or temporarily refused calls are retried. Any failure other than ENOSYS
            // or EPERM is final and leaves errno for the caller.
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno != ENOSYS && errno != EPERM) return -1;
            break;  // no openat2 here (or a filter forbids it): go one name at a time
        }
        haveOpenat2.store(false, std::memory_order_relaxed);
    }
    // Fallback: each component is opened with O_NOFOLLOW from the one before, so a link on the way
    // fails the open. Each step's descriptor is closed once the next is open, and dirfd, which
    // belongs to the caller, is never closed. Example: rel "a/b" opens "a" from dirfd, then opens
    // "b" from a and closes a.
    int cur = dirfd;
    size_t pos = 0;
    // The <= also opens the last component, the text after the final slash, or the whole of rel
    // when it has no slash. pos then becomes size + 1, which ends the loop.
    while (pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        std::string name = rel.substr(pos, slash - pos);
        int next = ::openat(cur, name.c_str(), flags);
        // Saved before close, which may overwrite errno.
        int err = errno;
        if (cur != dirfd) ::close(cur);
        if (next < 0) {
            errno = err;
            return -1;
        }
        cur = next;
        pos = slash + 1;
    }
    return cur;
}

// An empty rel reopens the root itself through "." from its O_PATH descriptor, giving a descriptor
// that can be listed.
int openFolder(int rootfd, const std::string& rel) {
    if (rel.empty()) return ::openat(rootfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int cur = rootfd;
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t end = rel.size();
        // A path over kMaxStep bytes is cut at the last slash at or before pos + kMaxStep, so each
        // step ends on a component boundary. Example: with 3000 bytes and a slash at index 2040,
        // the first step opens bytes 0 to 2039 and the next starts at 2041.
        if (end - pos > kMaxStep) {
            end = rel.rfind('/', pos + kMaxStep);
            // There is no usable slash inside the window, so the rest is sent as one step.
            if (end == std::string::npos || end <= pos) end = rel.size();
        }
        int next = openFolderStep(cur, rel.substr(pos, end - pos));
        int err = errno;
        if (cur != rootfd) ::close(cur);
        if (next < 0) {
            errno = err;
            return -1;
        }
        cur = next;
        pos = end + 1;
    }
    return cur;
}

// One folder still to be listed, found by its root's index and its path below that root's
// descriptor. Its level and id are copied into every entry reported from it.
struct Task {
    size_t root;
    std::string rel;  // path below the root; empty for the root itself
    int level;        // level of the folder's children
    uint32_t id;      // the folder's number
};

// State of one walkTree call, shared by all its workers. queue_, active_ and summary_.errors are
// guarded by mutex_, with cv_ for waiting. Entry counts and folder numbers are atomics.
class Walk {
  public:
    Walk(const std::vector<std::string>& roots, const WalkOptions& options,
         const std::function<void(const WalkEntry&)>& onEntry)
        : options_(options), onEntry_(onEntry) {
        for (const std::string& r : roots) {
            std::string root = r;
            platform::trimTrailingSlashes(root);
            roots_.push_back(root);
            rootfds_.push_back(-1);
        }
        // Numbers 0 to roots-1 belong to the roots, so subfolder numbers start after them.
        // Example: with 2 roots, the first subfolder reported gets id 2.
        nextId_ = static_cast<uint32_t>(roots_.size());
    }
    ~Walk() {
        for (int fd : rootfds_)
            if (fd >= 0) ::close(fd);
    }

    WalkSummary run() {
        // Roots are started on the calling thread before any worker runs, so every root folder's
        // Task is queued when the workers begin.
        for (size_t i = 0; i < roots_.size(); ++i) startRoot(i);
        unsigned n = options_.threads ? options_.threads : std::thread::hardware_concurrency();
        // hardware_concurrency may report 0.
        if (n == 0) n = 1;
        // When no root queued a Task (each one missing, excluded, failed or not a folder), no
        // worker is started at all.
        if (!queue_.empty()) concurrentPerform(n, [this](size_t) { work(); });
        summary_.entries = entries_.load();
        summary_.stopped = options_.stop.stopRequested();
        return std::move(summary_);
    }

  private:
    void fail(int err, std::string path) {
        std::lock_guard lock(mutex_);
        summary_.errors.push_back(Error::fromErrno(err, std::move(path)));
    }

    // For root "/" no slash is inserted: "/" with "usr" gives "/usr", while "/home" with "usr"
    // gives "/home/usr".
    std::string fullPath(size_t root, const std::string& rel) const {
        const std::string& r = roots_[root];
        if (rel.empty()) return r;
        return r == "/" ? r + rel : r + "/" + rel;
    }

    // A stop is checked right before each report, so nothing is reported once it is set.
    bool report(const WalkEntry& e) {
        if (options_.stop.stopRequested()) return false;
        entries_.fetch_add(1, std::memory_order_relaxed);
        detail::entryEnumerated();
        onEntry_(e);
        return true;
    }

    void startRoot(size_t i) {
        if (options_.stop.stopRequested()) return;
        if (isExcludedPath(roots_[i], excluded_)) return;
        auto v = resourceValues(roots_[i]);
        if (!v) {
            // ENOENT stands in when resourceValues failed without setting errno, so the error
            // never carries 0.
            fail(errno ? errno : ENOENT, roots_[i]);
            return;
        }
        if (!v->isDirectory) {
            // A root that is not a folder is reported at level 0 in folder i, and nothing is
            // queued for it.
            report(WalkEntry{*v, i, 0, static_cast<uint32_t>(i), 0});
            return;
        }
        // Kept open for the whole walk: every folder below this root is opened relative to it, so
        // the root path is resolved only once.
        int fd = ::open(roots_[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            fail(errno, roots_[i]);
            return;
        }
        rootfds_[i] = fd;
        queue_.push_back(Task{i, {}, 1, static_cast<uint32_t>(i)});
    }

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                // The wait ends when work is queued, when no worker is busy listing (an empty
                // queue then means the walk is over), or on stop.
                cv_.wait(lock, [&] {
                    return !queue_.empty() || active_ == 0 || options_.stop.stopRequested();
                });
                // This branch is reached with an empty queue only when active_ is 0 or stop is
                // set. notify_all wakes the other waiters so they see the end too.
                if (queue_.empty() || options_.stop.stopRequested()) {
                    cv_.notify_all();
                    return;
                }
                task = std::move(queue_.back());
                queue_.pop_back();
                // While active_ is above zero an empty queue is not the end yet, since that
                // listing may still push children.
                ++active_;
            }
            std::vector<Task> children;
            list(task, children);
            {
                std::lock_guard lock(mutex_);
                for (Task& c : children) queue_.push_back(std::move(c));
                --active_;
            }
            // Wakes waiting workers so they take the new children, or see active_ reach 0 and
            // leave.
            cv_.notify_all();
        }
    }

    // Stats each name relative to the open folder. It skips "." and "..", hidden names when asked,
    // names that vanish (ENOENT) and excluded paths, and collects a Task for each reported folder
    // that is not pruned.
    void list(const Task& task, std::vector<Task>& children) {
        if (options_.stop.stopRequested()) return;
        int fd = openFolder(rootfds_[task.root], task.rel);
        if (fd < 0) {
            int err = errno;
            // A folder that vanished since it was listed is no failure.
            if (err != ENOENT) fail(err, fullPath(task.root, task.rel));
            return;
        }
        // prefix builds the path relative to the root descriptor, for the children's Tasks;
        // pathPrefix builds the full path that is reported.
        const std::string prefix = task.rel.empty() ? std::string() : task.rel + "/";
        const std::string base = fullPath(task.root, task.rel);
        const std::string pathPrefix = base == "/" ? base : base + "/";
        ResourceValues v;
        // dirent64 records are read in place from this buffer, so it is aligned for their 64-bit
        // fields.
        alignas(8) char buffer[32768];
        for (;;) {
            ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, base);
                break;
            }
            if (n == 0) break;
            for (ssize_t off = 0; off < n;) {
                auto* e = reinterpret_cast<dirent64*>(buffer + off);
                // off advances before any continue, so a skipped record never stalls the loop.
                off += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (options_.skipHidden && name[0] == '.') continue;
                // v is reused for every entry, so its strings keep their capacity across entries.
                v.name.assign(name);
                if (int err = detail::readResourceValuesAt(fd, name, v)) {
                    if (err != ENOENT) fail(err, pathPrefix + v.name);
                    continue;
                }
                v.path.assign(pathPrefix);
                v.path.append(v.name);
                // A place excluded from every tool is neither reported nor entered.
                if (excluded_ && isExcludedPath(v.path, excluded_)) continue;
                WalkEntry entry{v, task.root, task.level, task.id, 0};
                // Only folders take a number, and fetch_add keeps numbers distinct across workers.
                // Other entries keep id 0.
                if (v.isDirectory) entry.id = nextId_.fetch_add(1, std::memory_order_relaxed);
                // A refused report means stop was set: the folder is closed and the rest of its
                // listing is dropped.
                if (!report(entry)) {
                    ::close(fd);
                    return;
                }
                if (!v.isDirectory) continue;
                if (options_.pruneFolder && options_.pruneFolder(entry)) continue;
                // level + 1, because a Task's level is the level of that folder's children.
                children.push_back(Task{task.root, prefix + v.name, task.level + 1, entry.id});
            }
        }
        ::close(fd);
    }

    const WalkOptions& options_;
    const std::function<void(const WalkEntry&)>& onEntry_;
    const ExclusionList excluded_ = currentExclusions();  // read once per walk
    std::vector<std::string> roots_;
    std::vector<int> rootfds_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Task> queue_;
    int active_ = 0;
    std::atomic<uint64_t> entries_{0};
    std::atomic<uint32_t> nextId_{0};
    WalkSummary summary_;
};

// One read buffer per thread, for the folder reader's blocks.
constexpr size_t kReadBlock = size_t{1} << 20;
// Allocated on a thread's first call and freed when that thread ends. read hands this buffer to
// take, so the next block overwrites what take was given.
unsigned char* readBlock() {
    thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
    return block.get();
}

}  // namespace

WalkSummary walkTree(const std::vector<std::string>& roots, const WalkOptions& options,
                     const std::function<void(const WalkEntry&)>& onEntry) {
    Walk walk(roots, options, onEntry);
    return walk.run();
}

// The root descriptor lives only during the constructor; fd_ keeps the folder. On failure error_
// keeps errno, and read returns it.
FolderReader::FolderReader(const std::string& root, const std::string& rel) {
    UniqueFd rootfd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootfd.valid()) {
        error_ = errno;
        return;
    }
    fd_ = UniqueFd(openFolder(rootfd.get(), rel));
    if (!fd_.valid()) error_ = errno;
}

int FolderReader::read(const std::string& name, const Range* ranges, size_t count,
                       const std::function<void(const unsigned char*, size_t)>& take,
                       const StopToken& stop, uint64_t& bytesRead) const {
    bytesRead = 0;
    // EBADF when no descriptor is held but no errno was recorded.
    if (!fd_.valid()) return error_ ? error_ : EBADF;
    // No stat: the walk's is still the one that counts. O_NONBLOCK keeps a FIFO from blocking
    // the open and the reads.
    UniqueFd file(::openat(fd_.get(), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return errno;
    // Sequential read-ahead is asked for only when the first range spans more than one block.
    if (count > 0 && ranges[0].length > kReadBlock)
        ::posix_fadvise(file.get(), static_cast<off_t>(ranges[0].offset), 0, POSIX_FADV_SEQUENTIAL);
    unsigned char* buffer = readBlock();
    for (size_t r = 0; r < count; ++r) {
        const Range& range = ranges[r];
        uint64_t done = 0;
        // A toEnd range reads until pread returns 0, so a file that has grown since the walk is
        // read whole. A fixed range stops at its length, or earlier at end of file without an
        // error. Example: a 2.5 MiB range is read as 1 MiB, 1 MiB, then 0.5 MiB.
        while (range.toEnd || done < range.length) {
            if (stop.stopRequested()) return ECANCELED;
            size_t chunk = kReadBlock;
            if (!range.toEnd && range.length - done < chunk)
                chunk = static_cast<size_t>(range.length - done);
            ssize_t got =
                ::pread(file.get(), buffer, chunk, static_cast<off_t>(range.offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (got == 0) break;
            take(buffer, static_cast<size_t>(got));
            done += static_cast<uint64_t>(got);
            // Counts across all the ranges; this is what the caller sees even when a later error
            // or ECANCELED ends the read.
            bytesRead += static_cast<uint64_t>(got);
        }
    }
    return 0;
}

}  // namespace clarimond::platform
