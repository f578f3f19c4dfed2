#include "finders/DuplicateService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/core/Path.h"
#include "platform/formats/Digest.h"
#include "platform/fs/ContentType.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/ParallelWalker.h"
#include "platform/run/Dispatch.h"
#include "platform/run/RunOnPool.h"
#include "platform/system/Layout.h"
#include "scan/FolderServices.h"
#include "scan/ScanningFramework.h"

namespace clarimond {

using platform::DigestAlgorithm;
using platform::FilePart;
using platform::ResourceValues;
using platform::StopToken;

namespace {

// A folder whose name contains one of these is never entered nor offered.
const char* const kSkippedNames[] = {"Applications", ".app",     ".framework",
                                     ".dSYM",        ".pptheme", ".xcassets"};

constexpr uint64_t kEdgeBlock = 4096;
// Files up to this size are read whole in the first pass: one read costs about what two
// small ones do, and their groups are then complete.
constexpr int64_t kReadWhole = 65536;

bool hasSkippedName(std::string_view name) {
    for (const char* s : kSkippedNames)
        if (name.find(s) != std::string_view::npos) return true;
    return false;
}

// Path pieces split at "/" (empty pieces count), of the path as the layout shows it.
int64_t pieceCount(std::string_view path, std::string_view layoutRoot) {
    while (!layoutRoot.empty() && layoutRoot.back() == '/') layoutRoot.remove_suffix(1);
    if (!layoutRoot.empty() && path.substr(0, layoutRoot.size()) == layoutRoot &&
        (path.size() == layoutRoot.size() || path[layoutRoot.size()] == '/'))
        path.remove_prefix(layoutRoot.size());
    return static_cast<int64_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

bool isUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

struct Candidate {
    ResourceValues values;
    int64_t size = 0;
    uint32_t folder = 0;  // a folder candidate's number in the walk
};

struct FileKey {
    uint64_t device, inode;
    bool operator<(const FileKey& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// Keeps one candidate per (device, inode): hard links, and a file reached from two roots,
// are one file. The first path in byte order stands for it.
void dropSecondNames(std::vector<Candidate>& list) {
    std::sort(list.begin(), list.end(),
              [](const Candidate& a, const Candidate& b) { return a.values.path < b.values.path; });
    std::set<FileKey> seen;
    std::erase_if(list, [&](const Candidate& c) {
        return !seen.insert(FileKey{c.values.device, c.values.inode}).second;
    });
}

// Runs of two or more with equal key; each run keeps the order it had in list.
template <class Key>
std::vector<std::vector<Candidate>> splitBy(std::vector<Candidate> list, const Key& key) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const Candidate& a, const Candidate& b) { return key(a) < key(b); });
    std::vector<std::vector<Candidate>> out;
    for (size_t i = 0; i < list.size();) {
        size_t j = i + 1;
        while (j < list.size() && !(key(list[i]) < key(list[j]))) ++j;
        if (j - i >= 2)
            out.emplace_back(std::make_move_iterator(list.begin() + static_cast<ptrdiff_t>(i)),
                             std::make_move_iterator(list.begin() + static_cast<ptrdiff_t>(j)));
        i = j;
    }
    return out;
}

class ProgressReporter {
  public:
    explicit ProgressReporter(const std::function<void(const DuplicateProgress&)>& sink)
        : sink_(sink) {}
    std::atomic<int64_t> itemsWalked{0}, candidates{0}, filesHashed{0}, bytesHashed{0};
    int64_t bytesToHash = 0;

    void phase(const std::string& name) {
        std::lock_guard lock(mutex_);
        phase_ = name;
        emitLocked({});
    }
    // Throttled to about 20 a second; pathOf() is only called when a report goes out.
    template <class PathOf>
    void tick(const PathOf& pathOf) {
        if (!sink_) return;
        auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || now - last_ < std::chrono::milliseconds(50)) return;
        emitLocked(pathOf());
    }
    void tick(const std::string& path) {
        tick([&] { return path; });
    }

  private:
    void emitLocked(const std::string& path) {
        last_ = std::chrono::steady_clock::now();
        if (!sink_) return;
        DuplicateProgress p;
        p.phase = phase_;
        p.itemsWalked = itemsWalked.load();
        p.candidates = candidates.load();
        p.filesHashed = filesHashed.load();
        p.bytesHashed = bytesHashed.load();
        p.bytesToHash = bytesToHash;
        p.currentPath = path;
        p.fraction = bytesToHash > 0 ? std::min(1.0, static_cast<double>(p.bytesHashed) /
                                                         static_cast<double>(bytesToHash))
                                     : 0;
        sink_(p);
    }
    const std::function<void(const DuplicateProgress&)>& sink_;
    std::mutex mutex_;
    std::string phase_;
    std::chrono::steady_clock::time_point last_{};
};

// Whole-content digests by file identity, shared by the file groups and the folder signatures
// so that no file is read twice.
class ContentCache {
  public:
    std::optional<std::string> find(const ResourceValues& v) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(FileKey{v.device, v.inode});
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    void put(const ResourceValues& v, const std::string& hex) { put(v.device, v.inode, hex); }
    void put(uint64_t device, uint64_t inode, const std::string& hex) {
        std::lock_guard lock(mutex_);
        map_[FileKey{device, inode}] = hex;
    }

  private:
    std::mutex mutex_;
    std::map<FileKey, std::string> map_;
};

struct Scan {
    const DuplicateRequest& request;
    StopToken stop;
    ProgressReporter progress;
    ContentCache contents;
    // Whether the file groups' content digests are kept for the folder signatures.
    bool keepContentDigests = false;
    std::mutex errorsMutex;
    std::vector<platform::Error> errors;

    Scan(const DuplicateRequest& r, StopToken s)
        : request(r), stop(std::move(s)), progress(r.progress) {}

    void fail(platform::Error e) {
        std::lock_guard lock(errorsMutex);
        errors.push_back(std::move(e));
    }

    template <class Hash>
    void keepContentDigest(uint64_t device, uint64_t inode, const Hash& h) {
        char hex[33];
        std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(h.high),
                      static_cast<unsigned long long>(h.low));
        contents.put(device, inode, hex);
    }

