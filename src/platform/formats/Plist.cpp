/*
 * Converts property lists between raw bytes and PlistValue trees, using libplist for the XML and
 * binary formats. Reading goes through parse: it checks the size, scans binary dictionary keys for
 * NUL bytes before libplist sees them, lets libplist build a node tree, then copies it into
 * PlistValue with fromNode and scalarFromNode under a nesting limit and frees the libplist tree.
 * Writing runs the other way: toNode builds a fresh libplist tree (cleaning strings with xmlText
 * when the target is XML), toXML or toBinary serializes it, and writeFile stores the result
 * atomically. Dates are shifted between the Unix epoch and the plist epoch on both paths.
 */
#include "platform/formats/Plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

// Seconds between the Unix epoch and the plist epoch (2001-01-01 UTC).
constexpr int64_t kPlistEpoch = 978307200;

// Converts a libplist tree; false (and nothing more read) when it nests past the limit.
bool fromNode(plist_t node, int depth, PlistValue& out);

// Maps a non-container libplist node to a PlistValue. Any type not listed here yields a
// default-constructed PlistValue.
PlistValue scalarFromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // libplist keeps negative numbers as their two's-complement bit pattern.
            return PlistValue(static_cast<long long>(v));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t len = 0;
            // The length from libplist is used instead of stopping at the first NUL, so embedded
            // NULs survive; a null pointer gives an empty string.
            const char* s = plist_get_string_ptr(node, &len);
            return PlistValue(std::string(s ? s : "", s ? len : 0));
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const auto* b = reinterpret_cast<const uint8_t*>(p);
            // A null data pointer yields empty bytes instead of a range from it.
            return PlistValue::data(std::vector<uint8_t>(b, b + (p ? len : 0)));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Example: sec 0, usec 0 gives 978307200 × 10^6 microseconds after the Unix epoch. A
            // negative sec (before 2001) still adds up correctly because the sum is signed.
            auto us = (static_cast<int64_t>(sec) + kPlistEpoch) * 1000000 + usec;
            return PlistValue::date(PlistValue::Date(std::chrono::microseconds(us)));
        }
        case PLIST_UID: {
            uint64_t v = 0;
            // A UID becomes a plain Integer, and toNode writes Integers as uint nodes, so a UID is
            // saved back as an integer.
            plist_get_uid_val(node, &v);
            return PlistValue(static_cast<long long>(v));
        }
        default:
            return {};
    }
}

