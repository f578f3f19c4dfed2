/*
 * Holds the fixed language table with its lookups, and the service that picks, switches and stores
 * the language. switchLanguage posts the canonical code through the notification center. The
 * service's own observer, registered in its constructor, writes that code under switchLanguageKey
 * and loads it. selectAtStart reads the same key, so a switched language becomes the next start's
 * choice. The text lookups forward to platform::localized.
 */
#include "app/LocalizationServices.h"

#include <algorithm>
#include <cctype>

#include "platform/system/Bundle.h"
#include "platform/system/Localization.h"

namespace clarimond::app {

namespace {
std::string lower(std::string s) {
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

const std::vector<LanguageEntry>& languages() {
    static const std::vector<LanguageEntry> table = {
        {"English", "en"},    {"日本語", "ja"},        {"Français", "fr"},        {"Español", "es"},
        {"Deutsch", "de"},    {"繁體中文", "zh-Hant"}, {"lingua italiana", "it"}, {"한국어", "ko"},
        {"Nederlands", "nl"}, {"Polski", "pl"},        {"русский", "ru"},
    };
    return table;
}

std::optional<std::string> languageCodeForTitle(const std::string& title) {
    for (const auto& l : languages())
        if (title == l.title) return std::string(l.code);
    return std::nullopt;
}

std::string titleForLanguageCode(const std::string& code) {
    for (const auto& l : languages())
        if (code == l.code) return l.title;
    return {};
}

std::optional<std::string> canonicalLanguageCode(const std::string& text) {
    std::string want = lower(text);
    // System spellings then match: "zh_HANT" becomes "zh-hant", which equals lower("zh-Hant"), and
    // the table's "zh-Hant" is returned.
    std::replace(want.begin(), want.end(), '_', '-');
    for (const auto& l : languages())
        if (want == lower(l.code)) return std::string(l.code);
    return std::nullopt;
}

std::string languageForPreferred(const std::vector<std::string>& preferred) {
    if (preferred.empty()) return "en";
    const std::string& first = preferred.front();
    for (const char* prefix : {"en", "ja", "es", "fr", "de", "zh", "ko", "nl", "pl", "ru", "it"}) {
        // Only the first preferred language is tested, by prefix: "fr-CA" gives "fr", and
        // "zh-Hant-TW" matches "zh" and gives "en".
        if (first.rfind(prefix, 0) == 0) return std::string(prefix) == "zh" ? "en" : prefix;
    }
    return "en";
}

std::string switchLanguageKey() {
    return platform::Bundle::main().productName() + "SwitchLanguageService";
}
std::string changeLanguageNotificationName() {
    return platform::Bundle::main().productName() + "changeLanguage";
}

LocalizationServices::LocalizationServices(platform::UserDefaults& defaults)
    : defaults_(defaults),
      observer_(changeLanguageNotificationName(), [this](const platform::Notification& n) {
          // A notification whose object is not a std::string is ignored: nothing is stored or
          // loaded.
          const auto* code = std::any_cast<std::string>(&n.object);
          if (!code) return;
          // The store's message is kept for switchLanguage to return; the language is applied even
          // when storing failed.
          storeError_ = defaults_.set(switchLanguageKey(), *code);
          apply(*code);
      }) {}

LocalizationServices& LocalizationServices::shared() {
    // Built on first call, on the standard defaults, and kept until the process ends.
    static LocalizationServices service(platform::UserDefaults::standard());
    return service;
}

std::optional<std::string> LocalizationServices::storedLanguage() const {
    auto stored = defaults_.string(switchLanguageKey());
    if (!stored) return std::nullopt;
    // Only a code of the table counts; anything else is treated as no choice.
    return canonicalLanguageCode(*stored);
}

LocalizationServices::Selection LocalizationServices::selectAtStart(
    const std::vector<std::string>& preferred, bool store) {
    if (auto stored = storedLanguage()) {
        apply(*stored);
        return {*stored, Source::stored};
    }
    std::string code = languageForPreferred(preferred);
    // Once written, the code comes back as Source::stored on later starts.
    if (store) defaults_.set(switchLanguageKey(), code);
    apply(code);
    return {code, Source::system};
}

// Applies without touching the stored key, so the next start is unaffected.
void LocalizationServices::useLanguage(const std::string& code) { apply(code); }

std::string LocalizationServices::switchLanguage(const std::string& code) {
    auto canonical = canonicalLanguageCode(code);
    if (!canonical) return "unknown language \"" + code + "\"";
    // Cleared so that an earlier switch's message is not returned; it is read right after post, so
    // it reflects this switch only when the observer ran during the post.
    storeError_.clear();
    platform::NotificationCenter::defaultCenter().post(changeLanguageNotificationName(),
                                                       *canonical);
    return storeError_;
}

std::string LocalizationServices::switchLanguageWithTitle(const std::string& title) {
    auto code = languageCodeForTitle(title);
    if (!code) return "unknown language \"" + title + "\"";
    return switchLanguage(*code);
}

std::string LocalizationServices::forgetStoredLanguage() {
    return defaults_.remove(switchLanguageKey());
}

std::string LocalizationServices::currentLanguage() const {
    return platform::Localization::shared().language();
}

std::string LocalizationServices::localizedString(const std::string& key) const {
    return platform::localized(key);
}

void LocalizationServices::apply(const std::string& code) {
    platform::Localization::shared().setLanguage(code);
}

std::string localized(const std::string& key) { return platform::localized(key); }
std::string localizedFormat(const std::string& key, const std::vector<std::string>& arguments) {
    return platform::localizedFormat(key, arguments);
}

}  // namespace clarimond::app
