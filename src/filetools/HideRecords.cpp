/*
 * Converts hide-store kinds to and from the names front ends use, and builds and parses record IDs
 * made of the kind's letter followed by the record's decimal key.
 */
#include "filetools/HideRecords.h"

namespace clarimond::hide {

std::optional<Kind> kindFromName(const std::string& text) {
    if (text == "hide") return Kind::hide;
    if (text == "encrypt") return Kind::encrypt;
    return std::nullopt;
}

const char* kindName(Kind k) { return k == Kind::hide ? "hide" : "encrypt"; }

std::string recordID(Kind k, int64_t finderInDB) {
    return (k == Kind::hide ? "h" : "e") + std::to_string(finderInDB);
}

std::optional<std::pair<Kind, int64_t>> parseRecordID(const std::string& id) {
    // 18 digits at most, so the key never overflows.
    if (id.size() < 2 || id.size() > 19) return std::nullopt;
    Kind k;
    if (id[0] == 'h' || id[0] == 'H')
        k = Kind::hide;
    else if (id[0] == 'e' || id[0] == 'E')
        k = Kind::encrypt;
    else
        return std::nullopt;
    // Digits accumulate left to right, so "E42" gives 4 and then 42, yielding (encrypt, 42); a
    // sign, a space or any other non-digit returns nullopt.
    int64_t n = 0;
    for (size_t i = 1; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return std::nullopt;
        n = n * 10 + (id[i] - '0');
    }
    return std::make_pair(k, n);
}

}  // namespace clarimond::hide
