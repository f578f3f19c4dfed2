/*
 * Checks the conversion between file URLs and paths. Percent escapes are decoded, malformed
 * escapes are kept as written, and paths with awkward characters are encoded and read back
 * unchanged. Text that is not a usable file URL gives an empty path.
 */
#include <gtest/gtest.h>

#include "platform/core/FileURL.h"

using clarimond::platform::FileURL;
using clarimond::platform::pathFromURLText;

TEST(FileURL, PathRuleTable) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"file:///Users/alice/Library/Caches", "/Users/alice/Library/Caches"},
        {"file:///Users/alice/My%20Files/", "/Users/alice/My Files/"},
        {"file:///a/%C3%A9t%C3%A9", "/a/\xC3\xA9t\xC3\xA9"},
        {"file:///a/100%25", "/a/100%"},
        {"file:///a/bad%zzescape", "/a/bad%zzescape"},  // not an escape: kept as written
        {"file:///a/trailing%2", "/a/trailing%2"},
        {"/already/a/path", "/already/a/path"},
    };
    // %25 decodes to a single %, while %zz and a % with only one hex digit are not escapes and
    // stay literal.
    for (const auto& c : cases) EXPECT_EQ(pathFromURLText(c.text), c.path) << c.text;
}

TEST(FileURL, FromPathRoundTripsAwkwardNames) {
    for (const char* p :
         {"/tmp/a b/c", "/tmp/100%/x", "/tmp/%20literal", "/tmp/q?#&=;", "/tmp/\xC3\xA9"}) {
        FileURL u = FileURL::fromPath(p);
        EXPECT_EQ(u.path(), p) << u.absoluteString();
        // Every awkward character must be escaped, so no space survives in the string form.
        EXPECT_EQ(u.absoluteString().find(' '), std::string::npos);
    }
    EXPECT_EQ(FileURL::fromPath("/d", true).absoluteString(), "file:///d/");
    // A folder URL ends in a slash, but path() drops it.
    EXPECT_EQ(FileURL::fromPath("/d", true).path(), "/d");
    EXPECT_EQ(FileURL::fromPath("/a/b c").lastPathComponent(), "b c");
}

TEST(FileURL, InvalidTextGivesEmptyPath) {
    for (const char* t :
         {"", "not a url", "http://example.com/x", "file://relative", "file:///with space"})
        EXPECT_EQ(FileURL::fromString(t).path(), "") << t;
}
