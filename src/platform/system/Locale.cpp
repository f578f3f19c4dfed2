#include "platform/system/Locale.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; "C" and "POSIX" (and their encodings, "C.UTF-8") are English.
std::string bareLocale(std::string s) {
    s = s.substr(0, s.find('.'));
    s = s.substr(0, s.find('@'));
    if (s == "C" || s == "POSIX") return "en";
    return s;
}

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The locale that messages follow: the first of LC_ALL, LC_MESSAGES and LANG that is set, as
// the C library decides; English when none is.
std::string envLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = envValue(name);
        if (!v.empty()) {
            std::string b = bareLocale(v);
            return b == "en" ? "en_US" : b;
        }
    }
    return "en_US";
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string item) {
        item = bareLocale(item);
        if (item.empty()) return;
        std::replace(item.begin(), item.end(), '_', '-');
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    };
    std::stringstream ss(envValue("LANGUAGE"));
    std::string item;
    while (std::getline(ss, item, ':')) add(item);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) add(envValue(name));
    if (out.empty()) out.push_back("en-US");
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
