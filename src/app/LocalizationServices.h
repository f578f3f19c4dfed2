// The language of the program: the table of languages a user can choose, the choice at start
// (the stored code, else the system's preferred language), switching (a notification named
// product name + "changeLanguage" whose object is the code), and the key -> text lookup.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/run/NotificationCenter.h"
#include "platform/system/UserDefaults.h"

namespace clarimond::app {

struct LanguageEntry {
    const char* title;  // the language's name in itself, as the language menu shows it
    const char* code;   // the language folder's name: <code>.lproj
};
// The languages a user can choose, in menu order.
const std::vector<LanguageEntry>& languages();
std::optional<std::string> languageCodeForTitle(const std::string& title);
std::string titleForLanguageCode(const std::string& code);  // empty when unknown
// A code of the table written in any case ("zh-hant" -> "zh-Hant"); nullopt when unknown.
std::optional<std::string> canonicalLanguageCode(const std::string& text);

// The language for a system's preferred languages (most preferred first): the first one's
// prefix tested against "en", "ja", "es", "fr", "de", "zh", "ko", "nl", "pl", "ru", "it" in that
// order; "zh" gives "en", and no match gives "en".
std::string languageForPreferred(const std::vector<std::string>& preferred);

// User-defaults key of the chosen code and the notification name, both formed from the
// product name.
std::string switchLanguageKey();
std::string changeLanguageNotificationName();

class LocalizationServices {
  public:
    enum class Source { stored, system, option };
    struct Selection {
        std::string code;
        Source source;
    };

    // Uses defaults for the stored code; observes the change-language notification.
    explicit LocalizationServices(platform::UserDefaults& defaults);
    // The process's service, on the standard user defaults.
    static LocalizationServices& shared();

    // The choice at start: the stored code when it is one of the table, else the language for
    // the preferred list. store writes a system choice under the key (the window's start-up
    // does; the command line follows each run's environment and does not).
    Selection selectAtStart(const std::vector<std::string>& preferred, bool store);
    // Loads code for this process only (the command line's --lang).
    void useLanguage(const std::string& code);
    // Switches: posts the change-language notification with the code; this service (an
    // observer) stores the code and loads its table. Returns a message when the code is unknown
    // or cannot be stored; empty on success.
    std::string switchLanguage(const std::string& code);
    std::string switchLanguageWithTitle(const std::string& title);
    // Forgets the stored code, so that the next start follows the system again.
    std::string forgetStoredLanguage();
    std::optional<std::string> storedLanguage() const;

    std::string currentLanguage() const;
    std::string localizedString(const std::string& key) const;

  private:
    void apply(const std::string& code);
    platform::UserDefaults& defaults_;
    platform::ScopedObserver observer_;
    std::string storeError_;
};

// The text of key in the current language (a key no table holds shows as itself).
std::string localized(const std::string& key);
// localized(key) with "%@" / "%1$@" placeholders filled from arguments.
std::string localizedFormat(const std::string& key, const std::vector<std::string>& arguments);

}  // namespace clarimond::app
