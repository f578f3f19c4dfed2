#include <gtest/gtest.h>

#include "platform/Plist.h"
#include "support/TempDir.h"

using clarimond::platform::PlistValue;

namespace {
PlistValue sample() {
    PlistValue d = PlistValue::dict();
    d.set("state", -1);
    d.set("moduleIndex", -2);
    d.set("big", static_cast<long long>(1) << 40);
    d.set("min", static_cast<long long>(INT64_MIN));
    d.set("ratio", 0.25);
    d.set("name", "Picutre");
    d.set("on", true);
    d.set("bytes", PlistValue::data({0, 1, 2, 255}));
    d.set("when", PlistValue::date(
                      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))));
    PlistValue arr = PlistValue::array();
    arr.append(1);
    arr.append("two");
    d.set("list", arr);
    return d;
}
}  // namespace

TEST(Plist, RoundTripsBinaryAndXMLIncludingNegativeIntegers) {
    PlistValue v = sample();
    auto bin = PlistValue::parse(v.toBinary());
    ASSERT_TRUE(bin);
    EXPECT_EQ(*bin, v);
    auto xml = PlistValue::parse(v.toXML());
    ASSERT_TRUE(xml);
    EXPECT_EQ(*xml, v);
    EXPECT_EQ(xml->get("state")->asInteger(), -1);
    EXPECT_EQ(bin->get("moduleIndex")->asInteger(), -2);
}

TEST(Plist, ReadsNegativeIntegersWrittenByOthers) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>a</key><integer>-1</integer><key>b</key><integer>42</integer></dict></plist>";
    auto v = PlistValue::parse(xml);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get("a")->asInteger(), -1);
    EXPECT_EQ(v->get("b")->asInteger(), 42);
}

TEST(Plist, KeepsKeyOrderAndRejectsGarbage) {
    auto v = PlistValue::parse(sample().toXML());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->asDict()->front().first, "state");
    EXPECT_FALSE(PlistValue::parse(std::string("garbage!")));
    EXPECT_FALSE(PlistValue::parse(std::string()));
    EXPECT_FALSE(PlistValue::parse(std::string("bplist00\x01\x02", 10)));
}

TEST(Plist, WriteFileIsAtomicAndReadable) {
    clarimond::test::TempDir tmp;
    std::string path = tmp / "store.plist";
    ASSERT_EQ(sample().writeFile(path, true), "");
    auto back = PlistValue::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    EXPECT_NE(sample().writeFile(tmp / "missing/dir/x.plist"), "");
    EXPECT_FALSE(PlistValue::readFile(tmp / "absent.plist"));
}
