/*
 * Turns the bytes of a strings table into a StringTable, and writes single entries back in the
 * text form. parseStringsFile first normalises the encoding: UTF-16 with a byte-order mark is
 * converted to UTF-8, and a UTF-8 mark is dropped. It then hands property-list bytes to PlistValue
 * and everything else to Parser, a hand-written scanner that walks a string_view with one cursor
 * and keeps the last error message. readStringsFile wraps this with readWholeFile and turns a
 * parse failure into an Error that carries the path.
 */
#include "platform/formats/StringsFile.h"

#include <cstdint>

#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

// Encodes one code point as UTF-8 in one to four bytes, chosen by range: 0xE9 gives C3 A9, 0x20AC
// gives E2 82 AC and 0x1F600 gives F0 9F 98 80. Callers pass U+FFFD in place of surrogates, so
// those are never encoded here.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 with a byte-order mark to UTF-8; lone surrogates become U+FFFD.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // Starts at index 2 to skip the byte-order mark the caller has already recognised. A final odd
    // byte is dropped because each unit needs both of its bytes. Example: FF FE 41 00 gives "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Steps past the low unit as well; the loop header adds the other 2 bytes.
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

// A scanner over the whole text. i_ is the single cursor that every helper advances. error_ holds
// the reason set by whichever helper failed, and fail() prefixes it with a line number. One Parser
// serves one run().
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Reads entries until only blanks and comments remain, each either key = value; or key;.
    // Assigning into the map makes a later duplicate key replace the earlier one.
    StringsParseResult run() {
        StringTable table;
        while (true) {
            if (!skipSpace()) return fail();
            if (i_ >= s_.size()) break;
            std::string key, value;
            if (!token(key)) return fail();
            if (!skipSpace()) return fail();
            if (peek() == ';') {  // "key"; stands for "key" = "key";
                ++i_;
                table[key] = key;
                continue;
            }
            if (peek() != '=') return fail("expected '=' or ';' after a key");
            ++i_;
            if (!skipSpace()) return fail();
            if (!token(value)) return fail();
            if (!skipSpace()) return fail();
            if (peek() != ';') return fail("expected ';' after a value");
            ++i_;
            table[key] = std::move(value);
        }
        return {std::move(table), {}};
    }

  private:
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

    StringsParseResult fail(std::string why = {}) {
        if (!why.empty()) error_ = std::move(why);
        int line = 1;
        for (size_t k = 0; k < i_ && k < s_.size(); ++k) line += s_[k] == '\n';
        return {std::nullopt, "line " + std::to_string(line) + ": " + error_};
    }

    // Skips blanks and comments; false on an unterminated comment.
    bool skipSpace() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) {
                    error_ = "unterminated comment";
                    return false;
                }
                i_ = end + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
        return true;
    }

    // The characters allowed in a bare token, so key = value; parses without quotes.
    static bool unquotedChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$' || c == ':' || c == '.' || c == '/' || c == '-';
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A token is either a quoted string or a run of bare characters. An empty run, such as a stray
    // '=' where a key should be, fails.
    bool token(std::string& out) {
        if (peek() == '"') return quoted(out);
        size_t start = i_;
        while (i_ < s_.size() && unquotedChar(s_[i_])) ++i_;
        if (i_ == start) {
            error_ = "expected a quoted string";
            return false;
        }
        out.assign(s_.substr(start, i_ - start));
        return true;
    }

    // Reads up to the closing quote, decoding escapes into out. Reaching the end of the text,
    // including just after a backslash, is an unterminated string.
    bool quoted(std::string& out) {
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'U':
                // Takes one to four hex digits, so "\U00e9" gives U+00E9, appended as C3 A9; a
                // fifth hex digit stays as plain text.
                case 'u': {
                    uint32_t cp = 0;
                    int digits = 0;
                    while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) {
                        cp = cp * 16 + static_cast<uint32_t>(hexValue(s_[i_++]));
                        ++digits;
                    }
                    if (digits == 0) {
                        error_ = "\\U without hex digits";
                        return false;
                    }
                    // A surrogate pair written as two escapes.
                    if (cp >= 0xD800 && cp < 0xDC00 && i_ + 5 < s_.size() && s_[i_] == '\\' &&
                        (s_[i_ + 1] == 'U' || s_[i_ + 1] == 'u')) {
                        // "\UD83D\UDE00" joins into U+1F600 and consumes the six characters of the
                        // second escape. When the second escape is not a low surrogate, it is left
                        // for the next turn of the loop, and the lone high surrogate becomes
                        // U+FFFD below.
                        uint32_t low = 0;
                        bool ok = true;
                        for (int k = 0; k < 4; ++k) {
                            int h = hexValue(s_[i_ + 2 + k]);
                            if (h < 0) ok = false;
                            low = low * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
                        }
                        if (ok && low >= 0xDC00 && low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            i_ += 6;
                        }
                    }
                    // Any surrogate still unpaired is written as U+FFFD, never encoded on its own.
                    appendUtf8(out, (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {  // up to three octal digits
                        uint32_t v = static_cast<uint32_t>(e - '0');
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7';
                             ++k)
                            v = v * 8 + static_cast<uint32_t>(s_[i_++] - '0');
                        // Keeps only the low byte: "\101" gives 'A', "\0" gives a NUL byte, and
                        // "\777" (511) gives 0xFF.
                        out += static_cast<char>(v & 0xFF);
                    } else {
                        out += e;  // \" \\ \' and any other escaped character stand for themselves
                    }
            }
        }
        error_ = "unterminated string";
        return false;
    }

    std::string_view s_;
    size_t i_ = 0;
    std::string error_ = "syntax error";
};

