// String tables and the placeholder filling of localized texts.
#include <gtest/gtest.h>

#include "platform/formats/StringsFile.h"
#include "platform/system/Localization.h"

using namespace clarimond::platform;

namespace {

// A named input and the table it must parse to.
struct ParseCase {
    const char* name;
    std::string text;
    StringTable expected;
};

TEST(StringsFile, ReadsTheTextFormat) {
    // Covers quoted and unquoted entries, both comment styles, escapes, byte-order marks and XML
    // property lists. In the escapes case, \U00e9 becomes the two UTF-8 bytes of é and octal \101
    // becomes A. Two surrogate escapes join into one four-byte UTF-8 character. The UTF-16LE text
    // is built with an explicit length of 18 because it holds zero bytes.
    const ParseCase cases[] = {
        {"plain entries", "\"a\" = \"b\";\n\"c\"=\"d\";", {{"a", "b"}, {"c", "d"}}},
        {"comments of both kinds",
         "/* note */ \"a\" = \"b\"; // trailing\n/* multi\nline */\"c\" = \"d\";",
         {{"a", "b"}, {"c", "d"}}},
        {"escapes",
         R"("k\"q" = "line\nnext\ttab \\ \U00e9 \101";)",
         {{"k\"q", "line\nnext\ttab \\ \xC3\xA9 A"}}},
        {"a surrogate pair in two escapes",
         R"("e" = "\UD83D\UDE00";)",
         {{"e", "\xF0\x9F\x98\x80"}}},
        {"unquoted words",
         "support_link = http://x.example/a-b;",
         {{"support_link", "http://x.example/a-b"}}},
        {"a key alone stands for itself", "\"Cancel\";", {{"Cancel", "Cancel"}}},
        {"the later entry wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF\"a\" = \"\xC3\xBC\";", {{"a", "\xC3\xBC"}}},
        {"UTF-16LE with a byte-order mark",
         std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0b\0\"\0;\0", 18),
         {{"a", "b"}}},
        {"an XML property list",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string>"
         "</dict></plist>",
         {{"a", "b"}}},
        {"empty", "  \n", {}},
    };
    // Each case must parse without error and give exactly the expected table; on failure the
    // parser's message is printed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parseStringsFile(c.text);
        ASSERT_TRUE(r.table) << r.error;
        EXPECT_EQ(*r.table, c.expected);
    }
}

TEST(StringsFile, RefusesBrokenTablesAndSaysWhere) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\" = \"b\"", "line 1"},                         // no semicolon
        {"\n\n\"a\" = \"b", "line 3"},                       // unterminated string
        {"\"a\" \"b\";", "line 1"},                          // no equals sign
        {"\"a\" = \"b\"; /* open", "unterminated comment"},  // comment never closed
        {"= \"b\";", "line 1"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        auto r = parseStringsFile(text);
        EXPECT_FALSE(r.table);
        EXPECT_NE(r.error.find(fragment), std::string::npos) << r.error;
    }
}

TEST(StringsFile, WrittenEntriesReadBack) {
    // Key and value carry quotes, a backslash, a newline, a tab and UTF-8, so formatStringsEntry
    // must escape each one for the parser to return them unchanged.
    std::string key = "say \"hi\"\\", value = "two\nlines\tand \xE6\x97\xA5";
    auto r = parseStringsFile(formatStringsEntry(key, value));
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.table->at(key), value);
}

TEST(Localization, PlaceholdersFillInOrderOrByNumber) {
    // %@ takes arguments in order, and %n$@ takes the nth, counting from 1. %% prints one percent,
    // a missing argument prints nothing, and a percent without a specifier stays as it is.
    EXPECT_EQ(formatPlaceholders("Language: %@ (%@)", {"Deutsch", "de"}), "Language: Deutsch (de)");
    EXPECT_EQ(formatPlaceholders("%2$@ before %1$@", {"a", "b"}), "b before a");
    EXPECT_EQ(formatPlaceholders("100%% of %@", {"x"}), "100% of x");
    EXPECT_EQ(formatPlaceholders("%@ and %@", {"only"}), "only and ");  // a missing argument
    EXPECT_EQ(formatPlaceholders("50% done", {}), "50% done");          // a lone percent stays
}

}  // namespace
