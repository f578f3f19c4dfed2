#include "JsonStream.h"

#include <string>
#include <string_view>

#include "Cli.h"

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

// A record with its children, as recordJson and jsonText print it at the depth indent stands
// for; false (out left partly written) when a text is not valid UTF-8.
bool appendRecord(std::string& out, const DetailInfo& d, const std::string& indent, bool withIds) {
    const std::string path = d.url.path();
    if (!isValidUtf8(d.title) || !isValidUtf8(path) || (withIds && d.id && !isValidUtf8(*d.id)) ||
        (withIds && d.id2 && !isValidUtf8(*d.id2)))
        return false;
    const std::string in = indent + "  ";
    out += "{\n" + in + "\"canModify\": ";
    out += d.canModify ? "true" : "false";
    out += ",\n" + in + "\"children\": ";
    if (d.children.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        const std::string inner = in + "  ";
        for (size_t i = 0; i < d.children.size(); ++i) {
            out += inner;
            if (!appendRecord(out, *d.children[i], inner, withIds)) return false;
            out += i + 1 < d.children.size() ? ",\n" : "\n";
        }
        out += in + "]";
    }
    out += ",\n" + in + "\"date\": ";
    appendString(out, isoDate(d.date));
    out += ",\n" + in + "\"findex\": " + std::to_string(d.findex);
    if (withIds && d.id) {
        out += ",\n" + in + "\"id\": ";
        appendString(out, *d.id);
    }
    if (withIds && d.id2) {
        out += ",\n" + in + "\"id2\": ";
        appendString(out, *d.id2);
    }
    out += ",\n" + in + "\"kind\": ";
    appendString(out, kindName(d.kind));
    out += ",\n" + in + "\"path\": ";
    appendString(out, path);
    out += ",\n" + in + "\"size\": " + std::to_string(d.size);
    out += ",\n" + in + "\"state\": " + std::to_string(tickNumber(d.state));
    out += ",\n" + in + "\"stateName\": ";
    appendString(out, stateName(d.state));
    out += ",\n" + in + "\"title\": ";
    appendString(out, d.title);
    out += "\n" + indent + "}";
    return true;
}

}  // namespace

// The keys come in the order nlohmann::json keeps them (byte order), as the whole document
// would print them.
void writeFeatureJson(std::ostream& out, const FeatureInfo& f, int64_t total, bool stopped,
                      bool withIds,
                      const std::function<nlohmann::json(const DetailInfo&)>& fallback) {
    const std::string indent(8, ' ');
    std::string record;
    out << "{\n  \"categories\": ";
    if (f.categoryInfo.empty()) {
        out << "[]";
    } else {
        out << "[\n";
        for (size_t i = 0; i < f.categoryInfo.size(); ++i) {
            const CategoryInfo& c = *f.categoryInfo[i];
            out << "    {\n      \"details\": ";
            if (c.details.empty()) {
                out << "[]";
            } else {
                out << "[\n";
                for (size_t k = 0; k < c.details.size(); ++k) {
                    record = indent;
                    if (appendRecord(record, *c.details[k], indent, withIds)) {
                        out << record;
                    } else {
                        out << indent;
                        writeIndented(out, text(fallback(*c.details[k])), indent);
                    }
                    out << (k + 1 < c.details.size() ? ",\n" : "\n");
                }
                out << "      ]";
            }
            out << ",\n      \"finder\": " << text(c.finder)
                << ",\n      \"size\": " << text(c.size)
                << ",\n      \"state\": " << text(tickNumber(c.state))
                << ",\n      \"stateName\": " << text(stateName(c.state))
                << ",\n      \"title\": " << text(c.title)
                << ",\n      \"type\": " << text(kindName(c.type)) << "\n    }"
                << (i + 1 < f.categoryInfo.size() ? ",\n" : "\n");
        }
        out << "  ]";
    }
    out << ",\n  \"finder\": " << text(f.finder);
    out << ",\n  \"stopped\": " << (stopped ? "true" : "false");
    out << ",\n  \"title\": " << text(f.title) << ",\n  \"total\": " << text(total) << "\n}";
}

}  // namespace clarimond::cli