    // Full-content digest, cached by identity; empty when unreadable or stopped.
    std::string contentDigest(const ResourceValues& v) {
        if (auto hit = contents.find(v)) return *hit;
        auto d = platform::digestFile(v.path, DigestAlgorithm::XXH3_128, FilePart::whole(), stop);
        if (d.error) fail(d.error);
        if (d.hex.empty()) return {};
        progress.bytesHashed += static_cast<int64_t>(d.bytesRead);
        contents.put(v, d.hex);
        return d.hex;
    }
};

// Every folder the walk reported, as parent number + name; root i is folder i and its name is
// the whole root path. Files keep only their folder's number and their own name, so a path is
// stored once however many files share its folders.
class NameTree {
  public:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Folder {
        uint32_t parent = kNone;
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
    };

    // Not thread-safe: the walk calls these under its lock.
    void setFolder(uint32_t id, uint32_t parent, std::string_view name) {
        if (folders_.size() <= id) folders_.resize(std::max<size_t>(id + 1, folders_.size() * 2));
        folders_[id] = Folder{parent, add(name), static_cast<uint32_t>(name.size())};
    }
    uint32_t add(std::string_view name) {
        auto at = static_cast<uint32_t>(names_.size());
        names_.append(name);
        return at;
    }
    std::string_view name(uint32_t offset, uint32_t length) const {
        return std::string_view(names_).substr(offset, length);
    }
    // The root a folder lies below and its path relative to it ("" for the root itself).
    uint32_t parent(uint32_t folder) const { return folders_[folder].parent; }
    size_t size() const { return folders_.size(); }
    uint32_t rootOf(uint32_t folder, std::string* rel) const {
        std::vector<uint32_t> chain;
        while (folders_[folder].parent != kNone) {
            chain.push_back(folder);
            folder = folders_[folder].parent;
        }
        if (rel) {
            rel->clear();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (!rel->empty()) rel->push_back('/');
                rel->append(name(folders_[*it].nameOffset, folders_[*it].nameLength));
            }
        }
        return folder;
    }
    std::string folderPath(uint32_t folder) const {
        std::string rel;
        uint32_t root = rootOf(folder, &rel);
        std::string out(name(folders_[root].nameOffset, folders_[root].nameLength));
        if (rel.empty()) return out;
        if (out != "/") out.push_back('/');
        return out + rel;
    }
    std::string path(uint32_t folder, std::string_view file) const {
        std::string out = folderPath(folder);
        if (out != "/") out.push_back('/');
        out.append(file);
        return out;
    }
    void shrink() {
        names_.shrink_to_fit();
        folders_.shrink_to_fit();
    }

  private:
    std::vector<Folder> folders_;
    std::string names_;
};

// What a candidate file costs to keep: its walk stat in brief, its place in the name tree, and
// the type its first bytes proved (filled while its ends are hashed).
struct FileCandidate {
    int64_t size = 0;
    uint64_t device = 0, inode = 0;
    int64_t modified = 0;  // nanoseconds since the epoch; INT64_MIN: unknown
    uint32_t folder = 0;
    uint32_t nameOffset = 0;
    uint16_t nameLength = 0;  // a name is at most 255 bytes
    uint8_t linkCount = 0;    // names of the file, up to 255
    uint32_t owner = 0;
    const char* sniffed = nullptr;
};

struct Walked {
    NameTree tree;
    std::vector<FileCandidate> files;
    std::vector<Candidate> folders;  // offered by the level rule
    // Bytes of the regular files directly in each folder, then (after the walk) below it.
    std::vector<int64_t> folderBytes;
};

// What the walk knows of a folder while it runs.
enum FolderFlag : uint8_t {
    kHiddenFolder = 1,   // it or a folder above it is hidden: nothing below is a candidate
    kInsideOffered = 2,  // it or a folder above it is offered whole: its bytes are counted
};

// One walk gives both the file candidates and the sizes of the offered folders: an offered
// folder counts everything beneath it (hidden items and package contents too), so hidden
// folders inside one are walked for their bytes only, and packages and skipped folders inside
// one (which the walk does not enter) are sized apart.
Walked walk(Scan& scan, const std::vector<std::string>& roots) {
    const DuplicateRequest& req = scan.request;
    const bool regular = req.variant == DuplicateVariant::Regular;
    Walked out;
    for (size_t i = 0; i < roots.size(); ++i) {
        std::string root = roots[i];
        platform::trimTrailingSlashes(root);
        out.tree.setFolder(static_cast<uint32_t>(i), NameTree::kNone, root);
    }
    std::vector<uint8_t> flags(roots.size(), 0);
    out.folderBytes.assign(roots.size(), 0);
    struct Unwalked {
        uint32_t folder;
        std::string path;
    };
    std::vector<Unwalked> unwalked;
    std::mutex mutex;
    auto grow = [&](uint32_t id) {
        if (flags.size() <= id) {
            flags.resize(std::max<size_t>(id + 1, flags.size() * 2), 0);
            out.folderBytes.resize(flags.size(), 0);
        }
    };
    platform::WalkOptions options;
    options.stop = scan.stop;
    options.pruneFolder = [&](const platform::WalkEntry& e) {
        std::lock_guard lock(mutex);
        uint8_t f = flags[e.id];
        if (e.values.isPackage || hasSkippedName(e.values.name)) {
            // Package contents are shown as one item, and folders by the skipped names are
            // left alone; inside an offered folder their bytes still count.
            if (f & kInsideOffered) unwalked.push_back(Unwalked{e.id, e.values.path});
            return true;
        }
        return (f & kHiddenFolder) && !(f & kInsideOffered);
    };
    platform::walkTree(roots, options, [&](const platform::WalkEntry& e) {
        const ResourceValues& v = e.values;
        if (!v.isHidden) ++scan.progress.itemsWalked;
        scan.progress.tick(v.path);
        if (v.isRegularFile) {
            FileCandidate c;
            bool candidate = !v.isHidden && v.fileSize >= req.minSize && v.fileSize > 0;
            if (candidate) {
                c.size = v.fileSize;
                c.device = v.device;
                c.inode = v.inode;
                c.modified = v.contentModificationDate
                                 ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       v.contentModificationDate->time_since_epoch())
                                       .count()
                                 : INT64_MIN;
                c.folder = e.folder;
                c.owner = static_cast<uint32_t>(v.owner);
                c.nameLength = static_cast<uint16_t>(v.name.size());
                c.linkCount = static_cast<uint8_t>(std::min<uint64_t>(v.linkCount, 255));
            }
            std::lock_guard lock(mutex);
            out.folderBytes[e.folder] += v.fileSize;
            if (!candidate || (flags[e.folder] & kHiddenFolder)) return;
            if (regular && !platform::isDeletableFile(v.path)) return;
            ++scan.progress.candidates;
            if (e.level == 0)  // a root that is a file: its folder stands in for the root
                out.tree.setFolder(e.folder, NameTree::kNone, platform::parentPath(v.path));
            c.nameOffset = out.tree.add(v.name);
            out.files.push_back(c);
            return;
        }
        if (!v.isDirectory) return;
        std::unique_lock lock(mutex);
        grow(e.id);
        out.tree.setFolder(e.id, e.folder, v.name);
        uint8_t inherited = flags[e.folder];
        flags[e.id] = inherited | (v.isHidden ? kHiddenFolder : 0);
        if ((flags[e.id] & kHiddenFolder) || hasSkippedName(v.name)) return;
        lock.unlock();
        // The level rule only decides whether a folder is offered whole; its files are searched
        // at any depth. Level 0 is a direct child of a root.
        int64_t level = e.level - 1;
        if (level > pieceCount(v.path, req.layoutRoot) / 2) return;
        if (regular && !platform::isDeletableFile(v.path)) return;
        lock.lock();
        flags[e.id] |= kInsideOffered;
        out.folders.push_back(Candidate{v, 0, e.id});
    });
    // Add what the walk did not enter, then each folder's bytes to its parent's: a folder's
    // number is always above its parent's.
    out.folderBytes.resize(out.tree.size(), 0);
    platform::concurrentPerform(unwalked.size(), [&](size_t i) {
        out.folderBytes[unwalked[i].folder] = platform::totalFileSize(unwalked[i].path, scan.stop);
    });
    for (size_t id = out.folderBytes.size(); id-- > roots.size();) {
        uint32_t parent = out.tree.parent(static_cast<uint32_t>(id));
        if (parent != NameTree::kNone && parent < out.folderBytes.size())
            out.folderBytes[parent] += out.folderBytes[id];
    }
    out.tree.shrink();
    return out;
}

