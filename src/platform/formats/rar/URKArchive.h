// RAR archives (RAR4 and RAR5, stored or compressed): listing and safe extraction.
//
// Unpacking is libarchive's. libarchive cannot decrypt, so for password-protected archives we
// remove the encryption ourselves (AES with the format's key derivation) and hand libarchive
// the same archive without it, as a stream produced in memory while it reads: no plaintext
// ever reaches a temporary file, and the password never leaves this process. The integrity
// checks the format gives encrypted files are kept: RAR5's password check value and its
// password-dependent CRCs, RAR4's CRCs of the decrypted data; a wrong password or damage is
// reported, never extracted.
//
// Extraction never writes outside the destination and never replaces anything: an archive
// with an absolute name, a ".." component, a link that leads out of the destination (alone or
// through other links of the archive, hard links included), a link to the destination itself
// or an entry stored beneath a link is refused whole before anything is written. The
// destination is a new folder made by the extraction; every folder on the way is opened
// without following links; files are created exclusively, and links are made last. When
// extraction fails or is stopped, everything it created is removed again.
//
// An object is used from one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/StopToken.h"

namespace clarimond::platform {

enum class URKErrorCode {
    archiveNotFound,  // the archive cannot be opened
    badArchive,       // not a RAR archive, or damaged
    unsupported,      // a RAR feature this reader does not handle (volumes, old encryption)
    missingPassword,  // protected, and no password was set
    badPassword,      // the password does not open it
    badData,          // a checksum does not match (damage, or a wrong password)
    unsafeEntry,      // an entry would land outside the destination
    fileExists,       // an entry's place is taken; nothing is overwritten
    writeFailed,      // the destination cannot be written
    userCancelled,    // stopped through the stop token
};

struct URKError {
    URKErrorCode code = URKErrorCode::badArchive;
    std::string message;  // one readable sentence, never the password
};

struct URKFileInfo {
    std::string filename;  // path inside the archive, "/"-separated
    int64_t uncompressedSize = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    bool isHardlink = false;
    std::string linkTarget;
    bool isEncryptedWithPassword = false;
    std::time_t lastModified = 0;
    long lastModifiedNanoseconds = 0;
};

// Called as data is written: the entry being extracted and the share of the archive's bytes
// done so far (0 to 1).
using URKProgressBlock =
    std::function<void(const URKFileInfo& currentFile, double percentArchiveDecompressed)>;

class URKArchive {
  public:
    // Opens the archive and reads its structure (not its data). nullptr and error filled when
    // it cannot be read or is not a RAR archive. An archive with encrypted file names opens
    // (it reports isPasswordProtected); its entries can be listed once the password is set.
    static std::unique_ptr<URKArchive> initWithPath(const std::string& path, URKError* error);
    ~URKArchive();

    const std::string& filename() const { return path_; }
    // True when any entry's data, or the file names, need a password.
    bool isPasswordProtected() const;
    // Whether the file names themselves are encrypted.
    bool hasEncryptedHeaders() const;
    void setPassword(const std::string& password) { password_ = password; }
    const std::optional<std::string>& password() const { return password_; }
    // True when the archive needs no password or the one set opens it (RAR5 checks the
    // stored check value; for RAR4 the whole archive is read and checked).
    bool validatePassword();

    // Every entry, in archive order. nullopt with error on failure.
    std::optional<std::vector<URKFileInfo>> listFileInfo(URKError* error);

    // Extracts every entry into destination, a folder this call makes: one that exists already
    // (or anything else in its place) is refused with fileExists. overwrite is not honoured:
    // this layer never replaces an existing file.
    // progress may be empty. Returns false with error on failure or stop; then nothing it
    // created remains.
    bool extractFilesTo(const std::string& destination, bool overwrite,
                        const URKProgressBlock& progress, URKError* error,
                        const StopToken& stop = {});

    struct Layout;  // what initWithPath learnt of the archive's blocks

  private:
    URKArchive() = default;
    std::string path_;
    std::optional<std::string> password_;
    std::unique_ptr<Layout> layout_;
};

}  // namespace clarimond::platform
