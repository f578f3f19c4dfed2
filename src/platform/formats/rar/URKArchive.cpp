#include "platform/formats/rar/URKArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "platform/core/Path.h"
#include "platform/formats/rar/RarPlainStream.h"

namespace clarimond::platform {

struct URKArchive::Layout {
    int fd = -1;
    rar::ArchiveFacts facts;
    std::unique_ptr<rar::KeyCache> keys;
    ~Layout() {
        if (fd >= 0) close(fd);
    }
};

namespace {

URKError err(URKErrorCode code, std::string message) { return {code, std::move(message)}; }

// One pass of libarchive over the archive, fed by the plain stream.
class Pass {
  public:
    ~Pass() {
        if (a_) archive_read_free(a_);
    }

    bool open(URKArchive::Layout& layout, URKError* error) {
        a_ = archive_read_new();
        archive_read_support_format_rar(a_);
        archive_read_support_format_rar5(a_);
        // Plain archives go through the stream too: it keeps each file's CRC, which libarchive
        // does not check for stored files.
        if (!layout.keys) layout.keys = std::make_unique<rar::KeyCache>("");
        stream_ = rar::makePlainStream(layout.fd, layout.facts, *layout.keys);
        int r = archive_read_open(a_, stream_.get(), nullptr, &Pass::read, nullptr);
        if (r != ARCHIVE_OK) {
            *error = failure(URKErrorCode::badArchive);
            return false;
        }
        return true;
    }

    // ARCHIVE_OK with an entry, ARCHIVE_EOF at the end, else a failure (error filled).
    int next(archive_entry** entry, URKError* error) {
        int r = archive_read_next_header(a_, entry);
        if (r == ARCHIVE_EOF) {
            if (stream_ && stream_->failure()) {
                *error = *stream_->failure();
                return ARCHIVE_FATAL;
            }
            return r;
        }
        if (r < ARCHIVE_WARN) {
            *error = failure(URKErrorCode::badArchive);
            return ARCHIVE_FATAL;
        }
        ++index_;
        return ARCHIVE_OK;
    }

    // What the stream must check itself for the current entry.
    rar::EntryCheck check() const {
        if (!stream_ || index_ <= 0 || static_cast<size_t>(index_) > stream_->checks().size())
            return {};
        return stream_->checks()[static_cast<size_t>(index_ - 1)];
    }

    bool streamFailed() const { return stream_ && stream_->failure(); }
    URKError failure(URKErrorCode fallback) const {
        if (stream_ && stream_->failure()) return *stream_->failure();
        const char* text = archive_error_string(a_);
        std::string message = text ? text : "the archive cannot be read";
        URKErrorCode code = fallback;
        if (message.find("CRC") != std::string::npos ||
            message.find("hecksum") != std::string::npos)
            code = URKErrorCode::badData;
        if (message.find("ncrypt") != std::string::npos) code = URKErrorCode::unsupported;
        return err(code, message);
    }

    archive* handle() const { return a_; }
    size_t entryCount() const { return static_cast<size_t>(index_); }

  private:
    static la_ssize_t read(archive*, void* context, const void** buffer) {
        auto* s = static_cast<rar::PlainStream*>(context);
        size_t size = 0;
        if (!s->next(buffer, &size)) return s->failure() ? ARCHIVE_FATAL : 0;
        return static_cast<la_ssize_t>(size);
    }

