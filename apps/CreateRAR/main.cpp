// CreateRAR: writes RAR 5.0 archives of stored (uncompressed) files and folders, optionally
// encrypted with a password (AES-256, keys from PBKDF2-HMAC-SHA256).
//
//   CreateRAR a [-u] [-ep1] [-m0] [-p | -pPASSWORD | -hp | -hpPASSWORD] ARCHIVE PATH...
//
//   -u     update: of the PATHs, add only what the archive lacks or holds in an older version
//   -ep1   name entries from each PATH's last component (leave out the folders above it)
//   -m0    store (the only method this tool writes)
//   -p     read the password from the first line of standard input (a password in the
//          argument list would be visible to every local user); -pPASSWORD is also accepted
//   -hp    as -p, and the file names are encrypted too
//
// The archive is written to a temporary file beside it and renamed into place, so a failure
// leaves an existing archive as it was. Prints "Done" on success; messages go to stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Path.h"
#include "platform/formats/rar/RarFormat.h"

namespace rar = clarimond::platform::rar;

namespace {

// Carries the message printed on stderr. main catches it and exits with 1. run's catch block first
// closes descriptors and removes the temporary file, then rethrows it.
struct Failure {
    std::string message;
};
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// Filled by main from the switches. encryptHeaders counts only together with a password, because
// the Writer constructor requires both.
struct Options {
    bool update = false;
    bool excludeBase = false;
    bool encryptHeaders = false;
    std::optional<std::string> password;
    std::string archive;
    std::vector<std::string> sources;
};

enum class Kind { file, directory, symlink };
// One entry to write, as found by collect. mode is the raw st_mode, type bits included, stored as
// the entry's attributes. linkTarget is filled only for symlinks.
struct Source {
    std::string name;  // in the archive
    std::string path;  // on disk
    Kind kind = Kind::file;
    mode_t mode = 0;
    uint32_t mtime = 0;
    uint32_t mtimeNanoseconds = 0;
    std::string linkTarget;
};

// Exits with 2 for bad arguments, apart from the 1 that main returns for a Failure.
int usage(const std::string& why) {
    std::cerr << "CreateRAR: " << why << "\n"
              << "usage: CreateRAR a [-u] [-ep1] [-m0] [-p | -pPASSWORD | -hp | -hpPASSWORD] "
                 "ARCHIVE PATH...\n";
    return 2;
}

// Only the first line is taken. A trailing CR from a CRLF line end is dropped, so "secret\r\n"
// yields "secret".
std::string readPasswordFromStdin() {
    std::string line;
    if (!std::getline(std::cin, line)) fail("no password on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) fail("the password is empty");
    return line;
}

// Fits a time_t into 32-bit seconds. Times before 1970 become 0, and times past UINT32_MAX
// saturate instead of wrapping.
uint32_t clampTime(time_t t) {
    if (t < 0) return 0;
    if (static_cast<uint64_t>(t) > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(t);
}

// Trailing slashes go first, so "a/b/" gives "b". A path without a slash is returned whole.
std::string lastComponent(std::string path) {
    clarimond::platform::trimTrailingSlashes(path);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry name of a source given on the command line.
std::string baseName(const std::string& path, bool excludeBase) {
    std::string name;
    if (excludeBase) {
        name = lastComponent(path);
    } else {
        // The path as given, made relative; ".." would let the archive name a place outside
        // wherever it is extracted.
        std::string rest = path;
        std::vector<std::string> parts;
        size_t start = 0;
        // start runs to one past the end, so the last part is always read. "./a//b" splits into
        // ".", "a", "", "b" and keeps "a/b". A leading '/' only adds an empty part, so absolute
        // paths become relative.
        while (start <= rest.size()) {
            size_t slash = rest.find('/', start);
            if (slash == std::string::npos) slash = rest.size();
            std::string part = rest.substr(start, slash - start);
            if (part == "..") fail(path + ": a path with \"..\" cannot be stored as given");
            if (!part.empty() && part != ".") parts.push_back(part);
            start = slash + 1;
        }
        for (const auto& p : parts) name += (name.empty() ? "" : "/") + p;
    }
    // "/", "." or "./" all leave an empty name here, and so does "-ep1" on "..".
    if (name.empty() || name == "." || name == "..") fail(path + ": cannot name an entry after it");
    return name;
}

// Depth-first walk in which a directory is pushed before its children, so its entry precedes
// theirs. Children are sorted by name, so the order does not depend on the listing. lstat records
// a symlink as a link and never follows it.
void collect(const std::string& path, const std::string& name, std::vector<Source>& out) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) fail(path + ": " + std::strerror(errno));
    Source s;
    s.name = name;
    s.path = path;
    s.mode = st.st_mode;
    s.mtime = clampTime(st.st_mtime);
    s.mtimeNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    if (S_ISDIR(st.st_mode)) {
        s.kind = Kind::directory;
        out.push_back(s);
        std::vector<std::string> children;
        std::error_code ec;
        // The error_code form turns a listing failure into a Failure with its message, not an
        // exception of another type.
        for (auto it = std::filesystem::directory_iterator(path, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            children.push_back(it->path().filename().string());
        if (ec) fail(path + ": " + ec.message());
        std::sort(children.begin(), children.end());
        for (const auto& c : children) collect(path + "/" + c, name + "/" + c, out);
    } else if (S_ISREG(st.st_mode)) {
        s.kind = Kind::file;
        out.push_back(s);
    } else if (S_ISLNK(st.st_mode)) {
        s.kind = Kind::symlink;
        // readlink does not NUL-terminate. The buffer is one byte longer than st_size, or 4096
        // when st_size reports 0, and exactly n bytes are kept.
        std::vector<char> buf(st.st_size > 0 ? st.st_size + 1 : 4096);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) fail(path + ": " + std::strerror(errno));
        s.linkTarget.assign(buf.data(), static_cast<size_t>(n));
        out.push_back(s);
    }
    // Devices, sockets and pipes hold no data an archive could keep.
}

// Loops over partial writes, advancing by what each write took, and retries EINTR. Any other error
// ends the run.
void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::string("cannot write the archive: ") + std::strerror(errno));
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// A zero-byte read means the input is shorter than asked, and that is a failure too. what prefixes
// the message.
void readExact(int fd, void* data, size_t size, const std::string& what) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(what + ": " + std::strerror(errno));
        }
        if (n == 0) fail(what + ": ended early");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// What the update keeps of an existing archive: its file and service blocks, raw.
struct OldBlock {
    rar::Rar5Block block;
    uint64_t dataOffset = 0;
};

// Walks the block chain from offset 8. Up to 7 bytes give the header's full length, then the whole
// header is read, then header and data are skipped to reach the next block. Stops at the end
// block. Main and end blocks are not kept, because Writer::begin and end write fresh ones.
std::vector<OldBlock> readExisting(int fd, const std::string& path) {
    std::string what = path;
    char sig[8];
    readExact(fd, sig, 8, what + " is not a RAR 5 archive");
    if (std::string_view(sig, 8) != rar::kRar5Signature)
        fail(path + " is not a RAR 5 archive this tool can update");
    std::vector<OldBlock> out;
    off_t pos = 8;
    for (;;) {
        std::string start(7, '\0');
        ssize_t n = pread(fd, start.data(), 7, pos);
        if (n < 6) fail(path + ": the archive ends without its end block");
        start.resize(static_cast<size_t>(n));
        bool damaged = false;
        auto length = rar::rar5HeaderLength(start, &damaged);
        if (!length) fail(path + ": a damaged block header");
        std::string header(*length, '\0');
        if (pread(fd, header.data(), header.size(), pos) != static_cast<ssize_t>(header.size()))
            fail(path + ": the archive ends inside a block header");
        auto block = rar::parseRar5Header(header);
        if (!block) fail(path + ": a damaged block header");
        // Headers sealed by another key cannot be parsed here, so such an archive is refused
        // before anything is written.
        if (block->type == rar::kCryptBlock)
            fail(path + ": its file names are encrypted; this tool cannot update it");
        if (block->type == rar::kMainBlock && (block->archiveFlags & 0x01))
            fail(path + ": a volume of a split archive cannot be updated");
        pos += static_cast<off_t>(header.size());
        if (block->type == rar::kEndBlock) break;
        if (block->type == rar::kFileBlock || block->type == rar::kServiceBlock)
            out.push_back({*block, static_cast<uint64_t>(pos)});
        pos += static_cast<off_t>(block->dataSize);
    }
    return out;
}

// begin() writes the signature, then any mix of copyOld and add follows, then end(). One salt and
// one derived key set are made per Writer, in the constructor, and shared by header sealing and
// every new encrypted entry.
class Writer {
  public:
    Writer(int fd, std::optional<std::string> password, bool encryptHeaders)
        : fd_(fd), password_(std::move(password)), encryptHeaders_(encryptHeaders && password_) {
        if (password_) {
            rar::randomBytes(salt_.data(), salt_.size());
            keys_ = rar::deriveRar5Keys(*password_, salt_, rar::kDefaultKdfCount);
        }
    }

