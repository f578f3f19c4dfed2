#include "platform/formats/ImageDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// libjpeg's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace clarimond::platform {

namespace {

// The most one decode may hold at once: the file's bytes, libjpeg's whole-image buffers
// (progressive files), an interlaced PNG's rows, the bitmap. Several decodes run at once, one
// per core; a picture that would need more is refused instead of exhausting the machine.
constexpr int64_t kMaxDecodeMemory = int64_t{256} * 1024 * 1024;

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    if (st.st_size > kMaxDecodeMemory) {
        ::close(fd);
        error = "picture too large";
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;  // the file shrank while we read it
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

enum class Format { Unknown, Jpeg, Png };

Format sniff(const std::vector<uint8_t>& data) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return Format::Jpeg;
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return Format::Png;
    return Format::Unknown;
}

// Which source pixels make up each target pixel along one axis, and with what weight. Target
// pixel i covers the source interval [i·s/d, (i+1)·s/d); a source pixel's weight is the part of
// that interval it overlaps, divided by the interval's length, so the weights of a target pixel
// sum to 1 (shrinking and enlarging alike).
struct AxisPlan {
    struct Tap {
        int target;
        float weight;
    };
    // For each source pixel, the target pixels it feeds (in increasing order).
    std::vector<int> offsets;  // source j's taps are taps[offsets[j] .. offsets[j+1])
    std::vector<Tap> taps;
    int maxSpan = 1;  // most target pixels one source pixel feeds

    AxisPlan(int source, int target) {
        offsets.reserve(static_cast<size_t>(source) + 1);
        const double scale = static_cast<double>(source) / target;  // source units per target pixel
        int first = 0;
        for (int j = 0; j < source; ++j) {
            offsets.push_back(static_cast<int>(taps.size()));
            while (first < target && (first + 1) * scale <= j) ++first;
            int span = 0;
            for (int i = first; i < target && i * scale < j + 1; ++i) {
                double lo = std::max<double>(j, i * scale);
                double hi = std::min<double>(j + 1, (i + 1) * scale);
                if (hi > lo) {
                    taps.push_back({i, static_cast<float>((hi - lo) / scale)});
                    ++span;
                }
            }
            maxSpan = std::max(maxSpan, span);
        }
        offsets.push_back(static_cast<int>(taps.size()));
    }
};

// Area-averaging reduction fed one source row at a time, in order. Rows are RGB (opaque) or
// RGBA (straight alpha, premultiplied here before averaging so transparent pixels carry no
// colour). The output is premultiplied RGBA.
class AreaReducer {
  public:
    AreaReducer(int srcW, int srcH, int dstW, int dstH, int channels, Bitmap& out)
        : srcW_(srcW),
          dstW_(dstW),
          dstH_(dstH),
          channels_(channels),
          out_(out),
          identity_(srcW == dstW && srcH == dstH),
          xs_(identity_ ? 1 : srcW, identity_ ? 1 : dstW),
          ys_(identity_ ? 1 : srcH, identity_ ? 1 : dstH) {
        out_.width = dstW;
        out_.height = dstH;
        out_.pixels.assign(static_cast<size_t>(dstW) * static_cast<size_t>(dstH) * 4, 0);
        if (!identity_) {
            ring_.assign(static_cast<size_t>(ys_.maxSpan) * static_cast<size_t>(dstW) * 4, 0.0f);
            hrow_.assign(static_cast<size_t>(dstW) * 4, 0.0f);
        }
        if (channels_ == 4) premul_.resize(static_cast<size_t>(srcW) * 4);
    }

    void addRow(const uint8_t* row) {
        if (channels_ == 4) row = premultiply(row);
        if (identity_) {
            copyRow(row, out_.pixels.data() +
                             static_cast<size_t>(nextRow_) * static_cast<size_t>(dstW_) * 4);
            ++nextRow_;
            return;
        }
        reduceHorizontally(row);
        const int begin = ys_.offsets[static_cast<size_t>(nextRow_)];
        const int end = ys_.offsets[static_cast<size_t>(nextRow_) + 1];
        if (begin < end) {
            // Target rows above this row's first one receive nothing more.
            while (done_ < ys_.taps[static_cast<size_t>(begin)].target) flush(done_++);
        }
        for (int t = begin; t < end; ++t) {
            const auto& tap = ys_.taps[static_cast<size_t>(t)];
            float* acc = slot(tap.target);
            for (size_t k = 0; k < hrow_.size(); ++k) acc[k] += tap.weight * hrow_[k];
        }
        ++nextRow_;
    }

