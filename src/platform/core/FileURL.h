// A file URL held as its absolute text ("file:///Users/alice/My%20Files"), with the program's
// one rule for turning it back into a path.
#pragma once

#include <string>
#include <string_view>

namespace clarimond::platform {

class FileURL {
  public:
    FileURL() = default;
    // Builds the URL of an absolute path, percent-encoding what a URL may not hold.
    static FileURL fromPath(std::string_view path, bool isDirectory = false);
    // Parses URL text. Text that is not a valid file URL gives a URL with an empty path.
    static FileURL fromString(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    // The path: the absolute text with "file://" removed, every "%20" replaced by a blank,
    // then percent-decoded.
    std::string path() const;
    bool empty() const { return text_.empty(); }
    std::string lastPathComponent() const;
    FileURL appending(std::string_view component, bool isDirectory = false) const;

    bool operator==(const FileURL& other) const { return text_ == other.text_; }

  private:
    std::string text_;
};

// The path rule alone, for URL text that is never parsed.
std::string pathFromURLText(std::string_view text);
std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);
std::string lastPathComponent(std::string_view path);
// The folder a path names its item in: "." without a slash, "/" for an item at the top.
std::string parentPath(std::string_view path);

}  // namespace clarimond::platform
