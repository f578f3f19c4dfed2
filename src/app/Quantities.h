// Sizes and counts as a person reads them, one style for the command line and the window:
// decimal units ("800 KB", "1.50 MB", "12 bytes", as file managers count), the unit names and
// the decimal mark of the current language, and counted texts in the plural form the language
// asks for (ICU's plural rules).
#pragma once

#include <cstdint>
#include <string>

namespace clarimond::app {

// The size in decimal units: below 1000 a counted "%n bytes"; then KB, MB, GB, TB, PB with two
// decimals below 10, one below 100 and none above.
std::string formatBytes(int64_t bytes);

// A share with one decimal and the language's decimal mark: "40.3%", "40,3%".
std::string formatPercent(double percent);

// Which of a counted text's forms the language uses for n: the forms of a table's text are
// separated by '|' in the order of the language's plural categories (one, few, many, other as
// it has them; a language with one form, like Japanese, has one text).
size_t pluralIndex(const std::string& language, int64_t n);
// The form of text ("%n item|%n items") for n in the current language, "%n" left in place.
std::string pluralForm(const std::string& text, int64_t n);
// The form of text for n in the language, with "%n" replaced by n.
std::string pluralText(const std::string& text, const std::string& language, int64_t n);
// The table's counted text of key ("%n items") for n in the current language.
std::string localizedCount(const std::string& key, int64_t n);

}  // namespace clarimond::app
