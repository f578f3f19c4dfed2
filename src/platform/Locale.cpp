/*
 * Reads the process's locale settings from the environment and turns them into identifiers.
 * bareLocale strips the encoding and modifier and maps C and POSIX to English. envLocale picks the
 * first of LC_ALL, LC_MESSAGES and LANG that is set. preferredLanguages merges the colon-separated
 * LANGUAGE list with those three into unique hyphenated tags. availableLocaleIdentifiers lists
 * what the system offers, from the locale folder's entries and the SUPPORTED file under the
 * layout's root.
 */
#include "platform/Locale.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/FileIO.h"

namespace clarimond::platform {

namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; "C" and "POSIX" (and their encodings, "C.UTF-8") are English.
std::string bareLocale(std::string s) {
    s = s.substr(0, s.find('.'));
    s = s.substr(0, s.find('@'));
    if (s == "C" || s == "POSIX") return "en";
    return s;
}

bool isPosixLocale(const std::string& name) {
    // Unlike bareLocale, this only recognises C and POSIX, so callers can drop those names instead
    // of listing them as English.
    std::string b = name.substr(0, name.find_first_of(".@"));
    return b == "C" || b == "POSIX";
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
            // A C or POSIX setting becomes en_US rather than bare en, the same result as when
            // nothing is set.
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
        // de_CH becomes de-CH. LANGUAGE's order is kept and later duplicates are dropped, so
        // LANGUAGE=fr:de with LANG=de_DE.UTF-8 gives fr, de, de-DE. Unset variables give empty
        // items, which are skipped above.
        std::replace(item.begin(), item.end(), '_', '-');
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    };
    std::stringstream ss(envValue("LANGUAGE"));
    std::string item;
    while (std::getline(ss, item, ':')) add(item);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) add(envValue(name));
    // This is reached only when LANGUAGE and all three variables give nothing usable.
    if (out.empty()) out.push_back("en-US");
    return out;
}

std::string currentLocaleIdentifier() { return envLocale(); }

std::string currentLanguageCode() {
    std::string id = envLocale();
    // Cuts at the first underscore or hyphen: de_CH gives de and en_US gives en.
    return id.substr(0, id.find_first_of("_-"));
}

std::vector<std::string> availableLocaleIdentifiers(const Layout& layout) {
    std::set<std::string> ids;
    for (const auto& n : directoryEntryNames(layout.under("/usr/share/locale"))) {
        // Hidden entries, the alias file and the C and POSIX folders are skipped, so they never
        // show up as English.
        if (n[0] == '.' || n == "locale.alias" || isPosixLocale(n)) continue;
        std::string b = bareLocale(n);
        if (!b.empty()) ids.insert(b);
    }
    if (auto supported = readWholeFile(layout.under("/usr/share/i18n/SUPPORTED"))) {
        std::stringstream ss(*supported);
        std::string line;
        while (std::getline(ss, line)) {
            // A SUPPORTED line starts with the locale name, followed by a space and its charset;
            // only the name is kept.
            std::string name = line.substr(0, line.find(' '));
            if (isPosixLocale(name)) continue;
            std::string b = bareLocale(name);
            if (!b.empty()) ids.insert(b);
        }
    }
    // The set removes duplicates between the two sources and also sorts the result.
    return {ids.begin(), ids.end()};
}

}  // namespace clarimond::platform