    void finish() {
        if (identity_) return;
        while (done_ < dstH_) flush(done_++);
    }

  private:
    const uint8_t* premultiply(const uint8_t* row) {
        uint8_t* p = premul_.data();
        for (int x = 0; x < srcW_; ++x, row += 4, p += 4) {
            const unsigned a = row[3];
            p[0] = static_cast<uint8_t>((row[0] * a + 127) / 255);
            p[1] = static_cast<uint8_t>((row[1] * a + 127) / 255);
            p[2] = static_cast<uint8_t>((row[2] * a + 127) / 255);
            p[3] = static_cast<uint8_t>(a);
        }
        return premul_.data();
    }

    void copyRow(const uint8_t* row, uint8_t* dst) const {
        if (channels_ == 4) {
            std::memcpy(dst, row, static_cast<size_t>(srcW_) * 4);
            return;
        }
        for (int x = 0; x < srcW_; ++x, row += 3, dst += 4) {
            dst[0] = row[0];
            dst[1] = row[1];
            dst[2] = row[2];
            dst[3] = 255;
        }
    }

    void reduceHorizontally(const uint8_t* row) {
        std::fill(hrow_.begin(), hrow_.end(), 0.0f);
        for (int j = 0; j < srcW_; ++j, row += channels_) {
            const float r = row[0], g = row[1], b = row[2];
            const float a = channels_ == 4 ? row[3] : 255.0f;
            for (int t = xs_.offsets[static_cast<size_t>(j)];
                 t < xs_.offsets[static_cast<size_t>(j) + 1]; ++t) {
                const auto& tap = xs_.taps[static_cast<size_t>(t)];
                float* h = hrow_.data() + static_cast<size_t>(tap.target) * 4;
                h[0] += tap.weight * r;
                h[1] += tap.weight * g;
                h[2] += tap.weight * b;
                h[3] += tap.weight * a;
            }
        }
    }

    float* slot(int targetRow) {
        return ring_.data() +
               static_cast<size_t>(targetRow % ys_.maxSpan) * static_cast<size_t>(dstW_) * 4;
    }

    void flush(int targetRow) {
        float* acc = slot(targetRow);
        uint8_t* dst =
            out_.pixels.data() + static_cast<size_t>(targetRow) * static_cast<size_t>(dstW_) * 4;
        for (size_t k = 0; k < static_cast<size_t>(dstW_) * 4; ++k) {
            dst[k] = static_cast<uint8_t>(std::clamp(acc[k] + 0.5f, 0.0f, 255.0f));
            acc[k] = 0.0f;
        }
    }

