#include "platform/core/FileURL.h"

namespace clarimond::platform {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Only these ASCII characters go into a URL as written; every other byte, including all bytes from
// 0x80 up, is percent-encoded.
bool keptInPath(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$' || c == '&' ||
           c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
           c == '=' || c == ':' || c == '@';
}
}  // namespace

std::string percentEncodePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 8);
    for (unsigned char c : path) {
        if (keptInPath(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low nibble, as uppercase hex digits: a blank (0x20) gives "%20"
            // and byte 0xC3 gives "%C3".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, either case; otherwise it is copied
        // as written. "a%2fb" gives "a/b", while "%4" and "%zz" stay unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string pathFromURLText(std::string_view text) {
    std::string s(text);
    if (s.rfind("file://", 0) == 0) s.erase(0, 7);
    std::string blanks;
    blanks.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "%20") == 0) {
            blanks.push_back(' ');
            i += 2;
        } else {
            blanks.push_back(s[i]);
        }
    }
    return percentDecode(blanks);
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentPath(std::string_view path) {
    // Trailing slashes are not trimmed here: "/a/b/" gives "/a/b", and "/a" gives "/".
    auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

FileURL FileURL::fromPath(std::string_view path, bool isDirectory) {
    FileURL u;
    // An empty or relative path yields an empty URL, which path() then reads as "".
    if (path.empty() || path.front() != '/') return u;
    u.text_ = "file://" + percentEncodePath(path);
    if (isDirectory && u.text_.back() != '/') u.text_.push_back('/');
    return u;
}

FileURL FileURL::fromString(std::string_view text) {
    FileURL u;
    // A valid file URL here is "file://" followed by an absolute path without blanks or
    // control characters (those must be percent-encoded).
    if (text.rfind("file:///", 0) != 0) return u;
    // Every byte is checked; bytes from 0x80 up pass, since only blanks, control characters and
    // DEL are refused.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return u;
    u.text_ = std::string(text);
    return u;
}

std::string FileURL::path() const {
    if (text_.empty()) return {};
    std::string p = pathFromURLText(text_);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string FileURL::lastPathComponent() const { return platform::lastPathComponent(path()); }

FileURL FileURL::appending(std::string_view component, bool isDirectory) const {
    std::string p = path();
    // An empty URL stays empty instead of being turned into a relative path.
    if (p.empty()) return {};
    // Only the root path "/" still ends in a slash here, so appending "x" to it gives "/x" and not
    // "//x".
    if (p.back() != '/') p.push_back('/');
    p.append(component);
    return fromPath(p, isDirectory);
}

}  // namespace clarimond::platform
