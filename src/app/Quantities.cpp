/*
 * Turns counts, sizes and shares into text for the current language. A counted text holds its
 * forms separated by '|'. pluralIndex asks ICU's plural rules, built once per language and cached
 * under a mutex, for n's category, then finds that category's position in the language's order of
 * forms. formFor splits the text and picks that form, and pluralText and localizedCount also put
 * the number in place of "%n". formatBytes and formatPercent print with snprintf and then turn '.'
 * into ',' for the languages that write a decimal comma.
 */
#include "app/Quantities.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/Localization.h"

namespace clarimond::app {

namespace {

// The plural categories a language uses for whole numbers, in the order its forms are
// written. A category ICU names that is not listed takes the last form.
const std::vector<std::string>& categoriesOf(const std::string& language) {
    static const std::vector<std::string> oneOther = {"one", "other"};
    static const std::vector<std::string> other = {"other"};
    static const std::vector<std::string> slavic = {"one", "few", "many"};
    // Any language not in the table writes two forms, "one" then "other"; "ja", "ko" and "zh-Hant"
    // write one, and "ru" and "pl" write three.
    static const std::map<std::string, const std::vector<std::string>*> table = {
        {"ja", &other}, {"ko", &other}, {"zh-Hant", &other}, {"ru", &slavic}, {"pl", &slavic}};
    auto it = table.find(language);
    return it == table.end() ? oneOther : *it->second;
}

std::string categoryOf(const std::string& language, int64_t n) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::PluralRules>> rules;
    std::lock_guard<std::mutex> lock(mutex);
    // A language seen for the first time gets a null entry, which is filled here; a failed build
    // leaves it null, so the next call tries again.
    auto& r = rules[language];
    if (!r) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU locale IDs take an underscore, so "zh-Hant" is passed as "zh_Hant".
        std::string tag = language == "zh-Hant" ? "zh_Hant" : language;
        r.reset(icu::PluralRules::forLocale(icu::Locale(tag.c_str()), status));
        if (U_FAILURE(status)) r.reset();
        // Without rules, the English rule applies: 1 is "one", everything else is "other".
        if (!r) return n == 1 ? "one" : "other";
    }
    std::string out;
    // select takes a 32-bit number, so a larger n is clamped first: 5,000,000,000 gets the
    // category of 2,147,483,647.
    r->select(static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n)).toUTF8String(out);
    return out;
}

// The languages that write a decimal comma.
bool decimalComma(const std::string& language) {
    for (const char* l : {"fr", "es", "de", "it", "nl", "pl", "ru"})
        if (language == l) return true;
    return false;
}

}  // namespace

// Russian with n = 3 gives ICU's "few", which is index 1; English with n = 0 gives "other", index
// 1; Japanese gives index 0 for every n.
size_t pluralIndex(const std::string& language, int64_t n) {
    const auto& order = categoriesOf(language);
    std::string category = categoryOf(language, n < 0 ? -n : n);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == category) return i;
    // A category the language's list does not hold takes the last form.
    return order.size() - 1;
}

// "%n item|%n items" splits into two forms; a text with no '|' is one form, used for every n.
static std::string formFor(const std::string& text, const std::string& language, int64_t n) {
    std::vector<std::string> forms;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        forms.push_back(text.substr(start, bar - start));
    forms.push_back(text.substr(start));
    // When a text has fewer forms than the language has categories, the index is clamped to the
    // last form.
    return forms[std::min(pluralIndex(language, n), forms.size() - 1)];
}

std::string pluralForm(const std::string& text, int64_t n) {
    return formFor(text, platform::Localization::shared().language(), n);
}

std::string pluralText(const std::string& text, const std::string& language, int64_t n) {
    std::string chosen = formFor(text, language, n);
    const std::string number = std::to_string(n);
    // Every "%n" is replaced; the search starts again from the beginning each time.
    for (size_t at; (at = chosen.find("%n")) != std::string::npos;) chosen.replace(at, 2, number);
    return chosen;
}

std::string localizedCount(const std::string& key, int64_t n) {
    std::string text = platform::localized(key);
    // A bundle without tables still counts bytes in English.
    if (text == key && key == "%n bytes") text = "%n byte|%n bytes";
    return pluralText(text, platform::Localization::shared().language(), n);
}

std::string formatPercent(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", percent);
    std::string number = buf;
    if (decimalComma(platform::Localization::shared().language()))
        for (char& c : number)
            if (c == '.') c = ',';
    return number + "%";
}

std::string formatBytes(int64_t bytes) {
    if (bytes < 0) return "-" + formatBytes(-bytes);
    // Below 1000 the counted text is used, so English reads "1 byte" and "12 bytes".
    if (bytes < 1000) return localizedCount("%n bytes", bytes);
    const std::string language = platform::Localization::shared().language();
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes);
    int u = -1;
    // 1,500,000 becomes 1500 (u = 0), then 1.5 (u = 1, "MB"), printed "%.2f" as "1.50 MB". Because
    // bytes is at least 1000 here, u ends at 0 or more; past PB the value stays at 1000 or above
    // and prints with no decimals.
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f" : (v < 100 ? "%.1f" : "%.0f"), v);
    std::string number = buf;
    if (decimalComma(language))
        for (char& c : number)
            if (c == '.') c = ',';
    return number + " " + platform::localized(units[u]);
}

}  // namespace clarimond::app
