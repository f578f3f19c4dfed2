// Choosing, switching and reading the language, with the bundle's real string tables.
#include <gtest/gtest.h>

#include "app/LocalizationServices.h"
#include "platform/formats/StringsFile.h"
#include "platform/system/Bundle.h"
#include "platform/system/Localization.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::app;
using namespace clarimond::test;

namespace {

class LocalizationTest : public ::testing::Test {
  protected:
    // Localization::shared() is process-wide, so each test ends by switching it back to English.
    // defaults lives in the fixture's temporary folder.
    void TearDown() override { platform::Localization::shared().setLanguage("en"); }
    TempDir tmp;
    platform::UserDefaults defaults{tmp / "prefs.plist"};
};

TEST_F(LocalizationTest, TheSystemsFirstLanguageChoosesByPrefixAndAStoredCodeWins) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> preferred;
        std::string expected;
        LocalizationServices::Source source;
    };
    using S = LocalizationServices::Source;
    // Only the first preferred language is matched, by its prefix: "nl-NL" gives "nl", but "sv-SE"
    // gives "en" even though "fr" follows. Chinese and Portuguese preferences fall back to
    // English. A stored code that is a table language wins as S::stored. The stored "xx" is
    // ignored, so "fr-CA" decides and gives "fr".
    const Case cases[] = {
        {"Chinese starts in English", std::nullopt, {"zh-Hant-TW", "ja"}, "en", S::system},
        {"simplified Chinese too", std::nullopt, {"zh-CN"}, "en", S::system},
        {"Portuguese has no table", std::nullopt, {"pt-BR", "de"}, "en", S::system},
        {"Dutch", std::nullopt, {"nl-NL"}, "nl", S::system},
        {"Korean", std::nullopt, {"ko"}, "ko", S::system},
        {"only the first preference counts", std::nullopt, {"sv-SE", "fr"}, "en", S::system},
        {"nothing preferred", std::nullopt, {}, "en", S::system},
        {"the C locale is English", std::nullopt, {"en"}, "en", S::system},
        {"a stored code wins", std::string("de"), {"nl-NL"}, "de", S::stored},
        {"a stored Traditional Chinese stays",
         std::string("zh-Hant"),
         {"en-US"},
         "zh-Hant",
         S::stored},
        {"a stored code that is no language is ignored",
         std::string("xx"),
         {"fr-CA"},
         "fr",
         S::system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own defaults file, so a code stored by one case cannot become the
        // stored code of the next.
        TempDir own;
        platform::UserDefaults d(own / "prefs.plist");
        if (c.stored) d.set(switchLanguageKey(), *c.stored);
        LocalizationServices service(d);
        auto sel = service.selectAtStart(c.preferred, /*store=*/true);
        EXPECT_EQ(sel.code, c.expected);
        EXPECT_EQ(sel.source, c.source);
        EXPECT_EQ(service.currentLanguage(), c.expected);
        // The window's start-up stores a system choice; a stored one stays as it was.
        if (c.source == S::system) {
            EXPECT_EQ(d.string(switchLanguageKey()), c.expected);
        }
    }
}

// With store=false the prefix rule still picks "nl" for "nl-BE", but the defaults file stays
// without a language key.
TEST_F(LocalizationTest, TheCommandLineDoesNotStoreTheSystemsChoice) {
    LocalizationServices service(defaults);
    EXPECT_EQ(service.selectAtStart({"nl-BE"}, /*store=*/false).code, "nl");
    EXPECT_FALSE(defaults.string(switchLanguageKey()));
}

