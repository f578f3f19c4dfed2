/*
 * Works out MIME types in two ways. sniffContentType matches a file's first bytes against fixed
 * signatures, container layouts and a UTF-8 text test, with no library involved. The other
 * functions ask GIO's shared MIME database: from a name, from a file's name plus its first 4096
 * bytes, or for a type's supertypes, description and icon. contentTypeOfNameAndSniff combines the
 * two answers. GIO returns content types as newly allocated strings, so every result passes
 * through takeString, and through toMime where a MIME type is wanted. Name, description and icon
 * lookups are memoised in function-local maps, each behind its own mutex.
 */
#include "platform/fs/ContentType.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

// Copies a GIO-allocated string and frees it; null gives an empty string, so callers test for
// emptiness rather than null.
std::string takeString(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

std::string toMime(const std::string& contentType) {
    return takeString(g_content_type_get_mime_type(contentType.c_str()));
}

// Gives the lower-cased text after the last dot, or nothing when there is no dot or the only dot
// starts the name: ".bashrc" has no extension, "Report.PDF" gives "pdf", "a.tar.gz" gives "gz".
std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Candidate supertypes; GIO answers is-a for each.
const char* const kSupertypes[] = {
    "text/plain",
    "application/xml",
    "application/zip",
    "application/x-executable",
    "application/x-sharedlib",
    "application/octet-stream",
    "inode/directory",
};

bool startsWith(const unsigned char* head, size_t n, size_t at, std::string_view magic) {
    return n >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

// Text: valid UTF-8 (a sequence cut by the end of the sample allowed), no NUL, and hardly any
// control characters besides tab, line and page breaks.
bool looksLikeText(const unsigned char* head, size_t n) {
    // An empty sample proves nothing, so it does not count as text.
    if (n == 0) return false;
    size_t controls = 0;
    for (size_t i = 0; i < n;) {
        unsigned char c = head[i];
        if (c < 0x80) {
            if (c == 0) return false;
            // Escape is left uncounted here too, besides tab and the line and page breaks.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b)
                ++controls;
            ++i;
            continue;
        }
        // The lead byte's top bits give the sequence length: 110xxxxx means two bytes, 1110xxxx
        // three, 11110xxx four. Any other lead, including a stray continuation byte, gives 0 and
        // rejects the sample; e.g. 0xC3 opens a 2-byte sequence, a lone 0x80 fails.
        size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0) return false;
        for (size_t k = 1; k < len; ++k) {
            if (i + k >= n) return true;  // cut by the end of the sample
            if ((head[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    // At most one control per hundred bytes: in a 512-byte sample 5 controls pass (500 <= 512) and
    // 6 fail (600 > 512).
    return controls * 100 <= n;
}

const char* isoMediaType(const unsigned char* head, size_t n) {
    // ISO base media: a box size, "ftyp", then the major brand.
    if (!startsWith(head, n, 4, "ftyp") || n < 12) return nullptr;
    std::string_view brand(reinterpret_cast<const char*>(head + 8), 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc")
        return "image/heic";
    if (brand == "avif" || brand == "avis") return "image/avif";
    if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
    if (brand == "qt  ") return "video/quicktime";
    // An unknown brand counts as MP4 only when all four bytes are printable ASCII, so a chance
    // "ftyp" followed by binary is not taken for a film.
    for (unsigned char ch : brand)
        if (ch < 0x20 || ch > 0x7e) return nullptr;
    return "video/mp4";
}

}  // namespace

const char* sniffContentType(const unsigned char* head, size_t n) {
    // Only the first kSniffLength bytes are judged, so a longer buffer gets the same answer as its
    // first 512 bytes.
    if (n > kSniffLength) n = kSniffLength;
    struct Rule {
        size_t at;
        std::string_view magic;
        const char* type;
    };
    static const Rule rules[] = {
        {0, "\x89PNG\r\n\x1a\n", "image/png"},
        {0, "GIF87a", "image/gif"},
        {0, "GIF89a", "image/gif"},
        {0, std::string_view("II*\0", 4), "image/tiff"},
        {0, std::string_view("MM\0*", 4), "image/tiff"},
        {0, "8BPS", "image/vnd.adobe.photoshop"},
        {0, "%PDF-", "application/pdf"},
        {0, "{\\rtf", "application/rtf"},
        {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "application/x-ole-storage"},
        {0, "OggS\0", "audio/ogg"},
        {0, "fLaC", "audio/flac"},
        {0, "\x1a\x45\xdf\xa3", "video/x-matroska"},
    };
    // Each rule is a byte string expected at a fixed offset; the first match in table order
    // decides.
    for (const Rule& r : rules)
        if (startsWith(head, n, r.at, r.magic)) return r.type;
    // JPEG: start of image, then a marker that a real file begins with.
    if (n >= 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF &&
        (head[3] == 0xDB || head[3] == 0xEE || head[3] == 0xC0 || head[3] == 0xC4 ||
         head[3] == 0xFE || (head[3] >= 0xE0 && head[3] <= 0xEF)) &&
        (head[3] != 0xE0 || startsWith(head, n, 6, std::string_view("JFIF\0", 5))) &&
        (head[3] != 0xE1 || startsWith(head, n, 6, std::string_view("Exif\0", 5))))
        return "image/jpeg";
    if (startsWith(head, n, 0, "RIFF")) {
        if (startsWith(head, n, 8, "WEBP")) return "image/webp";
        if (startsWith(head, n, 8, "WAVE")) return "audio/x-wav";
        if (startsWith(head, n, 8, "AVI ")) return "video/x-msvideo";
        // A RIFF file of any other kind stays unknown rather than falling through to the text
        // test.
        return nullptr;
    }
    if (startsWith(head, n, 0, "ID3") && n >= 10 && head[3] >= 2 && head[3] <= 4 && head[4] == 0)
        return "audio/mpeg";
    // The container and text tests come last, tried only after every exact signature has failed.
    if (const char* iso = isoMediaType(head, n)) return iso;
    if (looksLikeText(head, n)) return "text/plain";
    return nullptr;
}

std::string contentTypeOfNameAndSniff(const std::string& name, const char* sniffed) {
    // A more specific type the name gives wins over what the bytes prove (a .csv is text, a
    // .doc an OLE container).
    std::string byName = contentTypeOfName(name);
    bool nameSpecific = !byName.empty() && byName != "application/octet-stream";
    if (sniffed && nameSpecific && g_content_type_is_mime_type(byName.c_str(), sniffed))
        return byName;
    if (sniffed) return sniffed;
    // With nothing sniffed, a name that gives only the generic octet-stream type, or nothing, ends
    // in the same octet-stream answer.
    return nameSpecific ? byName : "application/octet-stream";
}

std::string contentTypeOf(const std::string& path) {
    unsigned char head[4096];
    gsize n = 0;
    // An unreadable file leaves n at 0; no data is then passed, so GIO guesses from the path's
    // name alone.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    gboolean uncertain = FALSE;
    std::string ct =
        takeString(g_content_type_guess(path.c_str(), n ? head : nullptr, n, &uncertain));
    return toMime(ct);
}

std::string contentTypeOfName(const std::string& name) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> byExtension;
    std::string ext = extensionOf(name);
    // The lock is held across the GIO guess too, so concurrent callers asking about a new
    // extension wait instead of querying twice.
    std::lock_guard lock(m);
    if (auto it = byExtension.find(ext); it != byExtension.end()) return it->second;
    gboolean uncertain = FALSE;
    // With an extension, the probe is "x." plus it, e.g. "Report.PDF" asks about "x.pdf". The
    // guess then depends only on the extension, so one cached entry serves every such name.
    std::string probe = ext.empty() ? name : "x." + ext;
    std::string mime =
        toMime(takeString(g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain)));
    byExtension.emplace(ext, mime);
    return mime;
}

std::vector<std::string> contentTypeAncestors(const std::string& mimeType) {
    std::vector<std::string> out;
    // An empty type has no ancestors.
    if (mimeType.empty()) return out;
    out.push_back(mimeType);
    if (auto slash = mimeType.find('/'); slash != std::string::npos) {
        std::string media = mimeType.substr(0, slash) + "/*";
        if (media != mimeType) out.push_back(media);
    }
    for (const char* super : kSupertypes) {
        if (mimeType != super && g_content_type_is_mime_type(mimeType.c_str(), super))
            out.emplace_back(super);
    }
    return out;
}

std::vector<std::string> contentTypeTree(const std::string& path) {
    return contentTypeAncestors(contentTypeOf(path));
}

std::string contentTypeDescription(const std::string& mimeType) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> cache;
    std::lock_guard lock(m);
    if (auto it = cache.find(mimeType); it != cache.end()) return it->second;
    std::string ct = takeString(g_content_type_from_mime_type(mimeType.c_str()));
    // A MIME type GIO cannot map gets an empty description, and that empty answer is cached like
    // any other.
    std::string d = ct.empty() ? "" : takeString(g_content_type_get_description(ct.c_str()));
    cache.emplace(mimeType, d);
    return d;
}

std::string contentTypeIconName(const std::string& mimeType) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> cache;
    std::lock_guard lock(m);
    // Works like the description cache, with its own mutex and map; an unmappable type caches an
    // empty icon name.
    if (auto it = cache.find(mimeType); it != cache.end()) return it->second;
    std::string ct = takeString(g_content_type_from_mime_type(mimeType.c_str()));
    std::string icon =
        ct.empty() ? "" : takeString(g_content_type_get_generic_icon_name(ct.c_str()));
    cache.emplace(mimeType, icon);
    return icon;
}

}  // namespace clarimond::platform
