// String tables (Localizable.strings): "key" = "value"; entries with /* */ and // comments,
// the classic text format of language folders. A table written as an XML or binary property
// list (a dictionary of strings) is read too.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace clarimond::platform {

using StringTable = std::map<std::string, std::string>;

struct StringsParseResult {
    std::optional<StringTable> table;  // nullopt on a syntax error
    std::string error;                 // "line N: ..." when table is nullopt
};

// Parses the bytes of a table: UTF-8 (with or without a byte-order mark) or UTF-16 with a
// byte-order mark. A later entry of the same key replaces an earlier one.
StringsParseResult parseStringsFile(std::string_view bytes);

// Reads and parses the table at path; an empty table when the file is missing, and a message
// in error when it is unreadable or malformed.
StringTable readStringsFile(const std::string& path, Error* error = nullptr);

// Writes one entry in the text format, quoting and escaping both sides.
std::string formatStringsEntry(const std::string& key, const std::string& value);

}  // namespace clarimond::platform
