/*
 * Keeps one language code, its string table and the English table in a process-wide singleton, all
 * guarded by one mutex. setLanguage loads both tables and records the main bundle's resource path.
 * string and hasOwnEntry first call reloadIfBundleMoved under the same lock, which reloads both
 * tables whenever that path has changed. A lookup tries the language's table, then English, then
 * returns the key. formatPlaceholders makes one pass over the text and fills "%@" and "%N$@" from
 * the argument list.
 */
#include "platform/system/Localization.h"

#include <mutex>

#include "platform/system/Bundle.h"

namespace clarimond::platform {

namespace {
// A bundle without this language's Localizable.strings gives an empty table and no error; only
// readStringsFile can report one.
StringTable loadTable(const Bundle& bundle, const std::string& code, Error* error) {
    auto path = bundle.pathForResource("Localizable", "strings", code);
    return path ? readStringsFile(*path, error) : StringTable{};
}
}  // namespace

Localization& Localization::shared() {
    static Localization l;
    return l;
}

// Must run with mutex_ held. The members it writes are mutable so that const lookups can refresh
// them. Read errors during a reload are dropped because it passes nullptr.
void Localization::reloadIfBundleMoved() const {
    const Bundle& bundle = Bundle::main();
    if (bundle.resourcePath() == bundlePath_) return;
    bundlePath_ = bundle.resourcePath();
    english_ = loadTable(bundle, "en", nullptr);
    // For English, table_ stays empty and hasOwnEntry reads english_ instead.
    table_ = code_ == "en" ? StringTable{} : loadTable(bundle, code_, nullptr);
}

Error Localization::setLanguage(const std::string& code) {
    std::lock_guard lock(mutex_);
    code_ = code.empty() ? "en" : code;
    bundlePath_.clear();
    const Bundle& bundle = Bundle::main();
    bundlePath_ = bundle.resourcePath();
    Error error;
    english_ = loadTable(bundle, "en", &error);
    if (code_ != "en")
        table_ = loadTable(bundle, code_, &error);
    else
        table_.clear();
    return error;
}

std::string Localization::language() const {
    std::lock_guard lock(mutex_);
    return code_;
}

std::string Localization::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    reloadIfBundleMoved();
    if (auto it = table_.find(key); it != table_.end()) return it->second;
    if (auto it = english_.find(key); it != english_.end()) return it->second;
    // With no entry in either table, the key itself is the text.
    return key;
}

bool Localization::hasOwnEntry(const std::string& key) const {
    std::lock_guard lock(mutex_);
    reloadIfBundleMoved();
    const StringTable& own = code_ == "en" ? english_ : table_;
    return own.count(key) != 0;
}

std::string localized(const std::string& key) { return Localization::shared().string(key); }

std::string formatPlaceholders(const std::string& text, const std::vector<std::string>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' at the very end of the text has no following character, so it is copied as it is.
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (text[i + 1] == '@') {
            // A "%@" past the last argument adds nothing but still advances next, so later "%@"
            // keep their positions. Positional placeholders never move next.
            if (next < arguments.size()) out += arguments[next];
            ++next;
            ++i;
            continue;
        }
        // %N$@
        size_t j = i + 1;
        size_t n = 0;
        // j - i < 4 allows at most three digits: in "%1234$@" the scan stops at '4', which is not
        // '$', so the whole sequence is copied literally.
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4)
            n = n * 10 + static_cast<size_t>(text[j++] - '0');
        // n >= 1 rejects "%0$@". With {"3","10"}, "%2$@ of %1$@" gives "10 of 3", and "%5$@" gives
        // nothing.
        if (j > i + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@' && n >= 1) {
            if (n <= arguments.size()) out += arguments[n - 1];
            i = j + 1;
            continue;
        }
        // Any other sequence, such as "%d", keeps its '%', and the loop copies the characters
        // after it.
        out += text[i];
    }
    return out;
}

std::string localizedFormat(const std::string& key, const std::vector<std::string>& arguments) {
    return formatPlaceholders(localized(key), arguments);
}

}  // namespace clarimond::platform