    // Fails unless every encrypted entry of the existing archive opens with our password.
    void checkPassword(const std::vector<OldBlock>& old) {
        // Keyed by salt and KDF count, so each distinct pair pays for key derivation only once,
        // however many entries share it.
        std::map<std::pair<std::array<unsigned char, 16>, int>, bool> verdicts;
        for (const auto& o : old) {
            const auto& e = o.block.encryption;
            if (!e) continue;
            if (!password_) fail("the archive is encrypted; give its password with -p");
            // The count is checked before any derivation, so an archive cannot make this run
            // derive for an unbounded time.
            if (e->kdfCount > rar::kMaxKdfCount) fail("the archive asks for too strong a key");
            // An entry without a check value cannot be tested against the password, so it passes
            // unchecked.
            if (!e->hasCheck) continue;
            auto key = std::make_pair(e->salt, e->kdfCount);
            auto it = verdicts.find(key);
            if (it == verdicts.end()) {
                auto k = rar::deriveRar5Keys(*password_, e->salt, e->kdfCount);
                it = verdicts.emplace(key, k.check == e->check).first;
            }
            if (!it->second) fail("the archive is encrypted with another password");
        }
    }

    // The crypt block goes out unsealed, since it carries the salt a reader needs to derive the
    // key. Every header after it goes through writeHeader and is sealed when names are encrypted.
    void begin() {
        writeAll(fd_, rar::kRar5Signature.data(), rar::kRar5Signature.size());
        if (encryptHeaders_) {
            std::string fields;
            rar::putVint(fields, 0);     // AES-256
            rar::putVint(fields, 0x01);  // with a check value
            // The KDF count is stored as a single byte.
            fields.push_back(static_cast<char>(rar::kDefaultKdfCount));
            fields.append(reinterpret_cast<const char*>(salt_.data()), 16);
            fields.append(reinterpret_cast<const char*>(keys_.check.data()), 12);
            std::string crypt = rar::buildRar5Header(rar::kCryptBlock, 0, fields, {}, std::nullopt);
            writeAll(fd_, crypt.data(), crypt.size());
        }
        std::string fields;
        rar::putVint(fields, 0);  // archive flags
        writeHeader(rar::buildRar5Header(rar::kMainBlock, 0, fields, {}, std::nullopt));
    }