// Big-endian unsigned integer of width bytes (1..8).
uint64_t bigEndian(const unsigned char* p, unsigned width) {
    uint64_t v = 0;
    // Example: bytes 01 02 with width 2 give 0x0102 = 258.
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist aborts on a binary dictionary key with a NUL byte inside (an assertion in its key
// accessor), so such a file would take down whatever reads it, the root helper included. This
// looks through the binary format's dictionaries before libplist does; anything it cannot make
// sense of is left to libplist, which refuses it.
bool binaryKeyHoldsNul(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Needs at least 8 header bytes plus the 32-byte trailer. Anything that is not binary is
    // reported as clean and left to libplist.
    if (n < 8 + 32 || bytes.compare(0, 6, "bplist") != 0) return false;
    const unsigned char* trailer = p + n - 32;
    // Trailer layout: byte 6 is the size of an offset-table entry, byte 7 the size of an object
    // reference, bytes 8–15 the object count and bytes 24–31 the start of the offset table.
    const unsigned offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t objects = bigEndian(trailer + 8, 8), table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    // The offset table must start before the trailer and hold every entry. Dividing instead of
    // multiplying objects × offsetSize keeps a huge count from overflowing.
    if (table >= n - 32 || objects > (n - 32 - table) / offsetSize) return false;
    const size_t end = n - 32;
    // An out-of-range object index maps to end, which every caller treats as nothing there.
    auto offsetOf = [&](uint64_t object) -> uint64_t {
        return object < objects ? bigEndian(p + table + object * offsetSize, offsetSize) : end;
    };
    // The count after a marker whose low nibble is 0xF is an integer object.
    auto countAt = [&](uint64_t at, uint64_t& count, uint64_t& body) -> bool {
        if (at >= end) return false;
        count = p[at] & 0x0F;
        body = at + 1;
        if (count != 0x0F) return true;
        if (body >= end || (p[body] >> 4) != 0x1) return false;
        // The nibble is a power of two. Nibble 3 gives 8 bytes; anything above 3 exceeds 8 and is
        // rejected.
        unsigned width = 1u << (p[body] & 0x0F);
        if (width > 8 || body + 1 + width > end) return false;
        count = bigEndian(p + body + 1, width);
        body += 1 + width;
        return true;
    };
    auto stringHoldsNul = [&](uint64_t at) {
        uint64_t count = 0, body = 0;
        if (at >= end || !countAt(at, count, body)) return false;
        const unsigned kind = p[at] >> 4;
        if (kind == 0x5 || kind == 0x7) {  // ASCII, UTF-8
            // The count is checked against the bytes left before the trailer, so memchr stays
            // inside the buffer.
            if (count > end - body) return false;
            return std::memchr(p + body, 0, count) != nullptr;
        }
        if (kind == 0x6) {  // UTF-16, big-endian units
            // For UTF-16 the count is in 2-byte units, so it is compared with half the remaining
            // bytes.
            if (count > (end - body) / 2) return false;
            for (uint64_t i = 0; i < count; ++i)
                if (p[body + 2 * i] == 0 && p[body + 2 * i + 1] == 0) return true;
        }
        return false;
    };
    // Only dictionaries (high nibble 0xD) are examined. The first count references after the
    // marker are the keys; the value references that follow them are not looked at.
    for (uint64_t o = 0; o < objects; ++o) {
        uint64_t at = offsetOf(o);
        if (at >= end || (p[at] >> 4) != 0xD) continue;
        uint64_t count = 0, body = 0;
        // Skips any dictionary whose key references would run into the trailer.
        if (!countAt(at, count, body) || count > (end - body) / refSize) continue;
        for (uint64_t k = 0; k < count; ++k)
            if (stringHoldsNul(offsetOf(bigEndian(p + body + k * refSize, refSize)))) return true;
    }
    return false;
}

// Scalars always succeed and do not count towards depth; only arrays and dictionaries do. On
// failure out may hold a partial tree, which parse throws away.
bool fromNode(plist_t node, int depth, PlistValue& out) {
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_ARRAY && type != PLIST_DICT) {
        out = scalarFromNode(node);
        return true;
    }
    // The root container is at depth 0, so a container at depth kMaxNesting is refused.
    if (depth >= PlistValue::kMaxNesting) return false;
    if (type == PLIST_ARRAY) {
        PlistValue::Array arr;
        uint32_t n = plist_array_get_size(node);
        // Sized first so that each recursive call fills its element in place.
        arr.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            if (!fromNode(plist_array_get_item(node, i), depth + 1, arr[i])) return false;
        out = PlistValue(std::move(arr));
        return true;
    }
    PlistValue::Dict dict;
    plist_dict_iter it = nullptr;
    // libplist allocates the iterator and each returned key; both are released here with free. The
    // loop ends when no value comes back.
    plist_dict_new_iter(node, &it);
    char* key = nullptr;
    plist_t val = nullptr;
    plist_dict_next_item(node, it, &key, &val);
    bool ok = true;
    while (val && ok) {
        dict.emplace_back(key ? key : "", PlistValue());
        ok = fromNode(val, depth + 1, dict.back().second);
        // The key has already been copied into dict, so it is freed here. It is then nulled so the
        // free after the loop does not free it again when the loop stops early.
        std::free(key);
        key = nullptr;
        if (ok) plist_dict_next_item(node, it, &key, &val);
    }
    std::free(key);
    std::free(it);
    // On failure a partial dictionary is still stored; ok tells the caller to discard it.
    out = PlistValue(std::move(dict));
    return ok;
}

// XML 1.0 allows tab, line feed, carriage return and the characters from U+0020 on, less the
// surrogates and U+FFFE/U+FFFF; text must be valid UTF-8. Anything else becomes U+FFFD, so an
// XML list we write opens in every standard reader.
std::string xmlText(const std::string& s) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        uint32_t cp = 0;
        size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1Fu;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0Fu;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07u;
            len = 4;
        }
        // len stays 0 for continuation bytes and for leads C0, C1 and F5–FF, so these are never
        // accepted.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Example: a lone 0x01 byte decodes cleanly but is outside XML's range, so it is replaced.
        if (ok &&
            ((cp < 0x20 && cp != 0x9 && cp != 0xA && cp != 0xD) || cp == 0xFFFE || cp == 0xFFFF))
            ok = false;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += kReplacement;
            // Advancing by a single byte lets decoding pick up again at the next valid lead byte.
            ++i;
        }
    }
    return out;
}