struct Hash128 {
    uint64_t high = 0, low = 0;
    bool operator<(const Hash128& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool operator==(const Hash128& o) const = default;
};

Hash128 hashOfHex(const std::string& hex) {
    Hash128 h;
    if (hex.size() != 32) return h;
    h.high = std::stoull(hex.substr(0, 16), nullptr, 16);
    h.low = std::stoull(hex.substr(16), nullptr, 16);
    return h;
}

// Reads files folder by folder: each folder is opened once, each file relative to it.
// read(i, folderReader) is called for every index of members, on every processor.
void readByFolder(Scan& scan, const Walked& walked, const std::vector<uint32_t>& members,
                  const std::function<void(uint32_t, const platform::FolderReader&)>& read) {
    std::vector<uint32_t> order(members);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return walked.files[a].folder < walked.files[b].folder;
    });
    std::vector<size_t> starts;
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || walked.files[order[i]].folder != walked.files[order[i - 1]].folder)
            starts.push_back(i);
    starts.push_back(order.size());
    platform::concurrentPerform(starts.size() - 1, [&](size_t k) {
        if (scan.stop.stopRequested()) return;
        std::string rel;
        uint32_t root = walked.tree.rootOf(walked.files[order[starts[k]]].folder, &rel);
        platform::FolderReader reader(walked.tree.folderPath(root), rel);
        for (size_t i = starts[k]; i < starts[k + 1]; ++i) {
            if (scan.stop.stopRequested()) return;
            read(order[i], reader);
        }
    });
}

// A file's digest over ranges, or nothing (the failure noted) when it cannot be read.
std::optional<Hash128> digestRanges(Scan& scan, const Walked& walked, uint32_t index,
                                    const platform::FolderReader& reader,
                                    const platform::FolderReader::Range* ranges, size_t count,
                                    const char** sniffed) {
    const FileCandidate& c = walked.files[index];
    std::string name(walked.tree.name(c.nameOffset, c.nameLength));
    thread_local platform::Digest digest(DigestAlgorithm::XXH3_128);
    bool first = true;
    uint64_t bytes = 0;
    int err = reader.read(
        name, ranges, count,
        [&](const unsigned char* data, size_t n) {
            if (first && sniffed) *sniffed = platform::sniffContentType(data, n);
            first = false;
            digest.update(data, n);
        },
        scan.stop, bytes);
    std::string hex = digest.hex();  // also resets it for the next file
    scan.progress.bytesHashed += static_cast<int64_t>(bytes);
    if (err == ECANCELED) return std::nullopt;
    if (err != 0) {
        scan.fail(platform::Error::fromErrno(err, walked.tree.path(c.folder, name)));
        return std::nullopt;
    }
    return hashOfHex(hex);
}

