// The newest release's version from an application's AppStream metadata, which comes from
// the installed application itself: damaged or hostile text gives no version, never a wrong
// one from outside <releases>.
#include <gtest/gtest.h>

#include "platform/formats/AppStream.h"

using clarimond::platform::appStreamReleaseVersion;

// The version comes from the first release with a non-blank version inside releases. Comments and
// CDATA are ignored, and a release outside releases does not count. Entities are decoded, control
// characters and non-ASCII bytes are dropped, and the result is cut to 64 characters. Any unclosed
// tag or value gives no version at all.
TEST(AppStream, TheFirstReleaseInsideReleasesGivesTheVersion) {
    const struct {
        const char* name;
        std::string xml;
        std::optional<std::string> version;
    } cases[] = {
        {"newest first",
         "<component><releases><release version=\"2.5\" date=\"2026-01-01\"/>"
         "<release version=\"2.4\"/></releases></component>",
         "2.5"},
        {"attribute order, single quotes, entities",
         "<releases>\n <release\n date='x' version='1.0&amp;beta&#x2d;2' /></releases>",
         "1.0&beta-2"},
        {"a release without a version is passed by",
         "<releases><release date=\"1\"/><release version=\"3\"/></releases>", "3"},
        {"commented out", "<!-- <releases><release version=\"9\"/></releases> -->", std::nullopt},
        {"in CDATA", "<description><![CDATA[<releases><release version=\"9\"/>]]></description>",
         std::nullopt},
        {"a release outside releases",
         "<component><release version=\"9\"/><releases/><release version=\"8\"/></component>",
         std::nullopt},
        {"an unclosed tag", "<releases><release version=\"1.0\"", std::nullopt},
        {"an unclosed value", "<releases><release version=\"1.0/></releases>", std::nullopt},
        {"control characters and non-ASCII dropped",
         "<releases><release version=\"1\x1b[31m.\xc3\xa9"
         "0&#10;\"/></releases>",
         "1[31m.0"},
        {"blank", "<releases><release version=\"  \"/><release version=\"2\"/></releases>", "2"},
        {"long", "<releases><release version=\"" + std::string(500, '7') + "\"/></releases>",
         std::string(64, '7')},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(appStreamReleaseVersion(c.xml), c.version) << c.name;
}
