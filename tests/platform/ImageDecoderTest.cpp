/*
 * Checks decodePicture and pictureSize against JPEG and PNG files built by the test support, and
 * against hand-made or damaged byte strings. Good files are reduced or enlarged to a requested
 * width and height, or kept at natural size when none is given. The result has four bytes per
 * pixel with premultiplied alpha, and each expected pixel is worked out from the source picture.
 * Cut, scribbled or oversized files, missing paths, folders and FIFOs must give no bitmap, and
 * where an Error is passed it must be set. One test compares a baseline JPEG with a lossless
 * progressive copy made by jpegtran, when that tool is installed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/formats/ImageDecoder.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

using test::Picture;

// Reads a whole file as bytes, so damaged copies can be cut and scribbled in memory.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the path, so a case can write its bytes and name its file in one expression.
std::string writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Columns of four grey levels, each 32 pixels wide, so a 4 × 2 target averages whole blocks.
Picture steps() {
    // Red steps down per 32-pixel column block, green is half of red, and blue is 40 in the top 32
    // rows and 200 below. So target pixel (x, y) covers exactly one uniform block, and source
    // pixel (32x, 32y) gives its expected value.
    Picture p = test::solidPicture(128, 64, 0, 0, 0);
    const uint8_t levels[4] = {230, 160, 90, 20};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = levels[x / 32];
            px[1] = static_cast<uint8_t>(levels[x / 32] / 2);
            px[2] = static_cast<uint8_t>(y < 32 ? 40 : 200);
        }
    return p;
}

TEST(ImageDecoder, ReducesEveryEncodingToTheBlockAverages) {
    test::TempDir tmp;
    const Picture picture = steps();
    struct Case {
        const char* name;
        std::string path;
        // JPEG is lossy, so its channels may be off by up to 4. Every PNG variant, including
        // 16-bit and interlaced, must match exactly.
        int tolerance;
    } cases[] = {
        {"baseline jpeg", test::writeJpeg(tmp / "a.jpg", picture), 4},
        {"progressive jpeg",
         test::writeJpeg(tmp / "b.jpg", picture, {.quality = 92, .progressive = true}), 4},
        {"png", test::writePng(tmp / "c.png", picture), 0},
        {"16-bit png", test::writePng(tmp / "d.png", picture, false, 16), 0},
        {"interlaced png", test::writePng(tmp / "e.png", picture, true), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // Reducing 128 × 64 to 4 × 2 makes each target pixel the average of one 32 × 32 block.
        auto bitmap = decodePicture(c.path, 4, 2, &error);
        ASSERT_TRUE(bitmap) << error.message();
        ASSERT_EQ(bitmap->width, 4);
        ASSERT_EQ(bitmap->height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* want = picture.at(x * 32, y * 32);
                const uint8_t* got = bitmap->pixel(x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], c.tolerance) << x << "," << y << " channel " << k;
                // The source has no alpha, so every pixel comes out opaque.
                EXPECT_EQ(got[3], 255);
            }
    }
}

TEST(ImageDecoder, GreyJpegComesOutAsEqualChannels) {
    test::TempDir tmp;
    auto path = test::writeJpeg(tmp / "g.jpg", test::solidPicture(64, 48, 120, 120, 120),
                                {.grayscale = true});
    auto bitmap = decodePicture(path, 9, 8);
    ASSERT_TRUE(bitmap);
    // 72 is 9 × 8 pixels at four bytes each. A grey JPEG must fill red, green and blue with one
    // value close to 120.
    for (int i = 0; i < 72; ++i) {
        const uint8_t* p = bitmap->pixels.data() + i * 4;
        EXPECT_NEAR(p[0], 120, 2);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
}

TEST(ImageDecoder, AveragesPartlyCoveredPixelsByTheirShare) {
    test::TempDir tmp;
    // Three columns 0, 90, 180 into two: [0, 1.5) and [1.5, 3) of the source.
    Picture p = test::solidPicture(3, 1, 0, 0, 0);
    p.at(1, 0)[0] = 90;
    p.at(2, 0)[0] = 180;
    auto bitmap = decodePicture(test::writePng(tmp / "p.png", p), 2, 1);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(0, 0)[0], 30);   // (0 + 0.5·90) / 1.5
    EXPECT_EQ(bitmap->pixel(1, 0)[0], 150);  // (0.5·90 + 180) / 1.5
}

TEST(ImageDecoder, EnlargesSmallPictures) {
    test::TempDir tmp;
    Picture p = test::solidPicture(3, 2, 0, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) p.at(x, y)[1] = static_cast<uint8_t>(10 * (y * 3 + x) + 5);
    // Enlarging 3 × 2 to 9 × 8 turns each source pixel into a 3 × 4 block, so output (x, y) equals
    // source (x/3, y/4). The green values 5, 15, …, 55 tell the six source pixels apart.
    auto bitmap = decodePicture(test::writePng(tmp / "s.png", p), 9, 8);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(bitmap->pixel(x, y)[1], p.at(x / 3, y / 4)[1]) << x << "," << y;
}

TEST(ImageDecoder, NaturalSizeKeepsEveryPixelAndPremultipliesAlpha) {
    test::TempDir tmp;
    // Left half fully transparent white, right half half-transparent orange.
    Picture rgba = test::withAlpha(test::solidPicture(6, 3, 255, 255, 255), 128, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x) {
            uint8_t* px = rgba.at(x, y);
            px[0] = 200, px[1] = 100, px[2] = 50;
        }
    const auto path = test::writePng(tmp / "a.png", rgba);
    // pictureSize reads the natural dimensions, and decodePicture with no size keeps them.
    auto size = pictureSize(path);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 6);
    EXPECT_EQ(size->height, 3);
    auto bitmap = decodePicture(path);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 6);
    ASSERT_EQ(bitmap->height, 3);
    // Once premultiplied, a fully transparent pixel is all zero whatever its colour.
    const uint8_t* clear = bitmap->pixel(0, 1);
    EXPECT_EQ((std::vector<int>{clear[0], clear[1], clear[2], clear[3]}),
              (std::vector<int>{0, 0, 0, 0}));
    const uint8_t* half = bitmap->pixel(5, 2);
    // Each colour channel is scaled by 128/255: 200 becomes 100, 100 becomes 50 and 50 becomes 25,
    // while alpha stays 128.
    EXPECT_EQ((std::vector<int>{half[0], half[1], half[2], half[3]}),
              (std::vector<int>{100, 50, 25, 128}));
}

TEST(ImageDecoder, RefusesSizesOutOfRange) {
    test::TempDir tmp;
    auto path = test::writePng(tmp / "p.png", test::solidPicture(4, 4, 1, 2, 3));
    Error error;
    // A zero width, a negative height and a 2^20 × 2^20 target are each refused; the error is
    // checked after the last of them.
    EXPECT_FALSE(decodePicture(path, 0, 8, &error));
    EXPECT_FALSE(decodePicture(path, 9, -1, &error));
    EXPECT_FALSE(decodePicture(path, 1 << 20, 1 << 20, &error));
    EXPECT_TRUE(error);
}

// ---- damaged and hostile files (also run under AddressSanitizer in CI) ------------------------

// PNG chunk with a correct CRC, so libpng gets past the checksum to the field under test.
std::string pngChunk(const std::string& type, const std::string& body) {
    // Lays out a chunk the way the PNG standard does: a big-endian body length, then type and
    // body, then zlib's CRC-32 of type plus body.
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    // The length counts only the body, not the four type bytes.
    put32(static_cast<uint32_t>(body.size()));
    std::string typed = type + body;
    out += typed;
    put32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    return out;
}

// Builds a PNG whose header states width × height, big-endian, with a chosen interlace flag, but
// whose data stream holds far fewer pixels than that.
std::string pngClaiming(uint32_t width, uint32_t height, bool interlaced = false) {
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
    ihdr += std::string("\x08\x02\x00\x00", 4);  // 8-bit RGB
    // The last header byte is the interlace method, and 1 asks for interlacing.
    ihdr.push_back(interlaced ? '\x01' : '\x00');
    // A tiny valid deflate stream that ends long before the claimed rows.
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

TEST(ImageDecoderMalformed, DamagedFilesAreFailuresNotCrashes) {
    test::TempDir tmp;
    const Picture picture = test::scene(96, 64, 7);
    const std::string jpeg = readBytes(test::writeJpeg(tmp / "ok.jpg", picture));
    const std::string progressive =
        readBytes(test::writeJpeg(tmp / "okp.jpg", picture, {.progressive = true}));
    const std::string png = readBytes(test::writePng(tmp / "ok.png", picture));

    // Finds the first 0xFF 0xC0 frame marker. In its segment, bytes 5–6 after the marker hold the
    // height and bytes 7–8 the width, and both are overwritten. The bound i + 8 keeps every write
    // inside the string.
    std::string hugeJpeg = jpeg;  // the frame header claims 65000 × 65000
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (static_cast<uint8_t>(hugeJpeg[i]) == 0xFF &&
            static_cast<uint8_t>(hugeJpeg[i + 1]) == 0xC0) {
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = static_cast<char>(0xFD);
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = static_cast<char>(0xE8);
            break;
        }
    std::string badCrc = png;
    // Damages one byte in the middle of an otherwise valid PNG.
    badCrc[png.size() / 2] ^= 0x5A;

    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text named .jpg", "just some text, not a picture\n"},
        {"empty file", ""},
        {"jpeg marker only", "\xFF\xD8\xFF"},
        {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg cut after the header", jpeg.substr(0, 700)},
        {"progressive jpeg cut in half", progressive.substr(0, progressive.size() / 2)},
        {"jpeg claiming 65000 x 65000", hugeJpeg},
        {"png cut in half", png.substr(0, png.size() / 2)},
        {"png with a damaged byte", badCrc},
        {"png claiming 1000000 x 1000000", pngClaiming(1000000, 1000000)},
        {"png claiming 70000 x 20", pngClaiming(70000, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case, PNG bytes included, is written under a .jpg name. Each must fail at 9 × 8
        // with the error set, and also at natural size.
        const auto path = writeBytes(tmp / "bad.jpg", c.bytes);
        Error error;
        EXPECT_FALSE(decodePicture(path, 9, 8, &error));
        EXPECT_TRUE(error);
        EXPECT_FALSE(decodePicture(path));
    }
    Error error;
    // A missing file and a folder path also give no bitmap.
    EXPECT_FALSE(decodePicture(tmp / "missing.png", 9, 8, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(decodePicture(tmp.path(), 9, 8));
}

TEST(ImageDecoderMalformed, EveryTruncationAndScribbleIsSurvived) {
    test::TempDir tmp;
    const Picture picture = test::scene(40, 24, 3);
    // The four sources are a baseline JPEG, a progressive JPEG, a plain PNG and an interlaced PNG
    // with alpha.
    for (std::string bytes :
         {readBytes(test::writeJpeg(tmp / "a.jpg", picture)),
          readBytes(test::writeJpeg(tmp / "b.jpg", picture, {.progressive = true})),
          readBytes(test::writePng(tmp / "c.png", picture)),
          readBytes(test::writePng(tmp / "d.png", test::withAlpha(picture, 200, 0), true))}) {
        const auto path = tmp / "cut";
        // Only the end marker (JPEG, 2 bytes) or end chunk (PNG, 12 bytes) may go missing.
        const size_t trailer = bytes[0] == '\x89' ? 12 : 2;
        // Cuts grow 13 bytes at a time, starting from the empty file, and any cut that loses more
        // than the trailer must fail.
        for (size_t n = 0; n < bytes.size() - trailer; n += 13) {
            writeBytes(path, bytes.substr(0, n));
            EXPECT_FALSE(decodePicture(path, 9, 8)) << "cut at " << n << " of " << bytes.size();
        }
        // Scribbled bytes may still decode to some picture; they must only not crash.
        for (size_t at = 2; at < bytes.size(); at += 29) {
            std::string scribbled = bytes;
            scribbled[at] = static_cast<char>(scribbled[at] ^ 0xA5);
            writeBytes(path, scribbled);
            if (auto bitmap = decodePicture(path, 9, 8)) {
                // A scribbled file that still decodes must be exactly 9 × 8 × 4 = 288 bytes. The
                // natural-size decode is run only to see that it returns.
                EXPECT_EQ(bitmap->pixels.size(), 9u * 8u * 4u);
            }
            (void)decodePicture(path);
        }
    }
}

}  // namespace
}  // namespace clarimond::platform

namespace clarimond::platform {
namespace {

// A lossless transcoding to progressive keeps every coefficient, so whatever size the decoder
// stops at, it must give the very pixels of the baseline file.
TEST(ImageDecoder, ProgressiveTwinMadeByJpegtranDecodesLikeItsBaseline) {
    // The test runs only where the shell can find jpegtran.
    if (std::system("command -v jpegtran >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    test::TempDir tmp;
    // Neither dimension of 803 × 601 is a multiple of 8, so partial blocks at the edges are
    // compared too.
    for (const Picture& picture : {test::scene(160, 120, 11), test::scene(803, 601, 5)}) {
        const auto baseline = test::writeJpeg(tmp / "baseline.jpg", picture, {.quality = 85});
        const auto progressive = tmp / "progressive.jpg";
        // Both paths are wrapped in single quotes for the shell, and "-copy none" leaves extra
        // markers out of the progressive file.
        ASSERT_EQ(std::system(("jpegtran -progressive -copy none -outfile '" + progressive + "' '" +
                               baseline + "'")
                                  .c_str()),
                  0);
        struct Size {
            int width, height;
        } sizes[] = {{9, 8}, {8, 8}, {16, 16}, {33, 17}, {100, 75}, {0, 0}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(picture.width) + " to " + std::to_string(size.width) +
                         " x " + std::to_string(size.height));
            auto a = size.width ? decodePicture(baseline, size.width, size.height)
                                : decodePicture(baseline);
            auto b = size.width ? decodePicture(progressive, size.width, size.height)
                                : decodePicture(progressive);
            ASSERT_TRUE(a && b);
            // The pixel buffers must match byte for byte, not just within a tolerance.
            EXPECT_EQ(a->pixels, b->pixels);
        }
    }
}

TEST(ImageDecoderMalformed, RefusedBeforeBlockingOrBigAllocations) {
    test::TempDir tmp;
    // Opening a FIFO for reading waits for a writer, so the decoder has to refuse it by file type
    // before it gets that far.
    const std::string fifo = tmp / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        // error is the exact message each case must give. At 3 bytes a pixel, the 10000 × 10000
        // interlaced picture needs 300 MB of rows and is refused with the same message.
        std::string error;
    } cases[] = {
        {"a FIFO named .jpg", fifo, "not a regular file"},
        // 16384 x 16383 interlaced RGB would need about 800 MB of rows.
        {"interlaced png of 16384 x 16383",
         writeBytes(tmp / "huge.png", pngClaiming(16384, 16383, true)), "picture too large"},
        {"interlaced png of 10000 x 10000",
         writeBytes(tmp / "big.png", pngClaiming(10000, 10000, true)), "picture too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decodes on another thread and hands back the result with its message, so a hang shows as
        // a timeout.
        auto decoding = std::async(std::launch::async, [&] {
            Error error;
            bool decoded = decodePicture(c.path, 9, 8, &error).has_value();
            return std::make_pair(decoded, error.message());
        });
        // On timeout, a non-blocking open for writing releases a decoder stuck opening the FIFO.
        // The test then waits for the thread, since the lambda holds a reference to c.
        if (decoding.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Free the decoder that waits on the FIFO, then report.
            int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the decoder blocked";
            decoding.wait();
            continue;
        }
        // Reached only when the decode finished in time.
        auto [decoded, error] = decoding.get();
        EXPECT_FALSE(decoded);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace clarimond::platform
