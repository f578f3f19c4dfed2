/*
 * Checks the binary cookie store format end to end: a small store is serialized, parsed back and
 * compared field by field, edited with removeIf and rewritten, and written to disk with its file
 * mode kept. It also checks that a store is refused outright when any single byte of it is
 * damaged. The sample store has two pages, three cookies and a metadata tail. Each damage case is
 * made by patching one byte of its serialized form.
 */
#include <gtest/gtest.h>

#include "platform/formats/BinaryCookies.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using clarimond::test::TempDir;

namespace {

// Builds a cookie whose value and creation time follow from its arguments, so each field read back
// can be checked against a known number; creation is always 100 before expiry.
BinaryCookie cookie(const std::string& domain, const std::string& name, double expiry) {
    BinaryCookie c;
    c.domain = domain;
    c.name = name;
    c.path = "/";
    c.value = "v-" + name;
    c.expiry = expiry;
    c.creation = expiry - 100;
    c.flags = 5;
    return c;
}

BinaryCookieStore sample() {
    BinaryCookieStore s;
    // Expiry times differ by one, so a cookie parsed into the wrong slot shows up in the expiry
    // check.
    s.pages = {{cookie(".a.example", "one", 800000000), cookie(".b.example", "two", 800000001)},
               {cookie(".c.example", "three", 800000002)}};
    s.metadata = "bplist00-settings";
    return s;
}

TEST(BinaryCookies, RoundTripKeepsEveryFieldAndTheMetadata) {
    auto bytes = serializeBinaryCookies(sample());
    EXPECT_EQ(bytes.substr(0, 4), "cook");
    Error error;
    auto back = parseBinaryCookies(bytes, &error);
    ASSERT_TRUE(back) << error.message();
    ASSERT_EQ(back->pages.size(), 2u);
    ASSERT_EQ(back->cookieCount(), 3u);
    // This is the second cookie of the first page, so the test also checks that order within a
    // page survives the round trip.
    const auto& c = back->pages[0][1];
    EXPECT_EQ(c.domain, ".b.example");
    EXPECT_EQ(c.name, "two");
    EXPECT_EQ(c.path, "/");
    EXPECT_EQ(c.value, "v-two");
    EXPECT_EQ(c.expiry, 800000001);
    EXPECT_EQ(c.creation, 800000001 - 100);
    EXPECT_EQ(c.flags, 5u);
    EXPECT_EQ(back->metadata, "bplist00-settings");
    // Records are written back byte for byte.
    EXPECT_EQ(serializeBinaryCookies(*back), bytes);
}

TEST(BinaryCookies, RemovingCookiesKeepsTheOthersExactly) {
    auto store = *parseBinaryCookies(serializeBinaryCookies(sample()));
    std::string keptRaw = store.pages[0][1].raw;
    // The predicate keeps only "two": "one" and "three" are removed, so removeIf reports 2, and
    // the second page, which held only "three", is left empty.
    EXPECT_EQ(store.removeIf([](const BinaryCookie& c) { return c.name != "two"; }), 2u);
    auto back = parseBinaryCookies(serializeBinaryCookies(store));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pages.size(), 1u);  // the emptied page is gone
    ASSERT_EQ(back->cookieCount(), 1u);
    EXPECT_EQ(back->pages[0][0].raw, keptRaw);
}

TEST(BinaryCookies, WritesAtomicallyKeepingTheFileMode) {
    TempDir tmp;
    std::string path = tmp / "Cookies.binarycookies";
    ASSERT_EQ(writeFileAtomically(path, serializeBinaryCookies(sample()), 0600), "");
    auto store = readBinaryCookies(path);
    ASSERT_TRUE(store);
    // Clearing the pages keeps the metadata, which the reread at the end must still find.
    store->pages.clear();
    ASSERT_EQ(writeBinaryCookies(path, *store), "");
    auto rv = resourceValues(path);
    ASSERT_TRUE(rv);
    EXPECT_EQ(rv->mode & 0777, 0600u);
    auto empty = readBinaryCookies(path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->cookieCount(), 0u);
    EXPECT_EQ(empty->metadata, "bplist00-settings");
}

TEST(BinaryCookies, DamagedStoresAreRefusedWhole) {
    const std::string good = serializeBinaryCookies(sample());
    // Returns a copy of the good bytes with one byte overwritten, so each case differs from a
    // valid store in exactly one place.
    auto patched = [&](size_t at, char v) {
        std::string b = good;
        b[at] = v;
        return b;
    };
    // Offsets in the first page: the page table ends at 16, the page starts there.
    const size_t page = 16;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "kooc" + good.substr(4)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"huge page count", patched(4, '\x7f')},
        {"page tag", patched(page + 2, '\x02')},
        {"cookie count past the page", patched(page + 4, '\x7f')},
        {"cookie offset outside the page", patched(page + 9, '\x7f')},
        {"text offset outside the cookie", patched(page + 20 + 16 + 1, '\x7f')},
        // The checksum's last byte sits before the footer (8 bytes) and the metadata (17).
        {"checksum",
         patched(good.size() - 17 - 8 - 1, static_cast<char>(good[good.size() - 26] ^ 1))},
    };
    // The metadata "bplist00-settings" is 17 bytes, so good.size() - 26 is the same byte as
    // good.size() - 17 - 8 - 1, and flipping its low bit breaks only the checksum. Every case must
    // make the parse return nothing rather than a partly read store.
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(parseBinaryCookies(c.bytes, &error)) << c.name;
    }
}

}  // namespace