    int srcW_, dstW_, dstH_, channels_;
    Bitmap& out_;
    bool identity_;
    AxisPlan xs_, ys_;
    std::vector<float> ring_;  // accumulators of the target rows still open, by row % maxSpan
    std::vector<float> hrow_;
    std::vector<uint8_t> premul_;
    int nextRow_ = 0;  // next source row expected
    int done_ = 0;     // target rows below this one are written out
};

bool tooLarge(int64_t w, int64_t h) { return w <= 0 || h <= 0 || w * h > kMaxBitmapPixels; }

// Whether a buffer of this many bytes fits the memory one decode may use.
bool overBudget(int64_t bytes) { return bytes < 0 || bytes > kMaxDecodeMemory; }

// A target of 0 x 0 means the picture's own size; either way it must stay within the cap.
template <class Size>
bool settleTarget(int& width, int& height, const Size& size, std::string& error) {
    if (width == 0) {
        width = size.width;
        height = size.height;
    }
    if (tooLarge(width, height) || overBudget(int64_t{width} * height * 4)) {
        error = "picture too large";
        return false;
    }
    return true;
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
    // Picture data that ends early (the file is cut, or the header claims more rows than the
    // data holds) would otherwise decode as grey padding: refuse it. Other warnings (stray bytes
    // between markers, odd Huffman codes) leave a usable picture.
    if (level < 0 &&
        (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        jpegFail(cinfo);
}

// Everything the decode loop touches lives here, outside the frame that longjmp may unwind
// through, so a libjpeg error never skips a destructor or leaves a variable indeterminate.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    std::vector<uint8_t> row;
    std::vector<uint8_t> rgb;
    std::unique_ptr<AreaReducer> reducer;
    int width = 0, height = 0;  // target size
    bool created = false;
    ~JpegJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Adobe writes CMYK inverted (255 = no ink), which is what almost every CMYK JPEG carries.
void cmykToRgb(const uint8_t* src, uint8_t* dst, int width, bool inverted) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[0] = static_cast<uint8_t>((c * k + 127) / 255);
        dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

// Whether every coefficient the scaled inverse DCT reads is known to its last bit, so that
// stopping here gives exactly the pixels of a full decode. At 1/8 scale a component decoded
// 1 × 1 reads its DC alone; a chroma component the decoder scales up through a larger inverse
// DCT (rather than upsampling) reads AC coefficients too, which are then waited for. A first DC
// scan may send only the high bits (successive approximation): that is not enough either.
bool haveEveryCoefficientUsed(const jpeg_decompress_struct& cinfo) {
    for (int c = 0; c < cinfo.num_components; ++c) {
        const int used = cinfo.comp_info[c].DCT_scaled_size <= 1 ? 1 : DCTSIZE2;
        for (int k = 0; k < used; ++k)
            if (cinfo.coef_bits[c][k] != 0) return false;
    }
    return true;
}

// width == 0: natural size; sizeOnly: stop after the header.
bool decodeJpeg(const std::vector<uint8_t>& data, int width, int height, bool sizeOnly, Bitmap& out,
                PictureSize& size, std::string& error) {
    auto job = std::make_unique<JpegJob>();
    job->width = width;
    job->height = height;
    jpeg_decompress_struct& cinfo = job->cinfo;
    cinfo.err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpegFail;
    job->err.mgr.emit_message = jpegMessage;
    if (setjmp(job->err.jump)) {
        error = job->err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    job->created = true;
    cinfo.mem->max_memory_to_use = kMaxDecodeMemory - static_cast<long>(data.size());
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        error = "no picture in the file";
        return false;
    }
    size = {static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
    if (sizeOnly) return true;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (!settleTarget(job->width, job->height, size, error)) return false;
    // The smallest DCT scale whose output still covers the requested size.
    cinfo.scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (static_cast<int64_t>(cinfo.output_width) >= job->width &&
            static_cast<int64_t>(cinfo.output_height) >= job->height)
            break;
    }
    // Detail finer than the target is averaged away anyway.
    if (cinfo.output_width >= 2u * static_cast<unsigned>(job->width) &&
        cinfo.output_height >= 2u * static_cast<unsigned>(job->height))
        cinfo.do_fancy_upsampling = FALSE;
    // At 1/8 scale each 8 × 8 block becomes one pixel, its DC coefficient. A progressive file
    // sends every block's DC in its first scans, so the remaining scans (most of the file) need
    // not be entropy-decoded at all (see haveEveryCoefficientUsed for when they must be).
    const bool dcOnly = cinfo.progressive_mode && cinfo.scale_num == 1 && cinfo.scale_denom == 8;
    if (dcOnly) cinfo.buffered_image = TRUE;
    // Block smoothing guesses the AC coefficients a progressive file has not sent (yet): the
    // picture would then depend on how it was encoded, and a progressive file would not hash
    // like its baseline twin.
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    if (dcOnly) {
        for (;;) {
            const int status = jpeg_consume_input(&cinfo);
            if (status == JPEG_SUSPENDED) {
                error = "truncated picture";
                return false;
            }
            if (status == JPEG_REACHED_EOI ||
                (status == JPEG_SCAN_COMPLETED && haveEveryCoefficientUsed(cinfo)))
                break;
        }
        // A cut file must still fail like it does at full size: the end marker has to be there.
        // Entropy-coded data never contains FF D9, so finding it needs no decoding.
        if (!jpeg_input_complete(&cinfo) &&
            !::memmem(cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer, "\xFF\xD9", 2)) {
            error = "truncated picture";
            return false;
        }
        jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }
    const int outW = static_cast<int>(cinfo.output_width);
    const int outH = static_cast<int>(cinfo.output_height);
    job->row.resize(static_cast<size_t>(outW) * static_cast<size_t>(cinfo.output_components));
    if (cmyk) job->rgb.resize(static_cast<size_t>(outW) * 3);
    job->reducer = std::make_unique<AreaReducer>(outW, outH, job->width, job->height, 3, out);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {job->row.data()};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            error = "truncated picture";
            return false;
        }
        if (cmyk) {
            cmykToRgb(job->row.data(), job->rgb.data(), outW, inverted);
            job->reducer->addRow(job->rgb.data());
        } else {
            job->reducer->addRow(job->row.data());
        }
    }
    job->reducer->finish();
    // Whatever follows the last scan line (trailing markers) is not needed.
    jpeg_abort_decompress(&cinfo);
    return true;
}

// ---- PNG -------------------------------------------------------------------------------------

struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    std::string message;
};

