/*
 * Pulls the first release version out of AppStream XML with a small scanner rather than a full
 * parser. appStreamReleaseVersion steps from one '<' to the next, skipping comments, CDATA,
 * declarations and processing instructions. tagAt reads each tag's name and raw attribute text,
 * attribute finds one quoted value, and decoded resolves its entity references. Only a release tag
 * met after an open releases tag counts, and the first one whose cleaned version is non-empty
 * wins. A tag without a closing '>', or an unterminated comment, CDATA section or declaration,
 * ends the scan with no result.
 */
#include "platform/formats/AppStream.h"

#include <cstdint>

namespace clarimond::platform {

namespace {

// Longer versions are cut to this many characters, not refused.
constexpr size_t kLongestVersion = 64;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The five entities XML predefines and numeric references; anything else stays as written.
std::string decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        // The ';' must lie within ten characters of the '&', so names longer than nine characters
        // are not decoded; an '&' without one stays a literal '&'.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view name = text.substr(i + 1, semi - i - 1);
        static const struct {
            std::string_view name;
            char c;
        } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        // The loop does not break, but the names are distinct, so at most one matches.
        for (const auto& n : kNamed)
            if (name == n.name) {
                out += n.c;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            uint32_t cp = 0;
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (char c : digits) {
                int v = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
                // The bound is checked before each further digit, which keeps cp far below
                // uint32_t's limit. "&#65;" and "&#x41;" both give 'A'.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            // A version is plain text: only printable ASCII is taken from a reference.
            if (ok && cp >= 0x20 && cp < 0x7F) {
                out += static_cast<char>(cp);
                done = true;
            } else if (ok) {
                // A well-formed reference outside printable ASCII, such as "&#10;" or "&#x1F600;",
                // vanishes from the text.
                done = true;  // dropped
            }
        }
        // An unknown name like "&nbsp;", or a malformed number like "&#x;", keeps its '&', and the
        // characters after it are copied as plain text.
        if (!done) {
            out += '&';
            continue;
        }
        i = semi;
    }
    return out;
}

// The tag starting at text[at] == '<': its name and the attribute text up to its '>'.
struct Tag {
    std::string_view name;
    std::string_view attributes;
    bool closing = false;
    size_t end = 0;  // just past '>'
};

// Expects text[at] to be '<'. The name may come out empty, for example for "< x>".
std::optional<Tag> tagAt(std::string_view text, size_t at) {
    Tag t;
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        t.closing = true;
        ++i;
    }
    size_t nameStart = i;
    while (i < text.size() && isNameChar(text[i])) ++i;
    t.name = text.substr(nameStart, i - nameStart);
    // The tag ends at the first '>' outside quotes.
    char quote = 0;
    size_t attrStart = i;
    // A '>' inside a quoted attribute value does not end the tag.
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            t.attributes = text.substr(attrStart, i - attrStart);
            t.end = i + 1;
            return t;
        }
    }
    return std::nullopt;
}

// Reads name="value" pairs from left to right, and the first pair with the wanted name wins. A '/'
// before a name is skipped, so self-closing tags still parse. The first piece not shaped like a
// quoted pair stops the search, so a wanted attribute after it is not found.
std::optional<std::string> attribute(std::string_view attributes, std::string_view wanted) {
    size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && (isBlank(attributes[i]) || attributes[i] == '/')) ++i;
        size_t nameStart = i;
        while (i < attributes.size() && isNameChar(attributes[i])) ++i;
        std::string_view name = attributes.substr(nameStart, i - nameStart);
        if (name.empty()) return std::nullopt;  // not an attribute list this reader knows
        while (i < attributes.size() && isBlank(attributes[i])) ++i;
        if (i >= attributes.size() || attributes[i] != '=') return std::nullopt;
        ++i;
        while (i < attributes.size() && isBlank(attributes[i])) ++i;
        if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\''))
            return std::nullopt;
        char quote = attributes[i++];
        size_t valueEnd = attributes.find(quote, i);
        if (valueEnd == std::string_view::npos) return std::nullopt;
        // Only the wanted value is decoded; other values are just skipped over.
        if (name == wanted) return decoded(attributes.substr(i, valueEnd - i));
        i = valueEnd + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> appStreamReleaseVersion(std::string_view xml) {
    bool inReleases = false;
    size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        std::string_view rest = xml.substr(i);
        // A comment may contain '<' and tag-like text; all of it is passed over.
        if (rest.substr(0, 4) == "<!--") {
            size_t end = xml.find("-->", i + 4);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            size_t end = xml.find("]]>", i + 9);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
            continue;
        }
        if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
            size_t end = xml.find('>', i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 1;
            continue;
        }
        auto tag = tagAt(xml, i);
        if (!tag) return std::nullopt;
        i = tag->end;
        if (tag->name == "releases") {
            // Nesting is not tracked: any opening releases tag starts the region, while a closing
            // one or a self-closing "<releases/>" (attribute text "/") ends it or leaves it
            // closed.
            inReleases =
                !tag->closing && (tag->attributes.empty() || tag->attributes.back() != '/');
            continue;
        }
        // A self-closing <release version="1.0"/> still counts, because attribute skips the '/'.
        if (!inReleases || tag->closing || tag->name != "release") continue;
        auto version = attribute(tag->attributes, "version");
        // A release without a readable version attribute is passed over, and the next one is
        // tried.
        if (!version) continue;
        std::string clean;
        // Raw tabs, newlines and UTF-8 bytes are dropped here, while decoded has already handled
        // references. Then only blanks are trimmed: version=" 1.2\t" gives "1.2".
        for (char c : *version)
            if (c >= 0x20 && c < 0x7F) clean += c;  // printable ASCII only
        while (!clean.empty() && clean.front() == ' ') clean.erase(clean.begin());
        while (!clean.empty() && clean.back() == ' ') clean.pop_back();
        if (clean.empty()) continue;
        // Example: a 70-character version comes back as its first 64 characters.
        if (clean.size() > kLongestVersion) clean.resize(kLongestVersion);
        return clean;
    }
    return std::nullopt;
}

}  // namespace clarimond::platform
