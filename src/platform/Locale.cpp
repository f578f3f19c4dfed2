#include "platform/Locale.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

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

std::vector<std::string> availableLocaleIdentifiers() {
    std::set<std::string> ids;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i)
        if (const char* id = uloc_getAvailable(i); id && *id) ids.insert(id);
    return {ids.begin(), ids.end()};
}

std::string englishLanguageName(const std::string& localeIdentifier) {
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getDisplayLanguage(localeIdentifier.c_str(), "en", name, 128, &status);
    // ICU answers with the code itself when it knows no name (and says so in the status).
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length >= 128)
        return {};
    char utf8[512];
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, name, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0 || utf8Length >= static_cast<int32_t>(sizeof utf8))
        return {};
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

}  // namespace clarimond::platform
