// The preferred languages as the environment states them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/Locale.h"

using namespace clarimond::platform;

namespace {

// Saves LANGUAGE, LC_ALL, LC_MESSAGES and LANG and unsets them. On destruction it puts back each
// saved value, or unsets the variable again, so each case starts with none set and the environment
// is left as it was found.
class EnvironmentGuard {
  public:
    EnvironmentGuard() {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
    }
    ~EnvironmentGuard() {
        for (const auto& [n, v] : saved_) {
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Locale, PreferredLanguagesFollowLanguageThenTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // With nothing set the answer is "en-US". LANGUAGE's colon-separated entries come first, and
    // LANG is still added after LC_ALL or LC_MESSAGES. "C", "POSIX" and "C.UTF-8" give "en".
    // Underscores become hyphens, ".UTF-8" and "@latin" are dropped, and an empty LANGUAGE is
    // ignored.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"en-US"}},
        {nullptr, nullptr, nullptr, "nl_NL.UTF-8", {"nl-NL"}},
        {"de_CH:fr", nullptr, nullptr, "nl_NL.UTF-8", {"de-CH", "fr", "nl-NL"}},
        {nullptr, "C", nullptr, "de_DE.UTF-8", {"en", "de-DE"}},
        {nullptr, nullptr, "POSIX", nullptr, {"en"}},
        {nullptr, "C.UTF-8", nullptr, nullptr, {"en"}},
        {nullptr, nullptr, "pt_BR.UTF-8", "ja_JP.UTF-8", {"pt-BR", "ja-JP"}},
        {"", "sr_RS@latin", nullptr, nullptr, {"sr-RS"}},
    };
    for (const auto& c : cases) {
        // The guard is built inside the loop, so each case is undone before the next one is set.
        EnvironmentGuard guard;
        if (c.language) ::setenv("LANGUAGE", c.language, 1);
        if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1);
        if (c.lcMessages) ::setenv("LC_MESSAGES", c.lcMessages, 1);
        if (c.lang) ::setenv("LANG", c.lang, 1);
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") +
                     " " + (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(preferredLanguages(), c.expected);
    }
}

TEST(Locale, TheCLocaleOverridesLang) {
    EnvironmentGuard guard;
    ::setenv("LC_ALL", "C", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // LC_ALL=C gives "en" even though LANG names another language.
    EXPECT_EQ(currentLanguageCode(), "en");
}

}  // namespace