    void end() {
        std::string fields;
        rar::putVint(fields, 0);
        writeHeader(rar::buildRar5Header(rar::kEndBlock, 0, fields, {}, std::nullopt));
    }

    // The header is copied raw (sealed again when names are encrypted) and keeps its own
    // encryption record, so its data stays readable with its original key. The data is copied in 1
    // MiB chunks by pread, so oldFd's file position does not matter.
    void copyOld(int oldFd, const OldBlock& o) {
        writeHeader(o.block.header);
        std::vector<char> buf(1 << 20);
        uint64_t left = o.block.dataSize;
        off_t pos = static_cast<off_t>(o.dataOffset);
        while (left > 0) {
            size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            ssize_t n = pread(oldFd, buf.data(), chunk, pos);
            if (n <= 0) fail("the existing archive ends early");
            writeAll(fd_, buf.data(), static_cast<size_t>(n));
            pos += n;
            left -= static_cast<uint64_t>(n);
        }
    }

    // Every entry carries the time record. Directories and symlinks are written with a data size
    // of 0, and only regular files go on to addFile with data.
    void add(const Source& s) {
        rar::Rar5Block b;
        b.type = rar::kFileBlock;
        b.attributes = s.mode;
        b.mtime = s.mtime;
        b.hostOS = rar::kHostUnix;
        b.name = s.name;
        b.fileFlags = rar::kFileHasTime;
        // The modification time to the nanosecond: Unix seconds and nanoseconds.
        std::string time;
        rar::putVint(time, rar::kExtraTime);
        rar::putVint(time, 0x01 | 0x02 | 0x10);
        rar::putU32(time, s.mtime);
        rar::putU32(time, s.mtimeNanoseconds);
        std::string timeRecord;
        // A record is its size as a vint followed by its bytes. The symlink record below is framed
        // the same way.
        rar::putVint(timeRecord, time.size());
        timeRecord += time;
        if (s.kind == Kind::directory) {
            b.fileFlags |= rar::kFileIsDirectory;
            put(b, timeRecord, 0);
            return;
        }
        if (s.kind == Kind::symlink) {
            std::string rec;
            rar::putVint(rec, rar::kExtraRedirection);
            rar::putVint(rec, 1);  // Unix symbolic link
            rar::putVint(rec, 0);
            rar::putVint(rec, s.linkTarget.size());
            rec += s.linkTarget;
            std::string extra;
            rar::putVint(extra, rec.size());
            put(b, timeRecord + extra + rec, 0);
            return;
        }
        addFile(s, b, timeRecord);
    }

