/*
 * Checks the digest functions for MD5, SHA-512 and XXH3-128 in three ways: against known values,
 * against each other when data arrives in pieces, and against files read whole or in first and
 * last parts. A deterministic byte pattern is hashed both directly and from a file, so every file
 * result can be compared with digestHex of the expected bytes. Failure codes, the link rule and
 * stopping are checked on small files.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/formats/Digest.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using namespace clarimond::test;

namespace {

// These are all the algorithms the piece and file-level tests run over.
const DigestAlgorithm kAll[] = {DigestAlgorithm::MD5, DigestAlgorithm::SHA512,
                                DigestAlgorithm::XXH3_128};

// Bytes that differ at every offset, so a part read from the wrong place cannot match.
std::string pattern(size_t n) {
    // A 32-bit xorshift state steps once per byte, and each byte takes its low eight bits. The
    // fixed seed makes the pattern the same on every call, so a file and a string of the same
    // length match.
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// The string writeText returns is used by the callers as the file's path, so a case can write and
// name a file in one expression.
std::string writeBytes(const std::string& path, const std::string& bytes) {
    return writeText(path, bytes);
}

}  // namespace

TEST(Digest, KnownVectors) {
    struct Case {
        DigestAlgorithm algorithm;
        std::string input, hex;
    } cases[] = {
        {DigestAlgorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgorithm::SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {DigestAlgorithm::XXH3_128, "", "99aa06d3014798d86001c324468d497f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digestHex(c.algorithm, c.input), c.hex) << c.input;
        // A hex digest has two characters per byte of the raw digest.
        EXPECT_EQ(digestHex(c.algorithm, c.input).size(), 2 * digestLength(c.algorithm));
    }
}

TEST(Digest, PiecesMatchOneBufferAndObjectStartsOverAfterHex) {
    std::string data = pattern(100000);
    for (auto a : kAll) {
        Digest d(a);
        // 7777 does not divide 100000, so the last piece is 100000 - 12 * 7777 = 6676 bytes long.
        for (size_t pos = 0; pos < data.size(); pos += 7777) d.update(data.substr(pos, 7777));
        EXPECT_EQ(d.hex(), digestHex(a, data));
        // After hex() the object starts over, so from here only "abc" is hashed.
        d.update("abc");
        EXPECT_EQ(d.hex(), digestHex(a, "abc"));
    }
}

TEST(DigestFile, WholeFirstAndLastPartsAcrossReadBlocks) {
    TempDir t;
    // Larger than two read blocks and not a multiple of one, so parts straddle block edges.
    const std::string data = pattern(2 * kDigestReadBlock + 12345);
    const std::string path = writeBytes(t / "f", data);
    // One block plus 100 bytes, so a first or last part of this length always crosses a block
    // edge.
    const uint64_t big = kDigestReadBlock + 100;
    struct Case {
        FilePart part;
        std::string expected;
    } cases[] = {
        {FilePart::whole(), data},
        {FilePart::first(4096), data.substr(0, 4096)},
        {FilePart::last(4096), data.substr(data.size() - 4096)},
        {FilePart::first(big), data.substr(0, big)},
        {FilePart::last(big), data.substr(data.size() - big)},
        {FilePart::first(data.size() * 2), data},  // longer than the file: whole file
        {FilePart::last(data.size() * 2), data},
        {FilePart::first(0), ""},
        {FilePart::firstAndLast(4096), data.substr(0, 4096) + data.substr(data.size() - 4096)},
        {FilePart::firstAndLast(data.size() / 2 + 1), data},
    };
    // firstAndLast with more than half the file would overlap, so it gives the whole file once,
    // with no byte counted twice; bytesRead must equal the expected length in every case.
    for (auto a : kAll)
        for (const auto& c : cases) {
            FileDigest r = digestFile(path, a, c.part);
            EXPECT_TRUE(r.error.ok()) << r.error.message();
            EXPECT_EQ(r.hex, digestHex(a, c.expected));
            EXPECT_EQ(r.bytesRead, c.expected.size());
        }
    // An empty file has the digest of no bytes.
    EXPECT_EQ(digestFile(writeBytes(t / "empty", ""), DigestAlgorithm::MD5).hex,
              "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DigestFile, FailuresAreCodesAndLinksAreNotFollowed) {
    TempDir t;
    writeBytes(t / "target", "abc");
    makeLink(t / "target", t / "link");
    makeDir(t / "dir");
    struct Case {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {t / "absent", ErrorCode::NotFound},
        {t / "link", ErrorCode::Loop},
        {t / "target/x", ErrorCode::NotADirectory},
        {t / "dir", ErrorCode::Other},
    };
    // The link is refused with Loop rather than read through. A folder gives Other. Every failure
    // keeps the path it was given and produces no hex.
    for (const auto& c : cases) {
        FileDigest r = digestFile(c.path, DigestAlgorithm::XXH3_128);
        EXPECT_EQ(r.error.code, c.code) << c.path;
        EXPECT_EQ(r.error.path, c.path);
        EXPECT_TRUE(r.hex.empty());
    }
}

TEST(DigestFile, StopEndsTheReadWithoutADigest) {
    TempDir t;
    const std::string path = writeBytes(t / "f", pattern(3 * kDigestReadBlock));
    StopToken stop = StopToken::make();
    // Stop is requested before the call, so the read ends without a digest, and stopping is not
    // reported as an error.
    stop.requestStop();
    FileDigest r = digestFile(path, DigestAlgorithm::SHA512, FilePart::whole(), stop);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.hex.empty());
    EXPECT_TRUE(r.error.ok());
}