TEST_F(LocalizationTest, SwitchingPostsTheChangeAndTheServiceStoresAndLoadsIt) {
    LocalizationServices service(defaults);
    service.selectAtStart({"en-US"}, false);
    // The notification name is the bundle's product name followed by "changeLanguage", and its
    // object carries the new code.
    EXPECT_EQ(changeLanguageNotificationName(),
              platform::Bundle::main().productName() + "changeLanguage");
    std::vector<std::string> posted;
    platform::ScopedObserver screen(changeLanguageNotificationName(),
                                    [&](const platform::Notification& n) {
                                        posted.push_back(std::any_cast<std::string>(n.object));
                                    });
    EXPECT_EQ(service.switchLanguageWithTitle("Nederlands"), "");
    EXPECT_EQ(posted, std::vector<std::string>{"nl"});
    EXPECT_EQ(defaults.string(switchLanguageKey()), "nl");
    EXPECT_EQ(localized("Cancel"), "Annuleren");
    // Case is normalised, so "ZH-hant" switches to "zh-Hant". The Chinese lookup that follows
    // proves the table was loaded.
    EXPECT_EQ(service.switchLanguage("ZH-hant"), "");
    EXPECT_EQ(posted.back(), "zh-Hant");
    EXPECT_EQ(localized("Trash"), "垃圾桶");
    // A code or title outside the table returns error text and posts nothing, which is why posted
    // still holds two entries.
    EXPECT_NE(service.switchLanguage("pt"), "");  // not a language of the table
    EXPECT_NE(service.switchLanguageWithTitle("Português"), "");
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(service.forgetStoredLanguage(), "");
    EXPECT_FALSE(service.storedLanguage());
}

TEST_F(LocalizationTest, KeysReadAsTheirTextWithEnglishAndTheKeyItselfBehind) {
    LocalizationServices service(defaults);
    // Lookup goes to the current language, then English, then the key itself. That is how an
    // unknown key comes back unchanged.
    service.useLanguage("en");
    // Keys stay as the program writes them; English turns them into readable text.
    EXPECT_EQ(localized("had same the hide label on plist"),
              "A label with that name already exists");
    EXPECT_EQ(localized("Picutre"), "Picture");
    EXPECT_EQ(localized("no such key anywhere"), "no such key anywhere");
    EXPECT_EQ(localized("support_link").rfind("https://www.example.com/", 0), 0u);
    // German has no entry for a link key, so help_link yields the English address. localizedFormat
    // fills each %@ in order.
    service.useLanguage("de");
    EXPECT_EQ(localized("System Junk"), "Systemmüll");
    // A link has no German entry of its own: the English address stands.
    EXPECT_EQ(localized("help_link"), "https://www.example.com/help");
    EXPECT_EQ(localizedFormat("Language: %@ (%@)", {"Deutsch", "de"}), "Sprache: Deutsch (de)");
}

// Every table of the bundle parses, and each of the ten other languages holds every English
// key but the link addresses.
TEST_F(LocalizationTest, EveryLanguageOfTheTableHasACompleteTable) {
    const auto& bundle = platform::Bundle::main();
    platform::Error error;
    // The English table is the reference. More than 50 entries guards against a table that parsed
    // as empty.
    auto english =
        platform::readStringsFile(*bundle.pathForResource("Localizable", "strings", "en"), &error);
    ASSERT_EQ(error.message(), "");
    ASSERT_GT(english.size(), 50u);
    for (const auto& language : languages()) {
        SCOPED_TRACE(language.code);
        auto path = bundle.pathForResource("Localizable", "strings", language.code);
        ASSERT_TRUE(path);
        auto table = platform::readStringsFile(*path, &error);
        ASSERT_EQ(error.message(), "");
        for (const auto& [key, text] : english) {
            // Keys ending in "_link" are skipped because the other languages reuse the English
            // addresses. The size check keeps the offset passed to compare inside the key.
            if (key.size() > 5 && key.compare(key.size() - 5, 5, "_link") == 0) continue;
            EXPECT_TRUE(table.count(key)) << key;
            // at() is reached only for a present key, so a missing key is one failed expectation
            // rather than an exception that ends the test.
            if (table.count(key)) {
                EXPECT_FALSE(table.at(key).empty()) << key;
            }
        }
    }
}

}  // namespace