    archive* a_ = nullptr;
    std::unique_ptr<rar::PlainStream> stream_;
    long index_ = 0;
};

URKFileInfo infoOf(archive_entry* e, const rar::EntryCheck& check) {
    URKFileInfo info;
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    info.filename = name ? name : "";
    platform::trimTrailingSlashes(info.filename);
    info.uncompressedSize = archive_entry_size(e);
    const auto type = archive_entry_filetype(e);
    info.isDirectory = type == AE_IFDIR;
    // The UTF-8 forms first: the plain ones are empty for a name the locale cannot show, and a
    // link read as nothing would be dropped or written as an empty file.
    const char* link = archive_entry_symlink_utf8(e);
    if (!link) link = archive_entry_symlink(e);
    const char* hard = archive_entry_hardlink_utf8(e);
    if (!hard) hard = archive_entry_hardlink(e);
    if (type == AE_IFLNK || link) {
        info.isSymlink = true;
        info.linkTarget = link ? link : "";
    } else if (hard) {
        info.isHardlink = true;
        info.linkTarget = hard;
    }
    if (info.isDirectory || info.isSymlink || info.isHardlink) info.uncompressedSize = 0;
    info.isEncryptedWithPassword = check.encrypted;
    info.lastModified = archive_entry_mtime(e);
    info.lastModifiedNanoseconds = archive_entry_mtime_nsec(e);
    if (info.lastModifiedNanoseconds == 0) info.lastModifiedNanoseconds = check.mtimeNanoseconds;
    return info;
}

std::vector<std::string> splitPath(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// The components of an entry name; nullopt when it is absolute or climbs with "..".
std::optional<std::vector<std::string>> confinedComponents(const std::string& name) {
    if (name.empty() || name[0] == '/') return std::nullopt;
    std::vector<std::string> parts;
    for (auto& part : splitPath(name)) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
    return out;
}
std::string joined(const std::vector<std::string>& parts) { return joined(parts, parts.size()); }

// Whether a symbolic link at the entry's place, pointing at target, stays inside the
// destination by its text alone: relative, its ".." only leading and never above the
// destination. Links are never followed while writing, but a user who later opens one must
// not be taken outside.
bool linkStaysInside(const std::vector<std::string>& entry, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    long depth = static_cast<long>(entry.size()) - 1;
    bool descended = false;
    for (const auto& part : splitPath(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (descended || --depth < 0) return false;
        } else {
            descended = true;
            ++depth;
        }
    }
    return true;
}

// The tree an extraction leaves, from the archive's entries alone: links are judged against it
// (a link's target may be another link), never against the disk while writing.
struct Node {
    enum Kind { folder, file, symlink, hardlink } kind = folder;
    std::string target;  // as stored, for links
    // A symbolic link, or a hard link to one (the same link at another place): what it reads.
    std::optional<std::string> symbolic;
};
using Tree = std::map<std::string, Node>;

enum class Reach { inside, destination, outside, loop };

// Where target leads when read in the folder `from` of the final tree, following every link on
// the way (at most 40, as the kernel does). Names the archive does not hold count as folders:
// the user may make them later, and the walk must hold then too.
Reach resolve(const Tree& tree, std::vector<std::string> from, const std::string& target) {
    if (target.empty() || target[0] == '/') return Reach::outside;
    std::deque<std::string> todo;
    for (auto& p : splitPath(target)) todo.push_back(std::move(p));
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (from.empty()) return Reach::outside;
            from.pop_back();
            continue;
        }
        from.push_back(part);
        auto it = tree.find(joined(from));
        if (it == tree.end() || !it->second.symbolic) continue;
        if (++hops > 40) return Reach::loop;
        from.pop_back();  // a link's target is read in the link's own folder
        const std::string& next = *it->second.symbolic;
        if (next.empty() || next[0] == '/') return Reach::outside;
        auto parts = splitPath(next);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return from.empty() ? Reach::destination : Reach::inside;
}

// Why a symbolic link (or a hard link to one) at parts, reading target, must not be made.
std::optional<std::string> unsafeLink(const Tree& tree, const std::vector<std::string>& parts,
                                      const std::string& name, const std::string& target) {
    const std::string quoted = "\"" + name + "\"";
    if (target.empty()) return quoted + " is a link with no target";
    auto steps = splitPath(target);
    if (std::all_of(steps.begin(), steps.end(),
                    [](const std::string& s) { return s.empty() || s == "."; }))
        return quoted + " is a link to its own folder (" + target + ")";
    if (!linkStaysInside(parts, target))
        return quoted + " is a link pointing outside the destination (" + target + ")";
    std::vector<std::string> folder(parts.begin(), parts.end() - 1);
    switch (resolve(tree, folder, target)) {
        case Reach::inside:
            return std::nullopt;
        case Reach::destination:
            return quoted + " is a link to the destination itself (" + target + ")";
        case Reach::loop:
            return quoted + " is a loop of links (" + target + ")";
        case Reach::outside:
            break;
    }
    return quoted + " is a link that leads outside the destination through other links (" + target +
           ")";
}

// What the extraction will make, and in which order the links come.
struct Plan {
    Tree tree;
    // For each hard link entry, the path of the entry it will be linked to (the end of a chain
    // of hard links: a file, or a symbolic link).
    std::map<size_t, std::vector<std::string>> hardlinkTo;
};

// The plan, or why the archive must not be extracted: every entry and every link must stay
// inside the destination, in the final tree and through any chain of links.
std::optional<std::string> planExtraction(const std::vector<URKFileInfo>& entries, Plan& plan) {
    Tree& tree = plan.tree;
    std::vector<std::vector<std::string>> paths;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        auto parts = confinedComponents(e.filename);
        if (!parts) return "\"" + e.filename + "\" names a place outside the destination";
        if (parts->empty() && !e.isDirectory) return "an entry has no name";
        paths.push_back(std::move(*parts));
    }
    // The folders on the way first, so that a link and a folder of the same name meet whatever
    // the order of the entries.
    for (const auto& p : paths)
        for (size_t n = 1; n < p.size(); ++n) tree.emplace(joined(p, n), Node{});
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (paths[i].empty()) continue;
        Node node;
        node.kind = e.isDirectory  ? Node::folder
                    : e.isSymlink  ? Node::symlink
                    : e.isHardlink ? Node::hardlink
                                   : Node::file;
        node.target = e.linkTarget;
        if (e.isSymlink) node.symbolic = e.linkTarget;
        auto [it, added] = tree.emplace(joined(paths[i]), node);
        if (added) continue;
        const bool link = node.kind == Node::symlink || node.kind == Node::hardlink;
        const bool otherLink =
            it->second.kind == Node::symlink || it->second.kind == Node::hardlink;
        if ((link && it->second.kind == Node::folder) || (otherLink && node.kind == Node::folder))
            return "\"" + e.filename + "\" would be written through a link";
        if (link || otherLink) return "\"" + e.filename + "\" is in the archive twice";
        // Two files of one name: the second fails when it is created (nothing is replaced).
    }
    // Hard links: each ends, through any chain of hard links, at a file or a symbolic link of
    // the archive. One that ends at a symbolic link is that link again at another place, and is
    // judged as one there.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].isHardlink) continue;
        const std::string quoted = "\"" + entries[i].filename + "\"";
        std::vector<std::string> at = paths[i];
        for (int hops = 0;; ++hops) {
            const std::string& target = tree.at(joined(at)).target;
            auto next = confinedComponents(target);
            if (!next) return quoted + " is a hard link to a file outside the destination";
            if (next->empty())
                return quoted + " is a hard link to the destination itself (" + target + ")";
            auto it = tree.find(joined(*next));
            if (it == tree.end() || hops > 40)
                return quoted + " is a hard link to a file the archive does not hold (" + target +
                       ")";
            at = std::move(*next);
            if (it->second.kind == Node::folder)
                return quoted + " is a hard link to a folder (" + target + ")";
            if (it->second.kind == Node::hardlink) continue;
            if (it->second.kind == Node::symlink)
                tree.at(joined(paths[i])).symbolic = it->second.target;
            plan.hardlinkTo[i] = at;
            break;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (!e.isSymlink && !e.isHardlink) continue;
        const Node& node = tree.at(joined(paths[i]));
        if (!node.symbolic) continue;
        if (auto why = unsafeLink(tree, paths[i], e.filename, *node.symbolic)) return why;
    }
    return std::nullopt;
}

