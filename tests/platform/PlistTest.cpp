/*
 * Tests PlistValue round trips through binary and XML, reading XML written elsewhere, key order,
 * rejection of malformed bytes, and writing and reading files. It also covers two parser limits:
 * nesting past kMaxNesting and binary dictionary keys holding a NUL byte. Nested inputs are built
 * by hand, because a writer would not produce bytes past these limits.
 */
#include <gtest/gtest.h>

#include "platform/formats/Plist.h"
#include "support/TempDir.h"

using clarimond::platform::PlistValue;

namespace {
// Covers every value kind, including negatives and INT64_MIN, which both forms must carry back
// unchanged.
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
    // Keys come back in insertion order, so the first one is "state".
    EXPECT_EQ(v->asDict()->front().first, "state");
    EXPECT_FALSE(PlistValue::parse(std::string("garbage!")));
    EXPECT_FALSE(PlistValue::parse(std::string()));
    // The binary header is present but not the rest of the file, so parsing must fail rather than
    // read past the end.
    EXPECT_FALSE(PlistValue::parse(std::string("bplist00\x01\x02", 10)));
}

TEST(Plist, WriteFileIsAtomicAndReadable) {
    clarimond::test::TempDir tmp;
    std::string path = tmp / "store.plist";
    // writeFile returns an empty string on success and a message otherwise, as the missing-folder
    // case shows.
    ASSERT_EQ(sample().writeFile(path, true), "");
    auto back = PlistValue::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    EXPECT_NE(sample().writeFile(tmp / "missing/dir/x.plist"), "");
    EXPECT_FALSE(PlistValue::readFile(tmp / "absent.plist"));
}

namespace {
// A property list whose root holds `levels` arrays or dictionaries, each inside the one before.
std::string nestedXML(int levels, bool dicts) {
    // Each dictionary level holds the key "k" with the next level as its value.
    std::string open = dicts ? "<dict><key>k</key>" : "<array>";
    std::string close = dicts ? "</dict>" : "</array>";
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) s += open;
    s += "<true/>";
    for (int i = 0; i < levels; ++i) s += close;
    return s + "</plist>";
}

// The binary form: object i is a one-element array holding object i + 1; the last is empty.
std::string nestedBinary(int levels) {
    // For levels = 2: object 0 at offset 8 is A1 00 01, a one-element array referring to object 1;
    // object 1 at offset 11 is A0, an empty array; the offset table at 12 holds 00000008 and
    // 0000000B.
    std::string s = "bplist00";
    std::vector<uint32_t> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint32_t>(s.size()));
        if (i + 1 < levels) {
            s += static_cast<char>(0xA1);
            // References are two bytes, big-endian, which is enough for object numbers up to 65535
            // and so covers 60,000 levels.
            s += static_cast<char>((i + 1) >> 8);
            s += static_cast<char>((i + 1) & 0xFF);
        } else {
            s += static_cast<char>(0xA0);
        }
    }
    const uint64_t table = s.size();
    for (uint32_t o : offsets)
        for (int b = 3; b >= 0; --b) s += static_cast<char>((o >> (8 * b)) & 0xFF);
    // The trailer is 32 bytes: six unused bytes, the offset and reference sizes, then the object
    // count, top object 0 and the table offset, each as eight big-endian bytes.
    std::string trailer(6, '\0');
    trailer += '\4';  // offset size
    trailer += '\2';  // reference size
    auto be64 = [&](uint64_t v) {
        for (int b = 7; b >= 0; --b) trailer += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    be64(static_cast<uint64_t>(levels));
    be64(0);
    be64(table);
    return s + trailer;
}
}  // namespace

TEST(Plist, NestingPastTheLimitIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"xml arrays at the limit", nestedXML(PlistValue::kMaxNesting, false), true},
        {"xml dictionaries at the limit", nestedXML(PlistValue::kMaxNesting, true), true},
        {"binary at the limit", nestedBinary(PlistValue::kMaxNesting), true},
        {"xml arrays one past", nestedXML(PlistValue::kMaxNesting + 1, false), false},
        {"xml dictionaries one past", nestedXML(PlistValue::kMaxNesting + 1, true), false},
        {"binary one past", nestedBinary(PlistValue::kMaxNesting + 1), false},
        {"xml arrays 60,000 deep", nestedXML(60000, false), false},
        {"xml dictionaries 60,000 deep", nestedXML(60000, true), false},
        {"binary 60,000 deep", nestedBinary(60000), false},
    };
    for (const auto& c : cases) {
        clarimond::platform::Error error;
        auto v = PlistValue::parse(c.bytes, &error);
        EXPECT_EQ(v.has_value(), c.accepted) << c.name;
        if (!c.accepted) {
            // The expected text names 512, so this assumes kMaxNesting is 512.
            EXPECT_EQ(error.message(), "nested deeper than 512 levels") << c.name;
        }
    }
}

// A binary dictionary key with a NUL inside made libplist abort the whole process (the helper
// reads such frames as root). Such files are refused; a NUL inside a string value is kept.
TEST(Plist, BinaryKeysHoldingNulAreRefusedAndValuesKeepTheirs) {
    // Encodes a one-pair dictionary to binary, so its bytes can then be edited.
    auto binaryWith = [](const std::string& key, const std::string& value) {
        PlistValue d = PlistValue::dict();
        d.set(key, value);
        auto b = PlistValue(d).toBinary();
        return std::string(b.begin(), b.end());
    };
    // Edits the first occurrence only, and flags the fixture itself if the text is not found.
    auto replaced = [](std::string bytes, const std::string& from, const std::string& to) {
        auto at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << "fixture";
        if (at != std::string::npos) bytes.replace(at, from.size(), to);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"plain key", binaryWith("kx", "v"), true},
        {"ASCII key with NUL", replaced(binaryWith("kx", "v"), "kx", std::string("k\0", 2)), false},
        // A non-ASCII key is stored as UTF-16: "\u00e9x" becomes 00 E9 00 78.
        {"UTF-16 key with NUL",
         replaced(binaryWith("\xc3\xa9x", "v"), std::string("\x00\xe9\x00\x78", 4),
                  std::string("\x00\xe9\x00\x00", 4)),
         false},
        {"string value with NUL",
         replaced(binaryWith("kx", "vvvv"), "vvvv", std::string("v\0vv", 4)), true},
    };
    for (const auto& c : cases) {
        clarimond::platform::Error error;
        auto v = PlistValue::parse(c.bytes, &error);
        EXPECT_EQ(v.has_value(), c.accepted) << c.name << ": " << error.message();
        if (!c.accepted) {
            EXPECT_EQ(error.message(), "a dictionary key holds a NUL byte") << c.name;
        }
    }
}