  private:
    // With encrypted names every header after the first is sealed: a fresh IV, then the
    // header zero-padded to whole AES blocks.
    std::string seal(const std::string& header, const unsigned char* iv = nullptr) {
        if (!encryptHeaders_) return header;
        std::array<unsigned char, 16> fresh{};
        if (iv)
            std::memcpy(fresh.data(), iv, 16);
        else
            rar::randomBytes(fresh.data(), 16);
        std::string out(reinterpret_cast<const char*>(fresh.data()), 16);
        std::string padded = header;
        padded.resize((padded.size() + 15) / 16 * 16, '\0');
        auto* p = reinterpret_cast<unsigned char*>(padded.data());
        rar::AesCbc(keys_.key.data(), 32, fresh.data(), true).update(p, padded.size(), p);
        return out + padded;
    }
    void writeHeader(const std::string& header) {
        std::string sealed = seal(header);
        writeAll(fd_, sealed.data(), sealed.size());
    }

    // For entries without data: the header states dataSize and nothing follows it.
    void put(const rar::Rar5Block& b, const std::string& extra, uint64_t dataSize) {
        writeHeader(
            rar::buildRar5Header(rar::kFileBlock, 0, rar::rar5FileFields(b), extra, dataSize));
    }

    // The header goes out first with CRC 0, the data is streamed after it, and then the header is
    // rewritten in place at headerAt with the real CRC. The rewrite must keep its size, because
    // only the fixed 4-byte CRC changes, and a sealed header is resealed with the first 16 bytes
    // of h as its IV.
    void addFile(const Source& s, rar::Rar5Block& b, const std::string& timeRecord) {
        // O_NOFOLLOW makes the open fail if the path became a symlink after collect, instead of
        // reading its target.
        int in = open(s.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) fail(s.path + ": " + std::strerror(errno));
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{in};
        struct stat st {};
        // The size comes from the opened file. Only that many bytes are read, and if the file
        // shrinks, readExact stops the run.
        if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) fail(s.path + ": not a regular file");
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        b.unpackedSize = size;
        b.fileFlags |= rar::kFileHasCrc;
        b.dataCrc = 0;
        std::string extra = timeRecord;
        std::optional<rar::AesCbc> cipher;
        uint64_t dataSize = size;
        if (password_) {
            rar::Rar5Encryption e;
            e.salt = salt_;
            rar::randomBytes(e.iv.data(), e.iv.size());
            e.hasCheck = true;
            e.check = keys_.check;
            e.tweakedChecksums = true;
            extra = rar::rar5EncryptionRecord(e) + timeRecord;
            cipher.emplace(keys_.key.data(), 32, e.iv.data(), true);
            // Encrypted data is padded to whole AES blocks: 1000 bytes are stored as 1008.
            dataSize = (size + 15) / 16 * 16;
        }
        off_t headerAt = lseek(fd_, 0, SEEK_CUR);
        if (headerAt < 0) fail("the archive must be a regular file");
        std::string h =
            seal(rar::buildRar5Header(rar::kFileBlock, 0, rar::rar5FileFields(b), extra, dataSize));
        writeAll(fd_, h.data(), h.size());