// Everything one extraction creates, so that a failure can take it back.
class Extraction {
  public:
    Extraction(int root, mode_t umask) : root_(root), umask_(umask) {}
    ~Extraction() { closeRoot(); }
    void closeRoot() {
        if (root_ >= 0) close(root_);
        root_ = -1;
    }

    // The folder holding parts[0..n-1], created as needed; -1 with error on failure.
    int openFolder(const std::vector<std::string>& parts, size_t n, URKError* error) {
        int fd = dup(root_);
        for (size_t i = 0; i < n && fd >= 0; ++i) {
            int next =
                openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                if (mkdirat(fd, parts[i].c_str(), 0700) == 0) {
                    created_.push_back({joined(parts, i + 1), true});
                    next = openat(fd, parts[i].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                }
            }
            if (next < 0) {
                *error =
                    errno == ENOTDIR || errno == ELOOP
                        ? err(URKErrorCode::fileExists,
                              "\"" + joined(parts, i + 1) + "\" exists and is not a folder")
                        : err(URKErrorCode::writeFailed, "cannot create \"" + joined(parts, i + 1) +
                                                             "\": " + std::strerror(errno));
                close(fd);
                return -1;
            }
            close(fd);
            fd = next;
        }
        return fd;
    }

    bool makeFolder(const std::vector<std::string>& parts, const URKFileInfo& info,
                    URKError* error) {
        int fd = openFolder(parts, parts.size(), error);
        if (fd < 0) return false;
        close(fd);
        folders_.push_back({parts, info});
        return true;
    }

