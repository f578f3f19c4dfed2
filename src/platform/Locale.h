// Languages: what the user prefers and which locale identifiers the system knows.
#pragma once

#include <string>
#include <vector>

#include "platform/Layout.h"

namespace clarimond::platform {

// The user's preferred languages, most preferred first ("de-CH", "fr"): LANGUAGE's list, then
// LC_ALL, LC_MESSAGES and LANG. "C" and "POSIX" stand for English ("en"); nothing set is
// "en-US".
std::vector<std::string> preferredLanguages();
// The current locale's identifier ("de_CH") and language code ("de").
std::string currentLocaleIdentifier();
std::string currentLanguageCode();
// Locale identifiers the system knows: the language folders of the layout's locale tree and
// the supported-locales list, without encodings or modifiers.
std::vector<std::string> availableLocaleIdentifiers(const Layout& layout);

}  // namespace clarimond::platform