        std::vector<unsigned char> buf(1 << 20);
        uint64_t left = size;
        // The CRC covers the plaintext, padding excluded.
        uint32_t crc = 0;
        while (left > 0) {
            size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            readExact(in, buf.data(), chunk, s.path + " (changed while it was read)");
            crc = rar::crc32(crc, buf.data(), chunk);
            left -= chunk;
            size_t outSize = chunk;
            if (cipher) {
                // Only the last chunk can be shorter than the 1 MiB buffer, which is a multiple of
                // 16, so padding is needed just here. A chunk of 1000 bytes becomes 1008, with
                // zeros at the end. An empty file runs no chunk at all.
                if (left == 0) {
                    outSize = (chunk + 15) / 16 * 16;
                    std::fill(buf.begin() + static_cast<ptrdiff_t>(chunk),
                              buf.begin() + static_cast<ptrdiff_t>(outSize), 0);
                }
                if (!cipher->update(buf.data(), outSize, buf.data())) fail("encryption failed");
            }
            writeAll(fd_, buf.data(), outSize);
        }
        // With a password the CRC is converted with hashKey, matching tweakedChecksums in the
        // entry's encryption record.
        b.dataCrc = password_ ? rar::rar5TweakCrc(crc, keys_.hashKey) : crc;
        std::string final =
            seal(rar::buildRar5Header(rar::kFileBlock, 0, rar::rar5FileFields(b), extra, dataSize),
                 reinterpret_cast<const unsigned char*>(h.data()));
        // A rebuilt header of another size would overwrite the data after it, so a mismatch fails
        // the run.
        if (final.size() != h.size() ||
            pwrite(fd_, final.data(), final.size(), headerAt) != static_cast<ssize_t>(final.size()))
            fail(std::string("cannot write the archive: ") + std::strerror(errno));
    }

    int fd_;
    std::optional<std::string> password_;
    bool encryptHeaders_;
    std::array<unsigned char, 16> salt_{};
    rar::Rar5Keys keys_;
};