    // Creates the file (never replacing one); -1 with error on failure.
    int createFile(const std::vector<std::string>& parts, URKError* error) {
        int dir = openFolder(parts, parts.size() - 1, error);
        if (dir < 0) return -1;
        int fd = openat(dir, parts.back().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        int saved = errno;
        close(dir);
        if (fd < 0) {
            *error = saved == EEXIST ? err(URKErrorCode::fileExists,
                                           "\"" + joined(parts, parts.size()) + "\" exists already")
                                     : err(URKErrorCode::writeFailed,
                                           "cannot create \"" + joined(parts, parts.size()) +
                                               "\": " + std::strerror(saved));
            return -1;
        }
        created_.push_back({joined(parts, parts.size()), false});
        return fd;
    }

    // A symbolic link reading info's target, or (hardTarget given) a hard link to that entry.
    bool makeLink(const std::vector<std::string>& parts, const URKFileInfo& info,
                  const std::vector<std::string>* hardTarget, URKError* error) {
        if (!info.isSymlink && (!hardTarget || hardTarget->empty())) {
            *error = err(URKErrorCode::unsafeEntry,
                         "refused: \"" + info.filename + "\" is a hard link with no target");
            return false;
        }
        int dir = openFolder(parts, parts.size() - 1, error);
        if (dir < 0) return false;
        int r;
        if (info.isSymlink) {
            r = symlinkat(info.linkTarget.c_str(), dir, parts.back().c_str());
        } else {
            const auto& target = *hardTarget;
            int from = openFolder(target, target.size() - 1, error);
            if (from < 0) {
                close(dir);
                return false;
            }
            r = linkat(from, target.back().c_str(), dir, parts.back().c_str(), 0);
            close(from);
        }
        int saved = errno;
        close(dir);
        if (r != 0) {
            *error = saved == EEXIST ? err(URKErrorCode::fileExists,
                                           "\"" + joined(parts, parts.size()) + "\" exists already")
                                     : err(URKErrorCode::writeFailed,
                                           "cannot create \"" + joined(parts, parts.size()) +
                                               "\": " + std::strerror(saved));
            return false;
        }
        created_.push_back({joined(parts, parts.size()), false});
        return true;
    }

    void finishFile(int fd, const URKFileInfo& info, mode_t mode) {
        fchmod(fd, mode & 0777 & ~umask_);
        timespec times[2] = {{info.lastModified, info.lastModifiedNanoseconds},
                             {info.lastModified, info.lastModifiedNanoseconds}};
        futimens(fd, times);
    }

    // Folder times and modes last, deepest first, so writing inside them is done.
    void finishFolders(const std::vector<mode_t>& modes) {
        for (size_t i = folders_.size(); i-- > 0;) {
            URKError ignored;
            int fd = openFolder(folders_[i].first, folders_[i].first.size(), &ignored);
            if (fd < 0) continue;
            fchmod(fd, (modes[i] & 0777 & ~umask_) | 0700);
            const URKFileInfo& f = folders_[i].second;
            timespec times[2] = {{f.lastModified, f.lastModifiedNanoseconds},
                                 {f.lastModified, f.lastModifiedNanoseconds}};
            futimens(fd, times);
            close(fd);
        }
    }
    size_t folderCount() const { return folders_.size(); }

    // Removes what this extraction created, newest first.
    void undo() {
        for (size_t i = created_.size(); i-- > 0;)
            unlinkat(root_, created_[i].first.c_str(), created_[i].second ? AT_REMOVEDIR : 0);
        created_.clear();
    }

  private:
    int root_;
    mode_t umask_;
    std::vector<std::pair<std::string, bool>> created_;  // path, is a folder
    std::vector<std::pair<std::vector<std::string>, URKFileInfo>> folders_;
};

bool writeAll(int fd, const char* p, size_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

URKArchive::~URKArchive() = default;

std::unique_ptr<URKArchive> URKArchive::initWithPath(const std::string& path, URKError* error) {
    URKError ignored;
    if (!error) error = &ignored;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = err(URKErrorCode::archiveNotFound,
                     "cannot open the archive: " + std::string(std::strerror(errno)));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = err(URKErrorCode::archiveNotFound, "the archive is not a regular file");
        return nullptr;
    }
    auto layout = std::make_unique<Layout>();
    layout->fd = fd;
    auto facts = rar::scanArchive(fd, error);
    if (!facts) return nullptr;
    if (facts->multiVolume) {
        *error = err(URKErrorCode::unsupported, "split archives (volumes) are not supported");
        return nullptr;
    }
    layout->facts = *facts;
    std::unique_ptr<URKArchive> a(new URKArchive());
    a->path_ = path;
    a->layout_ = std::move(layout);
    return a;
}

bool URKArchive::isPasswordProtected() const { return layout_->facts.dataEncrypted; }
bool URKArchive::hasEncryptedHeaders() const { return layout_->facts.headersEncrypted; }

namespace {
void preparePassword(URKArchive::Layout& layout, const std::optional<std::string>& password) {
    std::string p = password.value_or("");
    if (!layout.keys || layout.keys->password() != p)
        layout.keys = std::make_unique<rar::KeyCache>(p);
}
}  // namespace

bool URKArchive::validatePassword() {
    if (!isPasswordProtected()) return true;
    URKError error;
    return listFileInfo(&error).has_value();
}

std::optional<std::vector<URKFileInfo>> URKArchive::listFileInfo(URKError* error) {
    URKError ignored;
    if (!error) error = &ignored;
    preparePassword(*layout_, password_);
    Pass pass;
    if (!pass.open(*layout_, error)) return std::nullopt;
    std::vector<URKFileInfo> out;
    for (;;) {
        archive_entry* e = nullptr;
        int r = pass.next(&e, error);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return std::nullopt;
        out.push_back(infoOf(e, pass.check()));
        if (archive_read_data_skip(pass.handle()) < ARCHIVE_WARN) {
            *error = pass.failure(URKErrorCode::badArchive);
            return std::nullopt;
        }
    }
    return out;
}

bool URKArchive::extractFilesTo(const std::string& destination, bool /*overwrite*/,
                                const URKProgressBlock& progress, URKError* error,
                                const StopToken& stop) {
    URKError ignored;
    if (!error) error = &ignored;
    // The whole archive is read once first: a wrong password, damaged headers or an unsafe
    // entry end the work before anything is written.
    auto entries = listFileInfo(error);
    if (!entries) return false;
    Plan plan;
    if (auto why = planExtraction(*entries, plan)) {
        *error = err(URKErrorCode::unsafeEntry, "refused: " + *why);
        return false;
    }
    if (stop.stopRequested()) {
        *error = err(URKErrorCode::userCancelled, "stopped");
        return false;
    }
    int64_t total = 0;
    for (const auto& e : *entries) total += e.uncompressedSize;

    // The destination is always a folder made here: an existing one (or a link planted in its
    // place) could lead the extraction into someone else's folder.
    if (mkdir(destination.c_str(), 0700) != 0) {
        *error = errno == EEXIST
                     ? err(URKErrorCode::fileExists,
                           destination + " exists already; extraction makes a new folder")
                     : err(URKErrorCode::writeFailed,
                           "cannot create " + destination + ": " + std::strerror(errno));
        return false;
    }
    int root = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) {
        *error = err(URKErrorCode::writeFailed,
                     "cannot open " + destination + ": " + std::strerror(errno));
        rmdir(destination.c_str());
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    Extraction x(root, mask);
    std::vector<mode_t> folderModes;

    auto failWith = [&](URKError e) {
        x.undo();
        x.closeRoot();
        rmdir(destination.c_str());
        *error = std::move(e);
        return false;
    };

    Pass pass;
    if (!pass.open(*layout_, error)) return failWith(*error);
    std::vector<char> zeros;
    int64_t done = 0;
    // Links come last, once every file and folder is in place: made earlier, a link could be
    // taken for a folder by a later entry, and its target is judged against the final tree.
    std::vector<std::pair<size_t, std::vector<std::string>>> links;
    for (size_t index = 0;; ++index) {
        archive_entry* e = nullptr;
        URKError e2;
        int r = pass.next(&e, &e2);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return failWith(e2);
        if (stop.stopRequested()) return failWith(err(URKErrorCode::userCancelled, "stopped"));
        URKFileInfo info = infoOf(e, pass.check());
        auto parts = confinedComponents(info.filename);
        if (!parts || index >= entries->size() || (*entries)[index].filename != info.filename ||
            (*entries)[index].isSymlink != info.isSymlink ||
            (*entries)[index].isHardlink != info.isHardlink ||
            (*entries)[index].linkTarget != info.linkTarget)
            return failWith(err(URKErrorCode::badArchive, "the archive changed while it was read"));
        if (parts->empty()) continue;  // the destination itself
        mode_t mode = archive_entry_perm(e);
        if (info.isDirectory) {
            if (!x.makeFolder(*parts, info, &e2)) return failWith(e2);
            folderModes.push_back(mode);
            continue;
        }
        if (info.isSymlink || info.isHardlink) {
            links.emplace_back(index, std::move(*parts));
            continue;
        }
        if (archive_entry_filetype(e) != AE_IFREG) continue;  // devices, pipes: no data
        int fd = x.createFile(*parts, &e2);
        if (fd < 0) return failWith(e2);
        rar::EntryCheck check = pass.check();
        uint32_t crc = 0;
        int64_t written = 0;
        for (;;) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            r = archive_read_data_block(pass.handle(), &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) {
                close(fd);
                URKError why = pass.failure(URKErrorCode::badData);
                // The decoder's words name no entry; and on an encrypted entry's data they
                // mean a wrong password far more often than damage.
                if (!pass.streamFailed())
                    why.message = "\"" + info.filename + "\"" +
                                  (check.encrypted ? " cannot be decrypted: wrong password or a "
                                                     "damaged archive (" +
                                                         why.message + ")"
                                                   : ": " + why.message);
                return failWith(why);
            }
            if (offset > written) {
                // A hole: the checksum covers its zeros.
                zeros.assign(static_cast<size_t>(std::min<int64_t>(offset - written, 1 << 20)), 0);
                while (written < offset) {
                    size_t n = static_cast<size_t>(
                        std::min<int64_t>(offset - written, static_cast<int64_t>(zeros.size())));
                    crc = rar::crc32(crc, zeros.data(), n);
                    written += static_cast<int64_t>(n);
                }
            }
            crc = rar::crc32(crc, buf, size);
            if (!writeAll(fd, static_cast<const char*>(buf), size, offset)) {
                int saved = errno;
                close(fd);
                return failWith(err(URKErrorCode::writeFailed, "cannot write \"" + info.filename +
                                                                   "\": " + std::strerror(saved)));
            }
            written = offset + static_cast<int64_t>(size);
            done += static_cast<int64_t>(size);
            if (progress)
                progress(info, total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 1.0);
            if (stop.stopRequested()) {
                close(fd);
                return failWith(err(URKErrorCode::userCancelled, "stopped"));
            }
        }
        if (!check.matches(crc)) {
            close(fd);
            return failWith(
                err(URKErrorCode::badData, "checksum error in \"" + info.filename +
                                               "\": wrong password or a damaged archive"));
        }
        x.finishFile(fd, info, mode);
        if (close(fd) != 0)
            return failWith(err(URKErrorCode::writeFailed,
                                "cannot write \"" + info.filename + "\": " + std::strerror(errno)));
        if (progress && info.uncompressedSize == 0)
            progress(info, total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 1.0);
    }
    if (pass.entryCount() != entries->size())
        return failWith(err(URKErrorCode::badArchive, "the archive changed while it was read"));
    // Symbolic links before hard links: a hard link may name one.
    for (bool symbolic : {true, false})
        for (const auto& [index, parts] : links) {
            const URKFileInfo& info = (*entries)[index];
            if (info.isSymlink != symbolic) continue;
            URKError e2;
            auto to = plan.hardlinkTo.find(index);
            if (!x.makeLink(parts, info, to == plan.hardlinkTo.end() ? nullptr : &to->second, &e2))
                return failWith(e2);
            if (stop.stopRequested()) return failWith(err(URKErrorCode::userCancelled, "stopped"));
        }
    x.finishFolders(folderModes);
    if (progress) progress(URKFileInfo{}, 1.0);
    return true;
}

}  // namespace clarimond::platform
