// Languages: what the user prefers and which locale identifiers the system knows.
#pragma once

#include <string>
#include <vector>

namespace clarimond::platform {

// The user's preferred languages, most preferred first ("de-CH", "fr"): LANGUAGE's list, then
// LC_ALL, LC_MESSAGES and LANG. "C" and "POSIX" stand for English ("en"); nothing set is
// "en-US".
std::vector<std::string> preferredLanguages();
// The current locale's identifier ("de_CH") and language code ("de").
std::string currentLocaleIdentifier();
std::string currentLanguageCode();
// Locale identifiers the running system knows ("de", "de_CH", "zh_Hans_CN"), from ICU's list of
// available locales: they do not depend on the tree being scanned.
std::vector<std::string> availableLocaleIdentifiers();
// The English name of a locale's language ("fr_CA" -> "French"), as older applications name
// their language folders ("French.lproj"); empty when ICU has no name for it.
std::string englishLanguageName(const std::string& localeIdentifier);

}  // namespace clarimond::platform
