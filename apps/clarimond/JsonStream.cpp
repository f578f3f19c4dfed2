#include "JsonStream.h"

#include <string>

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

}  // namespace

// The keys come in the order nlohmann::json keeps them (byte order), as the whole document
// would print them.
void writeFeatureJson(std::ostream& out, const FeatureInfo& f, int64_t total, bool stopped,
                      const std::function<nlohmann::json(const DetailInfo&)>& detail) {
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
                    out << "        ";
                    writeIndented(out, text(detail(*c.details[k])), "        ");
                    out << (k + 1 < c.details.size() ? ",\n" : "\n");
                }
                out << "      ]";
            }
            out << ",\n      \"finder\": " << text(c.finder)
                << ",\n      \"size\": " << text(c.size) << ",\n      \"state\": " << text(c.state)
                << ",\n      \"title\": " << text(c.title)
                << ",\n      \"type\": " << text(kindName(c.type)) << "\n    }"
                << (i + 1 < f.categoryInfo.size() ? ",\n" : "\n");
        }
        out << "  ]";
    }
    out << ",\n  \"finder\": " << text(f.finder);
    if (stopped) out << ",\n  \"stopped\": true";
    out << ",\n  \"title\": " << text(f.title) << ",\n  \"total\": " << text(total) << "\n}";
}

}  // namespace clarimond::cli
