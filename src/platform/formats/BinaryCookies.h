// Safari's cookie store, Cookies.binarycookies, read and written back.
//
// Layout (publicly documented): "cook", a big-endian page count and big-endian page sizes,
// the pages, a big-endian checksum (the sum of every fourth byte of every page), the 8-byte
// footer 07 17 20 05 00 00 00 4B, then an optional property list of store settings. A page is
// 00 00 01 00, a little-endian cookie count, little-endian cookie offsets from the page start,
// four zero bytes, then the cookies. A cookie is little-endian: size, version, flags, has-port,
// offsets (from the cookie start) of domain, name, path, value, comment and comment URL, then
// the expiry and creation dates as doubles counting seconds from 2001-01-01 00:00 UTC, then the
// NUL-terminated texts.
//
// The file is hostile input: every offset and size is checked; a file that does not hold
// together is refused as a whole rather than half read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond::platform {

// Seconds between 1970-01-01 and 2001-01-01, the store's epoch.
constexpr double kBinaryCookieEpoch = 978307200.0;

struct BinaryCookie {
    std::string domain;
    std::string name;
    std::string path;
    std::string value;
    double expiry = 0;    // seconds since 2001-01-01 UTC
    double creation = 0;  // seconds since 2001-01-01 UTC
    uint32_t flags = 0;   // 1 secure, 4 HTTP only
    // The record as read. Written back byte for byte, so fields this layer does not know
    // survive a rewrite. Empty for a cookie made here; it is encoded from the fields above.
    std::string raw;

    bool sameCookie(const BinaryCookie& other) const {
        return domain == other.domain && name == other.name && path == other.path &&
               expiry == other.expiry;
    }
};

struct BinaryCookieStore {
    std::vector<std::vector<BinaryCookie>> pages;
    std::string metadata;  // what follows the footer, kept as read

    size_t cookieCount() const;
    // Removes the cookies for which match returns true; returns how many went. Pages left
    // empty are dropped.
    template <class Pred>
    size_t removeIf(Pred match) {
        size_t removed = 0;
        for (auto& page : pages) {
            auto before = page.size();
            std::erase_if(page, match);
            removed += before - page.size();
        }
        std::erase_if(pages, [](const auto& p) { return p.empty(); });
        return removed;
    }
};

// Parses a whole store. nullopt (with a reason in error) when it does not hold together.
std::optional<BinaryCookieStore> parseBinaryCookies(std::string_view bytes, Error* error = nullptr);
std::string serializeBinaryCookies(const BinaryCookieStore& store);
// The record bytes of one cookie made from its fields.
std::string encodeBinaryCookie(const BinaryCookie& cookie);

// Reads a store file; nullopt when missing or malformed.
std::optional<BinaryCookieStore> readBinaryCookies(const std::string& path, Error* error = nullptr);
// Writes a store atomically (temporary file, then rename), keeping the file's mode. Returns
// an empty string on success, else a message.
std::string writeBinaryCookies(const std::string& path, const BinaryCookieStore& store);

}  // namespace clarimond::platform
