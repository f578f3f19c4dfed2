/*
 * Parses and rewrites a cookie store file held whole in memory. parseBinaryCookies checks the
 * magic and the page-size table and hands each page to parsePage, which hands each record to
 * parseCookie; it then verifies the summed checksum and the footer and keeps whatever follows as
 * metadata. Every read is preceded by a bounds check on the view it reads from, and any failure
 * abandons the whole parse with a reason. serializeBinaryCookies rebuilds the same layout and
 * recomputes the checksum the same way parsing verifies it.
 */
#include "platform/formats/BinaryCookies.h"

#include <cstring>

#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::platform {

namespace {

constexpr unsigned char kFooter[8] = {0x07, 0x17, 0x20, 0x05, 0x00, 0x00, 0x00, 0x4B};
constexpr unsigned char kPageTag[4] = {0x00, 0x00, 0x01, 0x00};
constexpr size_t kCookieHeader = 56;  // fixed fields up to and including the creation date

// Big-endian 32-bit read of the file-level fields; the caller must already know at + 4 lies within
// b.
uint32_t be32(std::string_view b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
// Little-endian counterpart used for everything inside pages and records, with the same
// precondition.
uint32_t le32(std::string_view b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(3) << 24 | u(2) << 16 | u(1) << 8 | u(0);
}
// Assembles the eight little-endian bytes into an integer, then copies its bits into a double, so
// a date round-trips bit for bit with putLE64double.
double le64double(std::string_view b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}
void putBE32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}
void putLE32(std::string& out, uint32_t v) {
    for (int s = 0; s <= 24; s += 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}
// Overwrites four bytes already written, so a placeholder reserved with putLE32 can be filled in
// once its value is known.
void setLE32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void putLE64double(std::string& out, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int s = 0; s < 64; s += 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

// Records the reason only when the caller passed an Error, and returns false so checks read as
// "return fail(...)".
bool fail(Error* error, const std::string& why) {
    if (error) *error = Error::because(why);
    return false;
}

// The NUL-terminated text at offset inside record; false when it runs off the end.
bool textAt(std::string_view record, uint32_t offset, std::string& out) {
    // An offset inside the fixed header would read binary fields as text, and one at or past the
    // end has nothing to read.
    if (offset < kCookieHeader || offset >= record.size()) return false;
    // The search is limited to this record's view, so text with no NUL before the record ends is
    // refused rather than read into the next record.
    auto end = record.find('\0', offset);
    if (end == std::string_view::npos) return false;
    out.assign(record.substr(offset, end - offset));
    return true;
}

bool parseCookie(std::string_view record, BinaryCookie& c, Error* error) {
    // This size check makes every fixed-field read below fall within the record.
    if (record.size() < kCookieHeader) return fail(error, "cookie record too short");
    c.flags = le32(record, 8);
    // Only these four text offsets are followed; the remaining offset slots are not read here and
    // survive only inside raw.
    if (!textAt(record, le32(record, 16), c.domain) || !textAt(record, le32(record, 20), c.name) ||
        !textAt(record, le32(record, 24), c.path) || !textAt(record, le32(record, 28), c.value))
        return fail(error, "cookie text outside its record");
    c.expiry = le64double(record, 40);
    c.creation = le64double(record, 48);
    c.raw.assign(record);
    return true;
}

bool parsePage(std::string_view page, std::vector<BinaryCookie>& out, Error* error) {
    if (page.size() < 12 || std::memcmp(page.data(), kPageTag, 4) != 0)
        return fail(error, "page without its tag");
    uint32_t count = le32(page, 4);
    // Division keeps 4 * count from overflowing; the bound makes the offset table plus the
    // trailing four bytes fit, e.g. a 44-byte page allows at most (44 − 12) / 4 = 8 offsets.
    if (count > (page.size() - 12) / 4) return fail(error, "page cookie count too large");
    // First byte after tag, count, offset table and four trailing bytes; no cookie may start
    // before it. Two cookies give 8 + 8 + 4 = 20.
    size_t headerEnd = 8 + 4 * static_cast<size_t>(count) + 4;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = le32(page, 8 + 4 * static_cast<size_t>(i));
        // offset ≤ size − 4 keeps the size field at offset readable; the subtraction cannot wrap
        // because the page holds at least 12 bytes.
        if (offset < headerEnd || offset > page.size() - 4)
            return fail(error, "cookie offset outside its page");
        uint32_t size = le32(page, offset);
        // Compared as size > page.size() − offset so no addition can overflow; the record must
        // also hold the whole fixed header.
        if (size < kCookieHeader || size > page.size() - offset)
            return fail(error, "cookie size outside its page");
        BinaryCookie c;
        if (!parseCookie(page.substr(offset, size), c, error)) return false;
        out.push_back(std::move(c));
    }
    return true;
}

uint32_t pageChecksum(std::string_view page) {
    uint32_t sum = 0;
    // Adds the bytes at offsets 0, 4, 8, … of the page, wrapping modulo 2^32; parse and serialize
    // share it so they agree.
    for (size_t i = 0; i < page.size(); i += 4) sum += static_cast<unsigned char>(page[i]);
    return sum;
}

}  // namespace

size_t BinaryCookieStore::cookieCount() const {
    size_t n = 0;
    for (const auto& p : pages) n += p.size();
    return n;
}

std::optional<BinaryCookieStore> parseBinaryCookies(std::string_view bytes, Error* error) {
    if (bytes.size() < 8 || bytes.substr(0, 4) != "cook") {
        fail(error, "not a cookie store (no \"cook\" magic)");
        return std::nullopt;
    }
    uint32_t pageCount = be32(bytes, 4);
    if (pageCount > (bytes.size() - 8) / 4) {
        fail(error, "page count larger than the file");
        return std::nullopt;
    }
    size_t offset = 8 + 4 * static_cast<size_t>(pageCount);
    std::vector<uint32_t> sizes;
    size_t total = 0;
    for (uint32_t i = 0; i < pageCount; ++i) {
        sizes.push_back(be32(bytes, 8 + 4 * static_cast<size_t>(i)));
        // Checked after every addition, so total never exceeds the file size and cannot overflow
        // however many sizes are listed.
        total += sizes.back();
        if (total > bytes.size()) {
            fail(error, "page sizes larger than the file");
            return std::nullopt;
        }
    }
    // The 12 bytes are the 4-byte checksum and the 8-byte footer; after this check the reads at
    // offset below stay in bounds.
    if (offset + total + 12 > bytes.size()) {
        fail(error, "file cut short");
        return std::nullopt;
    }
    BinaryCookieStore store;
    uint32_t checksum = 0;
    for (uint32_t size : sizes) {
        std::string_view page = bytes.substr(offset, size);
        std::vector<BinaryCookie> cookies;
        // One bad page fails the whole store; cookies already parsed are discarded.
        if (!parsePage(page, cookies, error)) return std::nullopt;
        checksum += pageChecksum(page);
        store.pages.push_back(std::move(cookies));
        offset += size;
    }
    // The checksum covers the page bytes only, not the headers or the footer.
    if (be32(bytes, offset) != checksum) {
        fail(error, "checksum does not match the pages");
        return std::nullopt;
    }
    offset += 4;
    if (std::memcmp(bytes.data() + offset, kFooter, sizeof kFooter) != 0) {
        fail(error, "footer missing");
        return std::nullopt;
    }
    offset += sizeof kFooter;
    // Possibly empty; appended unchanged after the footer on write.
    store.metadata.assign(bytes.substr(offset));
    // A store that lists no cookie keeps no pages.
    std::erase_if(store.pages, [](const auto& p) { return p.empty(); });
    return store;
}

std::string encodeBinaryCookie(const BinaryCookie& c) {
    std::string out;
    putLE32(out, 0);  // size, set below
    putLE32(out, 0);  // version
    putLE32(out, c.flags);
    putLE32(out, 0);  // no port
    size_t offsets = out.size();
    // Six offset slots; the loop below fills the first four and the last two stay zero. These 40
    // bytes plus the two dates put the first text at 56, where textAt starts accepting offsets.
    for (int i = 0; i < 6; ++i) putLE32(out, 0);
    putLE64double(out, c.expiry);
    putLE64double(out, c.creation);
    const std::string* texts[] = {&c.domain, &c.name, &c.path, &c.value};
    for (size_t i = 0; i < 4; ++i) {
        // Each text's offset is the record length just before it is appended, so the domain always
        // lands at 56.
        setLE32(out, offsets + 4 * i, static_cast<uint32_t>(out.size()));
        out.append(*texts[i]);
        out.push_back('\0');
    }
    setLE32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

std::string serializeBinaryCookies(const BinaryCookieStore& store) {
    std::vector<std::string> pages;
    for (const auto& cookies : store.pages) {
        // Empty pages are left out, as parse drops them too.
        if (cookies.empty()) continue;
        std::string page(kPageTag, kPageTag + 4);
        putLE32(page, static_cast<uint32_t>(cookies.size()));
        // Offsets count from the page start, past tag, count, table and trailing zeros: with two
        // cookies the first sits at 20.
        size_t at = 8 + 4 * cookies.size() + 4;
        std::string body;
        for (const auto& c : cookies) {
            putLE32(page, static_cast<uint32_t>(at + body.size()));
            // A non-empty raw wins over the fields, so edits to a parsed cookie's fields are
            // written only once its raw is cleared.
            body += c.raw.empty() ? encodeBinaryCookie(c) : c.raw;
        }
        putLE32(page, 0);
        page += body;
        pages.push_back(std::move(page));
    }
    std::string out = "cook";
    putBE32(out, static_cast<uint32_t>(pages.size()));
    // Sizes are written only now, because every page has been built in full above.
    for (const auto& p : pages) putBE32(out, static_cast<uint32_t>(p.size()));
    uint32_t checksum = 0;
    for (const auto& p : pages) {
        out += p;
        checksum += pageChecksum(p);
    }
    putBE32(out, checksum);
    out.append(reinterpret_cast<const char*>(kFooter), sizeof kFooter);
    out += store.metadata;
    return out;
}

std::optional<BinaryCookieStore> readBinaryCookies(const std::string& path, Error* error) {
    auto bytes = readWholeFile(path);
    if (!bytes) {
        fail(error, "cannot read " + path);
        return std::nullopt;
    }
    return parseBinaryCookies(*bytes, error);
}

std::string writeBinaryCookies(const std::string& path, const BinaryCookieStore& store) {
    mode_t mode = 0644;
    // The existing file's permission bits are reused; 0644 applies when resourceValues yields
    // nothing, such as for a file not yet present.
    if (auto rv = resourceValues(path)) mode = static_cast<mode_t>(rv->mode & 07777);
    return writeFileAtomically(path, serializeBinaryCookies(store), mode);
}

}  // namespace clarimond::platform
