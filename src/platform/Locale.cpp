#include "platform/Locale.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/FileIO.h"

namespace clarimond::platform {

namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; "C" and "POSIX" give nothing.
std::string bareLocale(std::string s) {
    s = s.substr(0, s.find('.'));
    s = s.substr(0, s.find('@'));
    if (s == "C" || s == "POSIX") return {};
    return s;
}

std::string envLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string b = bareLocale(v);
            if (!b.empty()) return b;
        }
    }
    return "en_US";
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    if (const char* l = std::getenv("LANGUAGE"); l && *l) {
        std::stringstream ss(l);
        std::string item;
        while (std::getline(ss, item, ':')) {
            item = bareLocale(item);
            if (!item.empty()) out.push_back(item);
        }
    }
    std::string loc = envLocale();
    std::replace(loc.begin(), loc.end(), '_', '-');
    if (std::find(out.begin(), out.end(), loc) == out.end()) out.push_back(loc);
    return out;
}

std::string currentLocaleIdentifier() { return envLocale(); }

std::string currentLanguageCode() {
    std::string id = envLocale();
    return id.substr(0, id.find_first_of("_-"));
}

std::vector<std::string> availableLocaleIdentifiers(const Layout& layout) {
    std::set<std::string> ids;
    for (const auto& n : directoryEntryNames(layout.under("/usr/share/locale"))) {
        if (n[0] == '.' || n == "locale.alias") continue;
        std::string b = bareLocale(n);
        if (!b.empty()) ids.insert(b);
    }
    if (auto supported = readWholeFile(layout.under("/usr/share/i18n/SUPPORTED"))) {
        std::stringstream ss(*supported);
        std::string line;
        while (std::getline(ss, line)) {
            std::string b = bareLocale(line.substr(0, line.find(' ')));
            if (!b.empty()) ids.insert(b);
        }
    }
    return {ids.begin(), ids.end()};
}

}  // namespace clarimond::platform
