/*
 * Makes test pictures in memory and writes them as real image files. The generators fill a
 * Picture's packed pixel vector through Picture::at, and most of them start from solidPicture and
 * overwrite its pixels. halfSize and withAlpha derive new pictures from existing ones. writeJpeg
 * and writePng turn pictures into files, and truncatedCopy cuts any written file short.
 */
#include "support/Pictures.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

namespace clarimond::test {

Picture solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Picture p{width, height, 3, {}};
    // The count is widened to size_t before multiplying, so large sizes do not overflow int.
    p.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
    }
    return p;
}

Picture horizontalGradient(int width, int height, uint8_t left, uint8_t right) {
    Picture p = solidPicture(width, height, 0, 0, 0);
    for (int x = 0; x < width; ++x) {
        // t runs from 0 to 1 across the columns, and a one-column picture uses 0. With width 5,
        // left 0 and right 255, column 2 gets t 0.5, and lround(127.5) gives 128. right - left is
        // computed in int, so a falling gradient works too.
        const double t = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
        const auto v = static_cast<uint8_t>(std::lround(left + (right - left) * t));
        for (int y = 0; y < height; ++y) {
            uint8_t* px = p.at(x, y);
            px[0] = px[1] = px[2] = v;
        }
    }
    return p;
}

Picture scene(int width, int height, uint32_t seed) {
    // Every draw comes from gen in a fixed order, so within a build one seed gives one picture.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Blob {
        double x, y, radius, r, g, b;
    };
    std::vector<Blob> blobs(8);
    for (auto& blob : blobs)
        blob = {unit(gen) * width,
                unit(gen) * height,
                (0.08 + 0.25 * unit(gen)) * std::max(width, height),
                unit(gen) * 255,
                unit(gen) * 255,
                unit(gen) * 255};
    const double angle = unit(gen) * 6.2832;
    const double base = 40 + unit(gen) * 120;
    Picture p = solidPicture(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The background ramps along the direction given by angle and changes by 60 levels
            // over max(width, height) pixels. Each channel offsets a tinted base from it.
            const double slope =
                ((x * std::cos(angle) + y * std::sin(angle)) / std::max(width, height)) * 60;
            double c[3] = {base + slope, base * 0.8 + slope, base * 0.6 + slope};
            for (const auto& blob : blobs) {
                const double dx = (x - blob.x) / blob.radius, dy = (y - blob.y) / blob.radius;
                // Each blob pulls the colour toward its own with a Gaussian weight. w is 1 at the
                // centre and exp(-2), about 0.14, one radius away. Blobs blend in order, so later
                // blobs cover earlier ones.
                const double w = std::exp(-(dx * dx + dy * dy) * 2);
                c[0] += (blob.r - c[0]) * w;
                c[1] += (blob.g - c[1]) * w;
                c[2] += (blob.b - c[2]) * w;
            }
            uint8_t* px = p.at(x, y);
            // The clamp runs before the narrowing cast because the sums can leave 0..255.
            for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0, 255.0));
        }
    }
    return p;
}

Picture halfSize(const Picture& picture) {
    // Integer halving drops an odd last row or column, so a 5 × 3 picture becomes 2 × 1.
    Picture p{picture.width / 2, picture.height / 2, picture.channels, {}};
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int k = 0; k < p.channels; ++k) {
                const int sum = picture.at(2 * x, 2 * y)[k] + picture.at(2 * x + 1, 2 * y)[k] +
                                picture.at(2 * x, 2 * y + 1)[k] +
                                picture.at(2 * x + 1, 2 * y + 1)[k];
                // Adding 2 rounds the mean to the nearest value: 10, 11, 11 and 11 sum to 43, and
                // 45 / 4 gives 11.
                p.at(x, y)[k] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return p;
}

Picture withAlpha(const Picture& picture, uint8_t alpha, uint8_t holeAlpha) {
    Picture p{picture.width, picture.height, 4, {}};
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* src = picture.at(x, y);
            uint8_t* dst = p.at(x, y);
            for (int k = 0; k < 3; ++k) dst[k] = src[k];
            // With width 5, columns 0 and 1 get holeAlpha and columns 2 to 4 get alpha. Only three
            // source channels are copied, so an RGBA source loses its own alpha.
            dst[3] = x < p.width / 2 ? holeAlpha : alpha;
        }
    return p;
}

std::string writeJpeg(const std::string& path, const Picture& picture, JpegOptions options) {
    if (picture.channels != 3) throw std::runtime_error("writeJpeg needs an RGB picture");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);  // errors exit; acceptable in test code
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The input stays RGB, and libjpeg converts it to a single-component file.
    if (options.grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are contiguous, so each row is passed as a pointer straight into the picture.
        // libjpeg's row type is not const, hence the cast.
        JSAMPROW row = const_cast<uint8_t*>(picture.at(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return path;
}

std::string writePng(const std::string& path, const Picture& picture, bool interlaced,
                     int bitDepth) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back here, which frees its structures and throws.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file.get());
    // The colour type follows channels: 4 gives RGBA, and any other count gives RGB.
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), bitDepth,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 16-bit samples repeat the 8-bit value in both bytes (big-endian), i.e. v * 257.
    const size_t rowSamples = static_cast<size_t>(picture.width) * picture.channels;
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    std::vector<std::vector<uint8_t>> keep;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* src = picture.at(0, y);
        // Each 8-bit sample fills both bytes, so 200 becomes 200 × 257 = 51400. keep owns these
        // rows until png_write_image reads them. Moving its inner vectors when it grows keeps
        // their buffers, so earlier row pointers still point to the data.
        if (bitDepth == 16) {
            keep.emplace_back(rowSamples * 2);
            for (size_t i = 0; i < rowSamples; ++i)
                keep.back()[2 * i] = keep.back()[2 * i + 1] = src[i];
            rows[static_cast<size_t>(y)] = keep.back().data();
        } else {
            // At 8 bits, libpng reads the picture's own rows in place.
            rows[static_cast<size_t>(y)] = const_cast<uint8_t*>(src);
        }
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return path;
}

std::string truncatedCopy(const std::string& from, const std::string& path, size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A count past the end keeps the whole file, and a missing source gives an empty file.
    data.resize(std::min(bytes, data.size()));
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

}  // namespace clarimond::test
