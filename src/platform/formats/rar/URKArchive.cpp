#include "platform/URKArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/RarPlainStream.h"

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
    while (info.filename.size() > 1 && info.filename.back() == '/') info.filename.pop_back();
    info.uncompressedSize = archive_entry_size(e);
    info.isDirectory = archive_entry_filetype(e) == AE_IFDIR;
    if (const char* link = archive_entry_symlink(e)) {
        info.isSymlink = true;
        info.linkTarget = link;
    } else if (const char* hard = archive_entry_hardlink(e)) {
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

// The components of an entry name; nullopt when it is absolute or climbs with "..".
std::optional<std::vector<std::string>> confinedComponents(const std::string& name) {
    if (name.empty() || name[0] == '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// Whether a symbolic link at the entry's place, pointing at target, stays inside the
// destination: relative, its ".." only leading and never above the destination. Links are
// never followed while writing, but a user who later opens one must not be taken outside.
bool linkStaysInside(const std::vector<std::string>& entry, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    long depth = static_cast<long>(entry.size()) - 1;
    bool descended = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t slash = target.find('/', start);
        if (slash == std::string::npos) slash = target.size();
        std::string part = target.substr(start, slash - start);
        start = slash + 1;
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

// Why the archive must not be extracted, or nothing when every entry stays inside.
std::optional<std::string> unsafeEntry(const std::vector<URKFileInfo>& entries) {
    std::set<std::string> links;
    std::vector<std::vector<std::string>> paths;
    for (const auto& e : entries) {
        auto parts = confinedComponents(e.filename);
        if (!parts) return "\"" + e.filename + "\" names a place outside the destination";
        if (parts->empty() && !e.isDirectory) return "an entry has no name";
        if (e.isSymlink && !linkStaysInside(*parts, e.linkTarget))
            return "\"" + e.filename + "\" is a link pointing outside the destination (" +
                   e.linkTarget + ")";
        if (e.isHardlink && !confinedComponents(e.linkTarget))
            return "\"" + e.filename + "\" is a hard link to a file outside the destination";
        if (e.isSymlink) links.insert(joined(*parts, parts->size()));
        paths.push_back(std::move(*parts));
    }
    for (size_t i = 0; i < paths.size(); ++i)
        for (size_t n = 1; n < paths[i].size(); ++n)
            if (links.count(joined(paths[i], n)))
                return "\"" + entries[i].filename + "\" would be written through a link";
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

    bool makeLink(const std::vector<std::string>& parts, const URKFileInfo& info, URKError* error) {
        int dir = openFolder(parts, parts.size() - 1, error);
        if (dir < 0) return false;
        int r;
        if (info.isSymlink) {
            r = symlinkat(info.linkTarget.c_str(), dir, parts.back().c_str());
        } else {
            auto target = *confinedComponents(info.linkTarget);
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
    if (auto why = unsafeEntry(*entries)) {
        *error = err(URKErrorCode::unsafeEntry, "refused: " + *why);
        return false;
    }
    if (stop.stopRequested()) {
        *error = err(URKErrorCode::userCancelled, "stopped");
        return false;
    }
    int64_t total = 0;
    for (const auto& e : *entries) total += e.uncompressedSize;

    bool createdRoot = false;
    if (mkdir(destination.c_str(), 0700) == 0)
        createdRoot = true;
    else if (errno != EEXIST) {
        *error = err(URKErrorCode::writeFailed,
                     "cannot create " + destination + ": " + std::strerror(errno));
        return false;
    }
    int root = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        *error = err(URKErrorCode::writeFailed,
                     "cannot open " + destination + ": " + std::strerror(errno));
        if (createdRoot) rmdir(destination.c_str());
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    Extraction x(root, mask);
    std::vector<mode_t> folderModes;

    auto failWith = [&](URKError e) {
        x.undo();
        x.closeRoot();
        if (createdRoot) rmdir(destination.c_str());
        *error = std::move(e);
        return false;
    };

    Pass pass;
    if (!pass.open(*layout_, error)) return failWith(*error);
    std::vector<char> zeros;
    int64_t done = 0;
    for (size_t index = 0;; ++index) {
        archive_entry* e = nullptr;
        URKError e2;
        int r = pass.next(&e, &e2);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return failWith(e2);
        if (stop.stopRequested()) return failWith(err(URKErrorCode::userCancelled, "stopped"));
        URKFileInfo info = infoOf(e, pass.check());
        auto parts = confinedComponents(info.filename);
        if (!parts || index >= entries->size() || (*entries)[index].filename != info.filename)
            return failWith(err(URKErrorCode::badArchive, "the archive changed while it was read"));
        if (parts->empty()) continue;  // the destination itself
        mode_t mode = archive_entry_perm(e);
        if (info.isDirectory) {
            if (!x.makeFolder(*parts, info, &e2)) return failWith(e2);
            folderModes.push_back(mode);
            continue;
        }
        if (info.isSymlink || info.isHardlink) {
            if (!x.makeLink(*parts, info, &e2)) return failWith(e2);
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
                return failWith(pass.failure(URKErrorCode::badData));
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
    x.finishFolders(folderModes);
    if (progress) progress(URKFileInfo{}, 1.0);
    return true;
}

}  // namespace clarimond::platform
