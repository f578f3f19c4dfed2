// Files encrypted and decrypted in the RNCryptor v3 format without holding them in memory: the
// input is read in slices, the output goes to a temporary file beside the target that is
// flushed and renamed over the target only when everything went well (when decrypting: only
// once the HMAC at the end of the message has been checked). On failure the target is
// untouched and the temporary file is gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/formats/crypto/RNCryptor.h"

namespace clarimond::platform {

// What the new file gets. Owner and group are left as the process's when -1; when given and
// they cannot be set, the operation fails (the file must not change hands silently).
struct NewFileAttributes {
    mode_t mode = 0644;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    // The times the new file carries; absent: the time it was written.
    std::optional<std::chrono::system_clock::time_point> accessed;
    std::optional<std::chrono::system_clock::time_point> modified;
};

// The temporary names these and writeFileAtomically use beside a target: target + ".tmp" +
// process id + "-" + number. Whether name is such a name for a file called base.
bool isTemporarySibling(const std::string& name, const std::string& base);

// Both return an empty string on success, else a message. source must be a regular file.
std::string encryptFile(const std::string& source, const std::string& target,
                        std::string_view password, const NewFileAttributes& attributes);
// *error (when given) receives the format's reason for a refusal (Error::none otherwise).
std::string decryptFile(const std::string& source, const std::string& target,
                        std::string_view password, const NewFileAttributes& attributes,
                        RNCryptor::Error* error = nullptr);

}  // namespace clarimond::platform
