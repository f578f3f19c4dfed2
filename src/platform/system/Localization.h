// The string table of the current language: texts the program shows are keys, and what a
// person reads is the key's text in <code>.lproj/Localizable.strings of the main bundle.
// A key missing from the current language's table falls back to English, and a key that no
// table holds shows as itself. Safe to call from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/formats/StringsFile.h"

namespace clarimond::platform {

class Localization {
  public:
    static Localization& shared();

    // Loads the table of code ("de", "zh-Hant") from the main bundle. An unknown code leaves
    // only the English table. Returns a failure when the table exists but is malformed.
    Error setLanguage(const std::string& code);
    std::string language() const;
    // The text of key in the current language.
    std::string string(const std::string& key) const;
    // Whether the current language's own table (not the English one) holds key.
    bool hasOwnEntry(const std::string& key) const;

  private:
    void reloadIfBundleMoved() const;
    mutable std::mutex mutex_;
    mutable std::string bundlePath_;
    std::string code_ = "en";
    mutable StringTable table_;
    mutable StringTable english_;
};

// Shorthands for Localization::shared().string(key).
std::string localized(const std::string& key);
// The text of key with its placeholders filled: "%@" takes the arguments in order, "%1$@",
// "%2$@" name one, "%%" is a percent sign. Other text stays as it is.
std::string localizedFormat(const std::string& key, const std::vector<std::string>& arguments);
std::string formatPlaceholders(const std::string& text, const std::vector<std::string>& arguments);

}  // namespace clarimond::platform