// Runs of two or more members with equal key; each run keeps the order it had.
template <class Key>
std::vector<std::vector<uint32_t>> runsOf(std::vector<uint32_t> list, const Key& key) {
    std::stable_sort(list.begin(), list.end(),
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<std::vector<uint32_t>> out;
    for (size_t i = 0; i < list.size();) {
        size_t j = i + 1;
        while (j < list.size() && !(key(list[i]) < key(list[j]))) ++j;
        if (j - i >= 2)
            out.emplace_back(list.begin() + static_cast<ptrdiff_t>(i),
                             list.begin() + static_cast<ptrdiff_t>(j));
        i = j;
    }
    return out;
}

// Splits files of equal size into groups of equal content (indices into walked.files). A
// group is complete when every member's content digest is known; a stop leaves the incomplete
// ones out.
std::vector<std::vector<uint32_t>> fileGroups(Scan& scan, Walked& walked) {
    auto& files = walked.files;
    scan.progress.phase("Sorting Data");
    if (scan.request.status) scan.request.status("Sorting Data", 0);
    // One name per (device, inode): hard links, and a file reached from two roots, are one
    // file; the first path in byte order stands for it.
    std::vector<uint32_t> all(files.size());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<uint32_t> kept;
    kept.reserve(files.size());
    {
        auto key = [&](uint32_t i) { return FileKey{files[i].device, files[i].inode}; };
        std::sort(all.begin(), all.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
        for (size_t i = 0; i < all.size();) {
            size_t j = i + 1;
            while (j < all.size() && !(key(all[i]) < key(all[j]))) ++j;
            uint32_t best = all[i];
            if (j - i > 1) {
                std::string bestPath = walked.tree.path(
                    files[best].folder,
                    walked.tree.name(files[best].nameOffset, files[best].nameLength));
                for (size_t k = i + 1; k < j; ++k) {
                    const FileCandidate& c = files[all[k]];
                    std::string p =
                        walked.tree.path(c.folder, walked.tree.name(c.nameOffset, c.nameLength));
                    if (p < bestPath) {
                        bestPath = std::move(p);
                        best = all[k];
                    }
                }
            }
            kept.push_back(best);
            i = j;
        }
    }
    std::vector<uint32_t>().swap(all);
    std::sort(kept.begin(), kept.end());
    auto bySize = runsOf(std::move(kept), [&](uint32_t i) { return files[i].size; });

    // The ends first: files of one size that differ mostly differ there.
    std::vector<uint32_t> members;
    for (auto& g : bySize) members.insert(members.end(), g.begin(), g.end());
    std::vector<Hash128> edge(files.size());
    std::vector<uint8_t> readable(files.size(), 0);
    scan.progress.phase("Hashing");
    readByFolder(scan, walked, members, [&](uint32_t i, const platform::FolderReader& reader) {
        const FileCandidate& c = files[i];
        auto size = static_cast<uint64_t>(c.size);
        platform::FolderReader::Range ranges[2];
        size_t count = 1;
        if (c.size <= kReadWhole) {
            ranges[0] = {0, size, false};
        } else {
            ranges[0] = {0, kEdgeBlock, false};
            ranges[1] = {size - kEdgeBlock, kEdgeBlock, false};
            count = 2;
        }
        const char* sniffed = nullptr;
        if (auto h = digestRanges(scan, walked, i, reader, ranges, count, &sniffed)) {
            edge[i] = *h;
            readable[i] = 1;
            files[i].sniffed = sniffed;
        }
        scan.progress.tick([&] {
            return walked.tree.path(c.folder, walked.tree.name(c.nameOffset, c.nameLength));
        });
    });
    if (scan.stop.stopRequested()) return {};
    std::vector<std::vector<uint32_t>> byEdge;
    for (auto& g : bySize) {
        std::erase_if(g, [&](uint32_t i) { return !readable[i]; });  // unreadable: never a member
        for (auto& run : runsOf(std::move(g), [&](uint32_t i) { return edge[i]; }))
            byEdge.push_back(std::move(run));
    }
    std::vector<std::vector<uint32_t>>().swap(bySize);
    std::vector<Hash128>().swap(edge);

    // Then the whole content, where the ends did not already cover it.
    std::vector<uint32_t> toHash;
    for (const auto& g : byEdge) {
        if (files[g.front()].size <= kReadWhole) continue;
        for (uint32_t i : g) {
            toHash.push_back(i);
            scan.progress.bytesToHash += files[i].size;
        }
    }
    std::vector<Hash128> full(files.size());
    std::fill(readable.begin(), readable.end(), 0);
    readByFolder(scan, walked, toHash, [&](uint32_t i, const platform::FolderReader& reader) {
        const FileCandidate& c = files[i];
        platform::FolderReader::Range whole{0, static_cast<uint64_t>(c.size), true};
        if (auto h = digestRanges(scan, walked, i, reader, &whole, 1, nullptr)) {
            full[i] = *h;
            readable[i] = 1;
            if (scan.keepContentDigests) scan.keepContentDigest(c.device, c.inode, *h);
        }
        ++scan.progress.filesHashed;
        scan.progress.tick([&] {
            return walked.tree.path(c.folder, walked.tree.name(c.nameOffset, c.nameLength));
        });
    });
    std::vector<std::vector<uint32_t>> result;
    for (auto& g : byEdge) {
        if (files[g.front()].size <= kReadWhole) {
            result.push_back(std::move(g));  // the ends are the whole file
            continue;
        }
        // Unreadable files drop out; a stop leaves the whole group incomplete.
        if (scan.stop.stopRequested() &&
            std::any_of(g.begin(), g.end(), [&](uint32_t i) { return !readable[i]; }))
            continue;
        std::erase_if(g, [&](uint32_t i) { return !readable[i]; });
        for (auto& run : runsOf(std::move(g), [&](uint32_t i) { return full[i]; }))
            result.push_back(std::move(run));
    }
    return result;
}

// What a folder holds: every item beneath (hidden ones and package contents too) by relative
// path, type and size, in path order. Absent when any part cannot be read, so an unreadable
// folder never forms a group.
struct FolderItem {
    std::string rel;
    char type;
    ResourceValues values;
};

std::optional<std::vector<FolderItem>> folderListing(Scan& scan, const std::string& folder) {
    std::vector<FolderItem> items;
    std::mutex mutex;
    platform::WalkOptions options;
    options.stop = scan.stop;
    options.threads = 1;
    auto summary = platform::walkTree({folder}, options, [&](const platform::WalkEntry& e) {
        const ResourceValues& v = e.values;
        char type = v.isRegularFile ? 'F' : v.isDirectory ? 'D' : v.isSymbolicLink ? 'L' : 'O';
        std::lock_guard lock(mutex);
        items.push_back(FolderItem{v.path.substr(folder.size()), type, v});
    });
    if (summary.stopped || !summary.errors.empty()) return std::nullopt;
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.rel < b.rel; });
    return items;
}

// The signature of a listing; with withContent, each file's content digest too (empty when a
// file cannot be read).
std::string folderSignature(Scan& scan, const std::vector<FolderItem>& items, bool withContent) {
    platform::Digest signature(DigestAlgorithm::XXH3_128);
    for (const FolderItem& it : items) {
        std::string line =
            std::string(1, it.type) + it.rel + '\0' + std::to_string(it.values.fileSize);
        if (withContent && it.type == 'F' && it.values.fileSize > 0) {
            std::string digest = scan.contentDigest(it.values);
            if (digest.empty()) return {};
            line += ' ' + digest;
        }
        line += '\n';
        signature.update(line);
    }
    return signature.hex();
}

