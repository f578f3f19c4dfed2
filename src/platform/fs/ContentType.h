// Content types from the shared MIME database (through GIO): a file's type and the types it
// conforms to, lower-case, most specific first.
#pragma once

#include <string>
#include <vector>

namespace clarimond::platform {

// The MIME type of a file, guessed from its name and its first bytes.
std::string contentTypeOf(const std::string& path);
// The type of a name alone (no file is read); cached per extension.
std::string contentTypeOfName(const std::string& name);
// The type followed by every type it is a subclass of, e.g. "image/jpeg",
// "application/octet-stream". The media class ("image", "audio", "video", "text") is included as
// "image/*" and so on.
std::vector<std::string> contentTypeTree(const std::string& path);

// How many first bytes sniffContentType looks at.
inline constexpr size_t kSniffLength = 512;
// The type the first bytes of a file prove, by signatures long or structured enough that
// random data does not meet them by chance (a picture, a sound or film container, a PDF or
// office document, text in UTF-8); nullptr when no rule recognises them.
const char* sniffContentType(const unsigned char* head, size_t n);
// The type of a file from its name and what sniffContentType made of its first bytes (sniffed
// may be nullptr): the bytes' type first, else the name's, else "application/octet-stream".
std::string contentTypeOfNameAndSniff(const std::string& name, const char* sniffed);
std::vector<std::string> contentTypeAncestors(const std::string& mimeType);
std::string contentTypeDescription(const std::string& mimeType);
std::string contentTypeIconName(const std::string& mimeType);

}  // namespace clarimond::platform