// Builds a new libplist tree recursively; the caller owns it and must free it. A None value is
// written as an empty string so that every value yields some node.
plist_t toNode(const PlistValue& v, bool xml) {
    switch (v.type()) {
        case PlistValue::Type::Bool:
            return plist_new_bool(*v.asBool() ? 1 : 0);
        case PlistValue::Type::Integer:
            // Negative integers go out as their two's-complement bit pattern, matching how
            // scalarFromNode reads them back.
            return plist_new_uint(static_cast<uint64_t>(*v.asInteger()));
        case PlistValue::Type::Real:
            return plist_new_real(*v.asReal());
        case PlistValue::Type::String:
            return plist_new_string(xml ? xmlText(*v.asString()).c_str() : v.asString()->c_str());
        case PlistValue::Type::Data: {
            const auto* d = v.asData();
            return plist_new_data(reinterpret_cast<const char*>(d->data()), d->size());
        }
        case PlistValue::Type::Date: {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          v.asDate()->time_since_epoch())
                          .count() -
                      kPlistEpoch * 1000000;
            // C++ division truncates towards zero, so the next step moves negative remainders into
            // a seconds-and-positive-microseconds form. Example: us = −1 gives sec −1, usec
            // 999999.
            int64_t sec = us / 1000000, usec = us % 1000000;
            if (usec < 0) {
                usec += 1000000;
                sec -= 1;
            }
            return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
        }
        case PlistValue::Type::Array: {
            plist_t a = plist_new_array();
            for (const auto& e : *v.asArray()) plist_array_append_item(a, toNode(e, xml));
            return a;
        }
        case PlistValue::Type::Dict: {
            plist_t d = plist_new_dict();
            for (const auto& [k, e] : *v.asDict())
                plist_dict_set_item(d, xml ? xmlText(k).c_str() : k.c_str(), toNode(e, xml));
            return d;
        }
        case PlistValue::Type::None:
            break;
    }
    return plist_new_string("");
}

}  // namespace

// Sets the tag and then the payload; the accessors read the payload only when the tag matches.
PlistValue PlistValue::data(std::vector<uint8_t> bytes) {
    PlistValue v;
    v.type_ = Type::Data;
    v.data_ = std::move(bytes);
    return v;
}

PlistValue PlistValue::date(Date d) {
    PlistValue v;
    v.type_ = Type::Date;
    v.date_ = d;
    return v;
}

std::optional<bool> PlistValue::asBool() const {
    // Bool and Integer share int_, so operator== can compare int_ for both kinds.
    if (type_ == Type::Bool) return int_ != 0;
    return std::nullopt;
}
std::optional<int64_t> PlistValue::asInteger() const {
    if (type_ == Type::Integer) return int_;
    return std::nullopt;
}
std::optional<double> PlistValue::asReal() const {
    if (type_ == Type::Real) return real_;
    // An Integer is widened to double on request; asInteger does not convert a Real the other way.
    if (type_ == Type::Integer) return static_cast<double>(int_);
    return std::nullopt;
}
std::optional<std::string> PlistValue::asString() const {
    if (type_ == Type::String) return str_;
    return std::nullopt;
}
std::optional<PlistValue::Date> PlistValue::asDate() const {
    if (type_ == Type::Date) return date_;
    return std::nullopt;
}
const std::vector<uint8_t>* PlistValue::asData() const {
    return type_ == Type::Data ? &data_ : nullptr;
}
const PlistValue::Array* PlistValue::asArray() const {
    return type_ == Type::Array ? &array_ : nullptr;
}
const PlistValue::Dict* PlistValue::asDict() const {
    return type_ == Type::Dict ? &dict_ : nullptr;
}
PlistValue::Array* PlistValue::asArray() { return type_ == Type::Array ? &array_ : nullptr; }
PlistValue::Dict* PlistValue::asDict() { return type_ == Type::Dict ? &dict_ : nullptr; }

// Linear search in insertion order; the first matching key wins.
const PlistValue* PlistValue::get(const std::string& key) const {
    if (type_ != Type::Dict) return nullptr;
    for (const auto& [k, v] : dict_)
        if (k == key) return &v;
    return nullptr;
}
PlistValue* PlistValue::get(const std::string& key) {
    return const_cast<PlistValue*>(static_cast<const PlistValue*>(this)->get(key));
}

