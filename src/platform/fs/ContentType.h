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
std::vector<std::string> contentTypeAncestors(const std::string& mimeType);
std::string contentTypeDescription(const std::string& mimeType);
std::string contentTypeIconName(const std::string& mimeType);

}  // namespace clarimond::platform