// Equal folders: equal size, then equal listing (names, types, sizes; cheap), then equal
// content of every file.
std::vector<std::vector<Candidate>> folderGroups(Scan& scan, std::vector<Candidate> folders,
                                                 const std::vector<int64_t>& folderBytes) {
    for (auto& c : folders) c.size = c.folder < folderBytes.size() ? folderBytes[c.folder] : 0;
    std::erase_if(folders, [&](const Candidate& c) { return c.size < scan.request.minSize; });
    dropSecondNames(folders);
    auto bySize = splitBy(std::move(folders), [](const Candidate& c) { return c.size; });
    std::vector<Candidate*> members;
    for (auto& g : bySize)
        for (auto& c : g) members.push_back(&c);
    std::vector<std::optional<std::vector<FolderItem>>> listings(members.size());
    std::vector<std::string> keys(members.size());
    platform::concurrentPerform(members.size(), [&](size_t i) {
        if (scan.stop.stopRequested()) return;
        listings[i] = folderListing(scan, members[i]->values.path);
        if (listings[i])
            keys[i] = std::to_string(members[i]->size) + folderSignature(scan, *listings[i], false);
    });
    if (scan.stop.stopRequested()) return {};
    std::map<std::string, std::vector<size_t>> byListing;
    for (size_t i = 0; i < members.size(); ++i)
        if (!keys[i].empty()) byListing[keys[i]].push_back(i);
    std::vector<size_t> toSign;
    for (const auto& [key, list] : byListing)
        if (list.size() >= 2) toSign.insert(toSign.end(), list.begin(), list.end());
    std::vector<std::string> signatures(members.size());
    platform::concurrentPerform(toSign.size(), [&](size_t k) {
        if (scan.stop.stopRequested()) return;
        size_t i = toSign[k];
        signatures[i] = folderSignature(scan, *listings[i], true);
    });
    if (scan.stop.stopRequested()) return {};
    std::map<std::string, std::vector<Candidate>> split;
    for (size_t i : toSign)
        if (!signatures[i].empty())
            split[keys[i] + signatures[i]].push_back(std::move(*members[i]));
    std::vector<std::vector<Candidate>> out;
    for (auto& [key, list] : split)
        if (list.size() >= 2) out.push_back(std::move(list));
    return out;
}

DetailInfoPtr memberDetail(const Candidate& c) {
    return FolderServices::foundRecord(c.values, c.size);
}

// A file member, from the walk's stat alone; its icon and description are its group's (shared,
// not copied).
DetailInfoPtr fileMemberDetail(const ResourceValues& v, bool canModify, const Image& icon,
                               const SharedText& description) {
    DetailInfo::Fields fields;
    fields.title = v.name;
    fields.icon = icon;
    fields.size = v.fileSize;
    fields.date = v.contentModificationDate.value_or(std::chrono::system_clock::now());
    fields.url = FileURL::fromPath(v.path, false);
    fields.description = description;
    fields.isHidden = v.isHidden;
    fields.canModify = canModify;
    auto d = std::make_shared<DetailInfo>(std::move(fields));
    d->identity = platform::itemIdentityOf(v);
    d->linkCount = static_cast<uint8_t>(std::min<uint64_t>(v.linkCount, 255));
    return d;
}

// The group parent: made from the first member, sized for all of them.
DetailInfoPtr groupDetail(std::vector<DetailInfoPtr> members) {
    const DetailInfo& first = *members.front();
    int64_t size = first.size * static_cast<int64_t>(members.size());
    for (size_t i = 0; i < members.size(); ++i) members[i]->findex = static_cast<int64_t>(i);
    DetailInfo::Fields fields;
    fields.title = first.title;
    fields.icon = first.icon;
    fields.size = size;
    fields.kind = first.kind;
    fields.date = first.date;
    fields.url = first.url;
    fields.description = first.description;
    fields.isHidden = first.isHidden;
    fields.canModify = first.canModify;
    fields.childrenInfos = ChildrenInfos{0, 0, size, static_cast<int64_t>(members.size())};
    fields.children = std::move(members);
    return std::make_shared<DetailInfo>(std::move(fields));
}

CategoryInfoPtr categoryTitled(const std::vector<CategoryInfoPtr>& list, const std::string& title) {
    for (const auto& c : list)
        if (c->title == title) return c;
    return nullptr;
}

// The category of a file group whose type the scan did not already settle: its first member's
// name and first bytes, read now.
int classifyByFirstMember(const DetailInfo& g) {
    std::string path = g.url.path();
    auto head = platform::readFilePrefix(path, platform::kSniffLength);
    const char* sniffed =
        head ? platform::sniffContentType(reinterpret_cast<const unsigned char*>(head->data()),
                                          head->size())
             : nullptr;
    std::string name = path.substr(path.rfind('/') + 1);
    return DuplicateService::classify(
        platform::contentTypeAncestors(platform::contentTypeOfNameAndSniff(name, sniffed)));
}

// Files the groups of "All" (in order) into the type categories and "File"; sets every size.
// known gives the category of groups the scan already typed.
void fileGroupsIntoCategories(std::vector<CategoryInfoPtr>& categories, int64_t& total,
                              const std::unordered_map<const DetailInfo*, int>& known = {}) {
    for (const auto& c : categories) {
        c->size = 0;
    }
    CategoryInfoPtr all = categoryTitled(categories, kDuplicateAllTitle);
    total = 0;
    if (!all) return;
    CategoryInfoPtr fileCategory = categoryTitled(categories, "File");
    for (size_t i = 0; i < all->details.size(); ++i) {
        const DetailInfoPtr& g = all->details[i];
        total += g->size;
        g->findex = static_cast<int64_t>(i);
        g->hashValue = g->findex;
        g->childrenInfos.finder = g->findex;
        int index = kDuplicateFolder;
        if (g->kind != DetailKind::Folder && g->kind != DetailKind::Package) {
            auto it = known.find(g.get());
            index = it != known.end() ? it->second : classifyByFirstMember(*g);
        }
        std::string title = duplicateCategoryTitle(index);
        if (auto c = categoryTitled(categories, title)) {
            c->size += g->size;
            c->details.push_back(g);
        }
        if (title != "Folder" && fileCategory) {
            fileCategory->size += g->size;
            fileCategory->details.push_back(g);
        }
    }
    all->size = total;
}