void PlistValue::set(const std::string& key, PlistValue value) {
    // A None value becomes a Dict on first set. Any other non-dictionary type ignores the call. An
    // existing key is replaced in place and keeps its position.
    if (type_ == Type::None) type_ = Type::Dict;
    if (type_ != Type::Dict) return;
    for (auto& [k, v] : dict_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    dict_.emplace_back(key, std::move(value));
}

// Removes only the first entry with that key.
bool PlistValue::remove(const std::string& key) {
    if (type_ != Type::Dict) return false;
    for (auto it = dict_.begin(); it != dict_.end(); ++it) {
        if (it->first == key) {
            dict_.erase(it);
            return true;
        }
    }
    return false;
}

// A None value becomes an Array on first append; other non-array types ignore the call.
void PlistValue::append(PlistValue value) {
    if (type_ == Type::None) type_ = Type::Array;
    if (type_ == Type::Array) array_.push_back(std::move(value));
}

bool PlistValue::operator==(const PlistValue& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::None:
            return true;
        case Type::Bool:
        case Type::Integer:
            return int_ == o.int_;
        case Type::Real:
            return real_ == o.real_;
        case Type::String:
            return str_ == o.str_;
        case Type::Data:
            return data_ == o.data_;
        case Type::Date:
            return date_ == o.date_;
        case Type::Array:
            return array_ == o.array_;
        // Key order does not matter: with equal sizes, each key here must be found in o through
        // get with an equal value.
        case Type::Dict: {
            if (dict_.size() != o.dict_.size()) return false;
            for (const auto& [k, v] : dict_) {
                const PlistValue* other = o.get(k);
                if (!other || !(*other == v)) return false;
            }
            return true;
        }
    }
    return false;
}

std::optional<PlistValue> PlistValue::parse(const std::string& bytes, Error* error) {
    auto fail = [&](const char* why) -> std::optional<PlistValue> {
        if (error) *error = Error::because(why);
        return std::nullopt;
    };
    if (bytes.empty()) return fail("empty file");
    // libplist takes a 32-bit length, so anything larger is refused before the cast.
    if (bytes.size() > UINT32_MAX) return fail("too large for a property list");
    // Must run before plist_from_memory, because libplist aborts on such a key.
    if (binaryKeyHoldsNul(bytes)) return fail("a dictionary key holds a NUL byte");
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return fail("not a property list");
    PlistValue v;
    bool ok = fromNode(root, 0, v);
    // The libplist tree is freed whether or not the conversion succeeded.
    plist_free(root);
    if (!ok) return fail("nested deeper than 512 levels");
    return v;
}

std::optional<PlistValue> PlistValue::parse(const std::vector<uint8_t>& bytes, Error* error) {
    return parse(std::string(bytes.begin(), bytes.end()), error);
}

// Builds a temporary node tree, serializes it and frees it. If libplist returns no buffer, the
// result is an empty string.
std::string PlistValue::toXML() const {
    plist_t node = toNode(*this, true);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    std::string out(xml ? xml : "", xml ? len : 0);
    plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

std::vector<uint8_t> PlistValue::toBinary() const {
    plist_t node = toNode(*this, false);
    char* bin = nullptr;
    uint32_t len = 0;
    // Same pattern as toXML: no buffer from libplist gives an empty vector.
    plist_to_bin(node, &bin, &len);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(bin),
                             reinterpret_cast<uint8_t*>(bin) + (bin ? len : 0));
    plist_to_bin_free(bin);
    plist_free(node);
    return out;
}

// A read failure and a parse failure give different error texts; parse fills in the latter.
std::optional<PlistValue> PlistValue::readFile(const std::string& path, Error* error) {
    auto bytes = readWholeFile(path);
    if (!bytes) {
        if (error) *error = Error::because("cannot be read");
        return std::nullopt;
    }
    return parse(*bytes, error);
}

// Returns whatever writeFileAtomically returns for the chosen encoding.
std::string PlistValue::writeFile(const std::string& path, bool binary) const {
    if (binary) {
        auto b = toBinary();
        return writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    return writeFileAtomically(path, toXML());
}

}  // namespace clarimond::platform