[[noreturn]] void pngFail(png_structp png, png_const_charp msg) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    reader->message = msg ? msg : "damaged picture";
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep dst, size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->pos) png_error(png, "truncated picture");
    std::memcpy(dst, reader->data + reader->pos, length);
    reader->pos += length;
}

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader reader;
    std::vector<uint8_t> pixels;  // one row, or the whole picture when interlaced
    std::vector<png_bytep> rows;
    std::unique_ptr<AreaReducer> reducer;
    int width = 0, height = 0;  // target size
    ~PngJob() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool decodePng(const std::vector<uint8_t>& data, int width, int height, bool sizeOnly, Bitmap& out,
               PictureSize& size, std::string& error) {
    auto job = std::make_unique<PngJob>();
    job->width = width;
    job->height = height;
    job->reader.data = data.data();
    job->reader.size = data.size();
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->reader, pngFail, pngWarn);
    if (!job->png) {
        error = "out of memory";
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (!job->info) {
        error = "out of memory";
        return false;
    }
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png))) {
        error = job->reader.message;
        return false;
    }
    png_set_read_fn(png, &job->reader, pngRead);
    png_read_info(png, info);
    size = {static_cast<int>(png_get_image_width(png, info)),
            static_cast<int>(png_get_image_height(png, info))};
    if (sizeOnly) return true;

    png_set_expand(png);  // palette and low bit depths to 8-bit, transparency key to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) {
        error = "unsupported pixel layout";
        return false;
    }
    if (!settleTarget(job->width, job->height, size, error)) return false;
    const size_t rowBytes = png_get_rowbytes(png, info);
    job->reducer = std::make_unique<AreaReducer>(size.width, size.height, job->width, job->height,
                                                 channels, out);
    if (passes == 1) {
        job->pixels.resize(rowBytes);
        for (int y = 0; y < size.height; ++y) {
            png_read_row(png, job->pixels.data(), nullptr);
            job->reducer->addRow(job->pixels.data());
        }
    } else {
        // Interlaced rows arrive in several passes: the whole picture must be held.
        if (tooLarge(size.width, size.height) ||
            overBudget(static_cast<int64_t>(rowBytes) * size.height +
                       static_cast<int64_t>(job->width) * job->height * 4)) {
            error = "picture too large";
            return false;
        }
        job->pixels.resize(rowBytes * static_cast<size_t>(size.height));
        job->rows.resize(static_cast<size_t>(size.height));
        for (int y = 0; y < size.height; ++y)
            job->rows[static_cast<size_t>(y)] =
                job->pixels.data() + rowBytes * static_cast<size_t>(y);
        png_read_image(png, job->rows.data());
        for (int y = 0; y < size.height; ++y)
            job->reducer->addRow(job->rows[static_cast<size_t>(y)]);
    }
    job->reducer->finish();
    return true;
}

std::optional<Bitmap> decode(const std::string& path, int width, int height, bool sizeOnly,
                             PictureSize* size, Error* errorOut) {
    std::string error;
    std::optional<Bitmap> result;
    std::vector<uint8_t> data;
    PictureSize natural;
    Bitmap out;
    if (!readFile(path, data, error)) {
        // error set
    } else if (Format f = sniff(data); f == Format::Unknown) {
        error = "not a JPEG or PNG picture";
    } else if (f == Format::Jpeg ? decodeJpeg(data, width, height, sizeOnly, out, natural, error)
                                 : decodePng(data, width, height, sizeOnly, out, natural, error)) {
        if (size) *size = natural;
        result = std::move(out);
    }
    if (!result && errorOut) *errorOut = Error::because(error.empty() ? "damaged picture" : error);
    return result;
}

}  // namespace

std::optional<Bitmap> decodePicture(const std::string& path, int width, int height, Error* error) {
    if (tooLarge(width, height)) {
        if (error) *error = Error::because("requested size out of range");
        return std::nullopt;
    }
    return decode(path, width, height, false, nullptr, error);
}

std::optional<Bitmap> decodePicture(const std::string& path, Error* error) {
    return decode(path, 0, 0, false, nullptr, error);
}

std::optional<PictureSize> pictureSize(const std::string& path, Error* error) {
    PictureSize size;
    if (!decode(path, 0, 0, true, &size, error)) return std::nullopt;
    return size;
}

}  // namespace clarimond::platform