// substr clamps to the view's length, so a view shorter than p simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

StringsParseResult parseStringsFile(std::string_view bytes) {
    std::string converted;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        converted = fromUtf16(bytes, false);
        // bytes now views converted, so converted must outlive the parsing below; that is why it
        // is declared outside the branches.
        bytes = converted;
    } else if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
               static_cast<uint8_t>(bytes[1]) == 0xFF) {
        converted = fromUtf16(bytes, true);
        bytes = converted;
    } else if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    // Runs on the converted text, so an XML property list stored as UTF-16 is recognised too.
    if (startsWith(bytes, "bplist") || startsWith(bytes, "<?xml") || startsWith(bytes, "<plist")) {
        auto plist = PlistValue::parse(std::string(bytes));
        // Every property-list failure, and a root that is not a dictionary, gets this one message
        // without a line number.
        if (!plist || !plist->isDict()) return {std::nullopt, "not a dictionary property list"};
        StringTable table;
        // Entries whose values are not strings are skipped without error.
        for (const auto& [k, v] : *plist->asDict())
            if (auto s = v.asString()) table[k] = *s;
        return {std::move(table), {}};
    }
    return Parser(bytes).run();
}

// When readWholeFile gives nothing, an empty table is returned and *error is left as it was. Only
// a parse failure fills *error, built from the parser's message and the path.
StringTable readStringsFile(const std::string& path, Error* error) {
    auto bytes = readWholeFile(path);
    if (!bytes) return {};
    auto parsed = parseStringsFile(*bytes);
    if (!parsed.table) {
        if (error) *error = Error::because(std::move(parsed.error), ErrorCode::Other, path);
        return {};
    }
    return std::move(*parsed.table);
}

// Escapes only the quote, the backslash, newline and tab, each of which quoted() decodes back, and
// copies every other byte raw, so an entry written here parses back to the same pair: a"b becomes
// "a\"b".
std::string formatStringsEntry(const std::string& key, const std::string& value) {
    auto quote = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\')
                q += '\\', q += c;
            else if (c == '\n')
                q += "\\n";
            else if (c == '\t')
                q += "\\t";
            else
                q += c;
        }
        return q + "\"";
    };
    return quote(key) + " = " + quote(value) + ";";
}

}  // namespace clarimond::platform