// Whether a member is one name of a file that has others: as the scan saw it where it counted
// the names, else read now. A folder has no other names.
bool hasOtherNames(const DetailInfo& m) {
    if (m.kind != DetailKind::File) return false;
    if (m.linkCount > 0) return m.linkCount > 1;
    auto v = platform::resourceValues(m.url.path());
    return v && v->isRegularFile && v->linkCount > 1;
}

}  // namespace

const char* duplicateCategoryTitle(int index) {
    static const char* const titles[] = {"Medias", "Picutre", "Document",
                                         "Other",  "File",    "Folder"};
    return index >= 0 && index < 6 ? titles[index] : "Other";
}

std::optional<DuplicateVariant> duplicateVariantOf(const std::string& version) {
    if (version == "pro") return DuplicateVariant::Pro;
    if (version == "regular") return DuplicateVariant::Regular;
    return std::nullopt;
}

int DuplicateService::classify(const std::vector<std::string>& contentTypes) {
    for (std::string t : contentTypes) {
        std::transform(t.begin(), t.end(), t.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        // The MIME names of this platform say "video/", "audio/", "text/" and
        // "inode/directory" where the type identifiers say movie, audio, text and folder. A disk
        // image ("application/x-cd-image") is no picture.
        auto starts = [&t](const char* prefix) { return t.rfind(prefix, 0) == 0; };
        auto has = [&t](const char* part) { return t.find(part) != std::string::npos; };
        if (starts("image/") || (has("image") && !starts("application/"))) return kDuplicatePicture;
        if (has("movie") || starts("video/") || starts("audio/") || has("public.audio"))
            return kDuplicateMedias;
        if (has("document") || starts("text/") || has("public.text") || has("pdf") ||
            has("msword") || has("ms-excel") || has("ms-powerpoint") || has("rtf"))
            return kDuplicateDocument;
        if (t.find("folder") != std::string::npos || t == "inode/directory")
            return kDuplicateFolder;
    }
    return kDuplicateOther;
}

platform::Completion<DuplicateOutcome> DuplicateService::run(const DuplicateRequest& request) {
    DuplicateOutcome outcome;
    outcome.feature = request.feature;
    const int64_t finder = request.feature ? request.feature->finder : -1;
    // Writing 2 into the status table then stops this run.
    auto stop = beginRun(finder, request.stop);
    Scan scan(request, stop);

    std::vector<std::string> roots = request.roots;
    if (roots.empty()) {
        const auto& layout = platform::Layout::current();
        roots.push_back(request.variant == DuplicateVariant::Regular ? layout.documents()
                                                                     : layout.home());
    }
    scan.progress.phase("Walking");
    Walked walked = walk(scan, roots);
    scan.keepContentDigests = !walked.folders.empty();
    auto files = fileGroups(scan, walked);
    auto folders = folderGroups(scan, std::move(walked.folders), walked.folderBytes);
    {
        // Only the members of groups are needed from here on: the rest of the candidates go
        // before the records are made.
        size_t count = 0;
        for (const auto& g : files) count += g.size();
        std::vector<FileCandidate> kept;
        kept.reserve(count);  // exact: a doubled vector would hold up to twice the members
        for (auto& g : files)
            for (uint32_t& i : g) {
                kept.push_back(walked.files[i]);
                i = static_cast<uint32_t>(kept.size() - 1);
            }
        walked.files = std::move(kept);
        std::vector<int64_t>().swap(walked.folderBytes);
    }

    scan.progress.phase("Make List");
    if (request.status) request.status("Make List", 0);
    // Members in path order; groups by the bytes they hold, largest first.
    std::vector<DetailInfoPtr> groups;
    groups.reserve(folders.size() + files.size());
    for (auto& g : folders) {
        std::sort(g.begin(), g.end(), [](const Candidate& a, const Candidate& b) {
            return a.values.path < b.values.path;
        });
        std::vector<DetailInfoPtr> members;
        members.reserve(g.size());
        for (const auto& c : g) members.push_back(memberDetail(c));
        groups.push_back(groupDetail(std::move(members)));
    }
    // A file group's type, icon and description come once from its first member; whether a
    // member may be removed from its folder's rights, read once per folder.
    std::unordered_map<const DetailInfo*, int> typeOfGroup;
    std::unordered_map<uint32_t, platform::FolderRemovalRights> rights;
    for (const auto& g : files) {
        std::vector<std::pair<std::string, uint32_t>> named;
        named.reserve(g.size());
        for (uint32_t i : g) {
            const FileCandidate& c = walked.files[i];
            named.emplace_back(
                walked.tree.path(c.folder, walked.tree.name(c.nameOffset, c.nameLength)), i);
        }
        std::sort(named.begin(), named.end());
        const FileCandidate& first = walked.files[named.front().second];
        std::string mime = platform::contentTypeOfNameAndSniff(
            std::string(walked.tree.name(first.nameOffset, first.nameLength)), first.sniffed);
        std::string iconName = platform::contentTypeIconName(mime);
        Image icon{iconName.empty() ? "text-x-generic" : iconName};
        SharedText description = platform::contentTypeDescription(mime);
        std::vector<DetailInfoPtr> members;
        members.reserve(named.size());  // kept as the group's children: no spare capacity
        for (const auto& [path, i] : named) {
            const FileCandidate& c = walked.files[i];
            ResourceValues v;
            v.path = path;
            v.name = walked.tree.name(c.nameOffset, c.nameLength);
            v.isRegularFile = true;
            v.fileSize = c.size;
            v.device = c.device;
            v.inode = c.inode;
            v.owner = c.owner;
            v.linkCount = c.linkCount;
            if (c.modified != INT64_MIN)
                v.contentModificationDate =
                    platform::TimePoint(std::chrono::duration_cast<platform::TimePoint::duration>(
                        std::chrono::nanoseconds(c.modified)));
            auto r = rights.find(c.folder);
            if (r == rights.end())
                r = rights
                        .emplace(c.folder,
                                 platform::folderRemovalRights(walked.tree.folderPath(c.folder)))
                        .first;
            members.push_back(
                fileMemberDetail(v, platform::isDeletableIn(v, r->second), icon, description));
        }
        groups.push_back(groupDetail(std::move(members)));
        typeOfGroup[groups.back().get()] =
            DuplicateService::classify(platform::contentTypeAncestors(mime));
    }
    walked = Walked{};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DetailInfoPtr& a, const DetailInfoPtr& b) {
                         if (a->size != b->size) return a->size > b->size;
                         return a->url.path() < b->url.path();
                     });
    if (request.feature) {
        auto& categories = request.feature->categoryInfo;
        for (const auto& c : categories) c->details.clear();
        if (auto all = categoryTitled(categories, kDuplicateAllTitle)) all->details = groups;
        fileGroupsIntoCategories(categories, outcome.total, typeOfGroup);
    } else {
        for (const auto& g : groups) outcome.total += g->size;
    }
    outcome.groups = static_cast<int64_t>(groups.size());
    const bool stopped = stop.stopRequested();
    platform::appendProblems(outcome.problems, scan.errors);
    if (finder >= 0) setScanStatus(finder, kScanFinished);
    return {std::move(outcome), {}, stopped};
}

