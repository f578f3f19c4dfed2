#include "JsonStream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "Cli.h"
#include "JsonFields.h"

namespace clarimond::cli {

namespace {

// A value's text as jsonText writes it (invalid UTF-8 replaced, "pathBytes" added).
std::string text(const nlohmann::json& value) { return jsonText(value, 2); }

// Writes a value printed at depth 0 as if it stood at depth: every line but the first is
// shifted (the first follows a key or an indent already written).
void writeIndented(std::ostream& out, const std::string& value, const std::string& indent) {
    size_t start = 0;
    for (size_t nl = value.find('\n'); nl != std::string::npos; nl = value.find('\n', start)) {
        out.write(value.data() + start, static_cast<std::streamsize>(nl + 1 - start));
        out << indent;
        start = nl + 1;
    }
    out.write(value.data() + start, static_cast<std::streamsize>(value.size() - start));
}

// A valid UTF-8 text as a JSON string, escaped as nlohmann::json escapes it.
void appendString(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void put(std::string& out, std::string_view text) { out.append(text); }
void put(std::ostream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// One object's members, gathered through the fields of JsonFields.h and written in the order
// nlohmann::json keeps keys (byte order), as the whole document would print them.
class Members {
  public:
    template <class T>
    void operator()(std::string_view key, const T& value) {
        const size_t begin = text_.size();
        if constexpr (std::is_same_v<T, bool>) {
            text_ += value ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
            text_ += std::to_string(value);
        } else if (std::string_view s(value); isValidUtf8(s)) {
            appendString(text_, s);
        } else {
            // The document writer replaces the bad bytes (and a record goes to it whole).
            valid_ = false;
            text_ += text(std::string(s));
        }
        add({key, begin, text_.size(), false});
    }
    // The member whose value the caller writes (the object's nested list).
    void nested(std::string_view key) { add({key, 0, 0, true}); }
    // Whether every text was valid UTF-8.
    bool valid() const { return valid_; }

    // Writes the object as it stands at the depth indent stands for; writeNested(out, indent)
    // writes the nested list's value, at the members' depth.
    template <class Out, class Nested>
    void write(Out& out, const std::string& indent, Nested&& writeNested) {
        std::sort(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(count_),
                  [](const Member& a, const Member& b) { return a.key < b.key; });
        const std::string in = indent + "  ";
        put(out, "{\n");
        for (size_t i = 0; i < count_; ++i) {
            const Member& m = members_[i];
            put(out, in);
            put(out, "\"");
            put(out, m.key);
            put(out, "\": ");
            if (m.nested)
                writeNested(out, in);
            else
                put(out, std::string_view(text_).substr(m.begin, m.end - m.begin));
            put(out, i + 1 < count_ ? ",\n" : "\n");
        }
        put(out, indent);
        put(out, "}");
    }

  private:
    struct Member {
        std::string_view key;
        size_t begin = 0;
        size_t end = 0;
        bool nested = false;
    };
    void add(const Member& m) {
        if (count_ == members_.size()) throw std::logic_error("too many JSON members");
        members_[count_++] = m;
    }
    std::array<Member, 16> members_{};
    size_t count_ = 0;
    std::string text_;
    bool valid_ = true;
};

// Writes a list's items at the depth indent stands for: "[]", or each through item(out, i,
// itemIndent) on a line of its own.
template <class Out, class Item>
void writeList(Out& out, size_t count, const std::string& indent, Item&& item) {
    if (count == 0) {
        put(out, "[]");
        return;
    }
    put(out, "[\n");
    const std::string inner = indent + "  ";
    for (size_t i = 0; i < count; ++i) {
        put(out, inner);
        item(out, i, inner);
        put(out, i + 1 < count ? ",\n" : "\n");
    }
    put(out, indent);
    put(out, "]");
}

// A record with its children, as recordJson and jsonText print it at the depth indent stands
// for; false (out left partly written) when a text is not valid UTF-8.
bool appendRecord(std::string& out, const DetailInfo& d, const std::string& indent, bool withIds) {
    Members members;
    recordFields(d, members);
    if (withIds) recordIdFields(d, members);
    if (!members.valid()) return false;
    members.nested(kRecordList);
    bool valid = true;
    members.write(out, indent, [&](std::string& o, const std::string& in) {
        writeList(o, d.children.size(), in, [&](std::string& o2, size_t i, const std::string& at) {
            valid = valid && appendRecord(o2, *d.children[i], at, withIds);
        });
    });
    return valid;
}

}  // namespace

void writeFeatureJson(std::ostream& out, const FeatureInfo& f, int64_t total, bool stopped,
                      bool withIds,
                      const std::function<nlohmann::json(const DetailInfo&)>& fallback) {
    using Out = std::ostream;
    std::string record;
    Members feature;
    featureFields(f, total, stopped, feature);
    feature.nested(kFeatureList);
    feature.write(out, "", [&](Out& o, const std::string& in) {
        writeList(o, f.categoryInfo.size(), in, [&](Out& o2, size_t i, const std::string& at) {
            const CategoryInfo& c = *f.categoryInfo[i];
            Members category;
            categoryFields(c, category);
            category.nested(kCategoryList);
            category.write(o2, at, [&](Out& o3, const std::string& in2) {
                writeList(o3, c.details.size(), in2,
                          [&](Out& o4, size_t k, const std::string& at2) {
                              record.clear();
                              if (appendRecord(record, *c.details[k], at2, withIds))
                                  o4 << record;
                              else
                                  writeIndented(o4, text(fallback(*c.details[k])), at2);
                          });
            });
        });
    });
}

void printFeatureJson(const FeatureInfo& f, int64_t total, bool stopped, bool withIds) {
    auto detail = [withIds](const DetailInfo& d) {
        return withIds ? recordJson(d, addRecordIds) : recordJson(d);
    };
#ifdef CLARIMOND_JSON_WHOLE_DOCUMENT
    // The test build's form, which the streamed text is held against.
    (void)withIds;
    std::cout << jsonText(featureJson(f, total, stopped, detail));
#else
    writeFeatureJson(std::cout, f, total, stopped, withIds, detail);
#endif
    std::cout << "\n";
}

}  // namespace clarimond::cli
