// Small presentation helpers shared by the pages.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace clarimond::desktop {

// "1.5 MB" style sizes (decimal units, as file managers show them).
QString humanBytes(int64_t bytes);

// What a person reads for one of the program's own texts (a key of the string tables: catalog
// titles, the services' messages): its text in the current language, or the key itself.
QString localizedText(const std::string& key);

}  // namespace clarimond::desktop