platform::RunHandlePtr DuplicateService::start(DuplicateRequest request,
                                               platform::RunObserver<DuplicateOutcome> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    request.stop = handle->stopToken();
    request.progress = [throttle](const DuplicateProgress& p) {
        bool hashing = p.bytesToHash > 0;
        throttle->update(platform::Progress{p.phase, hashing ? p.filesHashed : p.itemsWalked,
                                            p.bytesHashed, p.currentPath,
                                            hashing ? p.fraction : -1});
    };
    platform::runOnPool<DuplicateOutcome>(
        handle, throttle, [request = std::move(request)] { return run(request); },
        std::move(observer.done));
    return handle;
}

void DuplicateService::scanDuplicate(const FeatureInfoPtr& feature, const std::string& version,
                                     std::function<void(const std::string&, int64_t)> status,
                                     std::function<void(float)> progress,
                                     std::function<void(int64_t, int64_t)> entryDone,
                                     std::function<void(const FeatureInfoPtr&, int64_t)> completion,
                                     platform::ConcurrentQueue& queue) {
    auto variant = duplicateVariantOf(version);
    if (!variant) return;
    queue.async([=] {
        DuplicateRequest r;
        r.feature = feature;
        r.variant = *variant;
        r.layoutRoot = platform::Layout::current().root();
        r.status = status;
        if (progress)
            r.progress = [progress](const DuplicateProgress& p) {
                progress(static_cast<float>(p.fraction));
            };
        auto out = run(r).results;
        if (entryDone) entryDone(-1, 0);
        platform::MainQueue::shared().async([completion, out] {
            if (completion) completion(out.feature, out.total);
        });
    });
}

void DuplicateService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                            platform::ConcurrentQueue& queue) {
    queue.async([feature, callbacks, variant = variant_] {
        DuplicateRequest r;
        r.feature = feature;
        r.variant = variant;
        r.stop = callbacks.stop;
        r.layoutRoot = platform::Layout::current().root();
        r.progress = [callbacks](const DuplicateProgress& p) {
            platform::MainQueue::shared().async([callbacks, p] {
                if (callbacks.progress) callbacks.progress(p.currentPath, p.bytesHashed);
                if (callbacks.percent) callbacks.percent(p.fraction);
            });
        };
        run(r);
        ScanResults results = fileResultsOf(*feature);
        platform::MainQueue::shared().async([callbacks, results] {
            if (callbacks.done) callbacks.done(results);
        });
    });
}

void DuplicateService::installAsFrameworkEngine() {
    DuplicateScanService::setEngine(
        [](const FeatureInfoPtr& feature, const std::vector<std::string>& scanPaths,
           const std::string& version, int64_t limitBytes, const FrameworkCallbacks& callbacks) {
            auto variant = duplicateVariantOf(version);
            DuplicateRequest r;
            r.feature = feature;
            r.variant = variant.value_or(DuplicateVariant::Pro);
            r.roots = scanPaths;
            r.layoutRoot = platform::Layout::current().root();
            if (limitBytes > 0) r.minSize = limitBytes;
            r.progress = [callbacks](const DuplicateProgress& p) {
                if (callbacks.progress) callbacks.progress(p.currentPath, p.bytesHashed);
                if (callbacks.showPercent) callbacks.showPercent(p.fraction);
            };
            DuplicateOutcome out;
            if (variant) out = run(r).results;
            if (callbacks.singleDone && feature)
                for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
                    callbacks.singleDone(static_cast<int64_t>(i), feature->categoryInfo[i]->size);
            if (callbacks.done) callbacks.done(feature, out.total);
        });
}

int64_t DuplicateService::freeableKeepingOne(const std::vector<DetailInfoPtr>& groups) {
    // Widest first: folder groups, the shallowest first, then files.
    std::vector<const DetailInfo*> order;
    for (const auto& g : groups) order.push_back(g.get());
    auto depth = [](const DetailInfo* g) {
        std::string p = g->url.path();
        return std::count(p.begin(), p.end(), '/');
    };
    std::stable_sort(order.begin(), order.end(), [&](const DetailInfo* a, const DetailInfo* b) {
        bool fa = a->kind != DetailKind::File, fb = b->kind != DetailKind::File;
        if (fa != fb) return fa;
        return depth(a) < depth(b);
    });
    std::set<std::string> goneFolders;
    auto insideGone = [&](const std::string& path) {
        return platform::isInsideAny(path, goneFolders);
    };
    // The files counted, each once whatever its names: summed at the end, after duplicates of
    // an identity are dropped (kept flat: a node per member would outweigh the members).
    struct Counted {
        uint64_t device, inode;
        int64_t size;
    };
    std::vector<Counted> counted;
    int64_t freeable = 0;
    std::vector<const DetailInfo*> left;
    // Whether a member's file has other names; read at most once per member (a member belongs
    // to one group).
    std::vector<signed char> linkedOf;
    for (const DetailInfo* g : order) {
        left.clear();
        for (const auto& m : g->children)
            if (!insideGone(m->url.path())) left.push_back(m.get());
        if (left.size() < 2) continue;
        linkedOf.assign(left.size(), -1);
        auto linkedAt = [&](size_t i) {
            if (linkedOf[i] < 0) linkedOf[i] = hasOtherNames(*left[i]) ? 1 : 0;
            return linkedOf[i] == 1;
        };
        // Keep a name of a multiply linked file where there is one: removing it frees nothing.
        size_t keep = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            if (linkedAt(i)) {
                keep = i;
                break;
            }
        }
        for (size_t i = 0; i < left.size(); ++i) {
            if (i == keep) continue;
            const DetailInfo* m = left[i];
            if (m->kind != DetailKind::File) goneFolders.insert(m->url.path());
            if (linkedAt(i)) continue;
            if (m->identity)
                counted.push_back(Counted{m->identity->device, m->identity->inode, m->size});
            else
                freeable += m->size;
        }
    }
    // The first one counted of each identity, as the order above met them.
    std::stable_sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    for (size_t i = 0; i < counted.size(); ++i)
        if (i == 0 || counted[i].device != counted[i - 1].device ||
            counted[i].inode != counted[i - 1].inode)
            freeable += counted[i].size;
    return freeable;
}