// Gathers the sources, opens any existing archive, writes the new one to a temporary file, and
// renames it over the archive only after everything is written and synced.
int run(const Options& o) {
    // What the sources hold, by entry name; the first source to name an entry wins.
    std::vector<Source> sources;
    // With "CreateRAR a x.rar a a" the second "a" adds the same names, and only the first copy of
    // each is kept.
    for (const auto& path : o.sources) collect(path, baseName(path, o.excludeBase), sources);
    {
        std::set<std::string> seen;
        std::vector<Source> unique;
        for (auto& s : sources)
            if (seen.insert(s.name).second) unique.push_back(std::move(s));
        sources = std::move(unique);
    }

    // ENOENT means a new archive. Any other open error stops the run.
    int oldFd = open(o.archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (oldFd < 0 && errno != ENOENT) fail(o.archive + ": " + std::strerror(errno));
    std::vector<OldBlock> old;
    mode_t mode = 0;
    if (oldFd >= 0) {
        struct stat st {};
        fstat(oldFd, &st);
        // An existing archive keeps its permission bits. A new one gets 0666 less the umask, as a
        // new file would, since mkstemp creates the file as 0600 and fchmod applies mode at the
        // end.
        mode = st.st_mode & 07777;
        old = readExisting(oldFd, o.archive);
    } else {
        // umask can only be read by setting it, so it is set and at once restored.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // Which sources go in, and where.
    std::map<std::string, const Source*> byName;
    // Pointers into sources stay valid because sources is not changed after this.
    for (const auto& s : sources) byName[s.name] = &s;
    std::set<std::string> placed;
    std::string dir = o.archive;
    auto slash = dir.rfind('/');
    // "x.rar" gives ".", "/x.rar" gives "/", and "d/x.rar" gives "d".
    dir = slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
    // The temporary file sits in the archive's own directory, so the rename stays within one
    // filesystem and replaces the archive in one step.
    std::string tmp = dir + "/." + lastComponent(o.archive) + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) fail(dir + ": cannot create the archive there: " + std::strerror(errno));
    try {
        Writer w(fd, o.password, o.encryptHeaders);
        // Checked before begin, so a wrong password fails before any data is copied.
        w.checkPassword(old);
        w.begin();
        for (const auto& ob : old) {
            const auto& b = ob.block;
            // Only file blocks are matched by name. Service blocks and unmatched entries are
            // copied unchanged, in their old order.
            auto it = b.type == rar::kFileBlock ? byName.find(b.name) : byName.end();
            if (it == byName.end()) {
                w.copyOld(oldFd, ob);
                continue;
            }
            placed.insert(b.name);
            // A directory entry met by a directory source is kept, because it has no data. Every
            // other match is replaced in place. With -u a source is also kept out unless it is
            // newer: a source mtime of 100 against a stored 100 copies the old entry.
            bool replace = it->second->kind != Kind::directory || !b.isDirectory();
            if (o.update && it->second->mtime <= b.mtime) replace = false;
            if (replace)
                w.add(*it->second);
            else
                w.copyOld(oldFd, ob);
        }
        // Sources the archive lacked are appended in collect order.
        for (const auto& s : sources)
            if (!placed.count(s.name)) w.add(s);
        w.end();
        // fsync runs before the rename, so the new archive's data is on disk when it replaces the
        // old one.
        if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0)
            fail(std::string("cannot write the archive: ") + std::strerror(errno));
        // Keeps the catch block from closing a descriptor that is already closed.
        fd = -1;
        if (rename(tmp.c_str(), o.archive.c_str()) != 0)
            fail(o.archive + ": " + std::strerror(errno));
    } catch (...) {
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        if (oldFd >= 0) close(oldFd);
        throw;
    }
    if (oldFd >= 0) close(oldFd);
    std::cout << "Done\n" << std::flush;
    return 0;
}

}  // namespace

// Switches are read until the first argument that does not start with '-' or is a lone "-", or
// until "--". The next argument names the archive, and all later ones are sources.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "a") return usage("the first argument must be the command a");
    Options o;
    bool passwordFromStdin = false;
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "-u") {
            o.update = true;
        } else if (a == "-ep1") {
            o.excludeBase = true;
        } else if (a == "-m0") {
            // Store is all this tool writes.
        } else if (a == "-p" || a == "-hp") {
            // Exact "-p" and "-hp" are matched before the prefixed forms, so they read standard
            // input instead of setting an empty password.
            passwordFromStdin = true;
            o.encryptHeaders = a == "-hp";
        } else if (a.rfind("-hp", 0) == 0) {
            // "-hpsecret" sets the password "secret" and encrypts the names.
            o.password = a.substr(3);
            o.encryptHeaders = true;
        } else if (a.rfind("-p", 0) == 0) {
            o.password = a.substr(2);
        } else {
            return usage("unknown switch " + a);
        }
    }
    if (i >= args.size()) return usage("no archive named");
    o.archive = args[i++];
    o.sources.assign(args.begin() + static_cast<ptrdiff_t>(i), args.end());
    if (o.sources.empty()) return usage("nothing to add");
    try {
        if (passwordFromStdin) o.password = readPasswordFromStdin();
        if (o.password && o.password->empty()) o.password.reset();
        return run(o);
    } catch (const Failure& f) {
        std::cerr << "CreateRAR: " << f.message << "\n";
        return 1;
    }
}