void DuplicateService::reorganize(std::vector<CategoryInfoPtr>& categories, int64_t allIndex) {
    if (allIndex < 0 || allIndex >= static_cast<int64_t>(categories.size())) return;
    CategoryInfoPtr all = categories[static_cast<size_t>(allIndex)];
    for (size_t i = 1; i < categories.size(); ++i)
        if (categories[i] != all) categories[i]->details.clear();
    std::vector<DetailInfoPtr> kept;
    for (const auto& g : all->details)
        if (g->children.size() >= 2) kept.push_back(g);
    if (categories.front() != all) categories.front()->details.clear();
    all->details = std::move(kept);
    for (const auto& g : all->details) {
        g->size = 0;
        for (const auto& c : g->children) g->size += c->size;
        g->childrenInfos.totalSize = g->size;
        g->childrenInfos.totalNumber = static_cast<int64_t>(g->children.size());
        for (size_t k = 0; k < g->children.size(); ++k)
            g->children[k]->findex = static_cast<int64_t>(k);
    }
    int64_t total = 0;
    fileGroupsIntoCategories(categories, total);
}

// ----- choosing the copies a clean removes -----

namespace {

CategoryInfoPtr allCategory(const FeatureInfo& feature) {
    return categoryTitled(feature.categoryInfo, kDuplicateAllTitle);
}

bool isFolderMember(const DetailInfo& d) {
    return d.kind == DetailKind::Folder || d.kind == DetailKind::Package;
}

// The ticked folders, for "is this path inside a removed folder".
std::vector<std::string> tickedFolders(const CategoryInfo& all) {
    std::vector<std::string> out;
    for (const auto& g : all.details)
        for (const auto& m : g->children)
            if (m->state == TickState::ticked && isFolderMember(*m)) out.push_back(m->url.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The ticked folder that holds path, or "".
std::string removedAncestor(const std::string& path, const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        if (isUnder(path, f)) return f;
    return {};
}

bool survives(const DetailInfo& m, const std::vector<std::string>& folders) {
    return m.state != TickState::ticked && removedAncestor(m.url.path(), folders).empty();
}

}  // namespace

std::vector<std::string> groupsWithoutSurvivor(const FeatureInfo& feature) {
    std::vector<std::string> out;
    CategoryInfoPtr all = allCategory(feature);
    if (!all) return out;
    auto folders = tickedFolders(*all);
    for (const auto& g : all->details) {
        bool any = std::any_of(g->children.begin(), g->children.end(),
                               [&](const auto& m) { return survives(*m, folders); });
        if (!any && !g->children.empty()) out.push_back(g->url.path());
    }
    return out;
}

KeepChoice chooseCopiesToRemove(FeatureInfo& feature, KeepRule rule) {
    KeepChoice choice;
    CategoryInfoPtr all = allCategory(feature);
    if (!all) return choice;
    for (const auto& g : all->details) {
        if (g->children.empty()) continue;
        size_t keep = 0;
        for (size_t k = 1; k < g->children.size(); ++k) {
            const auto& a = g->children[k];
            const auto& b = g->children[keep];
            bool better = rule == KeepRule::First    ? a->url.path() < b->url.path()
                          : rule == KeepRule::Newest ? a->date > b->date
                                                     : a->date < b->date;
            if (better) keep = k;
        }
        for (size_t k = 0; k < g->children.size(); ++k) g->children[k]->state = tickedIf(k != keep);
    }
    // Every group must keep a member that is neither ticked nor inside a ticked folder. Each
    // pass unticks at least one member, so this ends.
    for (bool changed = true; changed;) {
        changed = false;
        auto folders = tickedFolders(*all);
        for (const auto& g : all->details) {
            bool any = std::any_of(g->children.begin(), g->children.end(),
                                   [&](const auto& m) { return survives(*m, folders); });
            if (any || g->children.empty()) continue;
            // Prefer keeping a member itself; failing that, the folder that would take it.
            DetailInfoPtr rescue;
            for (const auto& m : g->children)
                if (m->state == TickState::ticked &&
                    removedAncestor(m->url.path(), folders).empty()) {
                    rescue = m;
                    break;
                }
            if (rescue) {
                rescue->state = TickState::unticked;
                choice.keptForSafety.push_back(rescue->url.path());
            } else {
                std::string folder = removedAncestor(g->children.front()->url.path(), folders);
                for (const auto& h : all->details)
                    for (const auto& m : h->children)
                        if (m->state == TickState::ticked && m->url.path() == folder)
                            m->state = TickState::unticked;
                choice.keptForSafety.push_back(folder);
            }
            changed = true;
            break;
        }
    }
    // A ticked member inside a ticked folder goes with the folder: untick it so that it is
    // neither removed nor counted twice.
    auto folders = tickedFolders(*all);
    for (const auto& g : all->details)
        for (const auto& m : g->children)
            if (m->state == TickState::ticked && !removedAncestor(m->url.path(), folders).empty()) {
                m->state = TickState::unticked;
                choice.insideRemovedFolder.push_back(m->url.path());
            }
    std::set<std::string> counted;
    for (const auto& g : all->details) {
        for (const auto& m : g->children) {
            if (m->state != TickState::ticked || !counted.insert(m->url.path()).second) continue;
            ++choice.ticked;
            // Removing one name of a file that has others frees nothing.
            if (!hasOtherNames(*m)) choice.bytes += m->size;
        }
        g->state = derivedState(g->children);
    }
    return choice;
}

}  // namespace clarimond
