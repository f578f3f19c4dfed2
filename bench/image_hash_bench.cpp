// Speed of the difference hash over a folder of multi-megapixel JPEGs, one core.
//
//   image_hash_bench --generate DIR COUNT [--progressive]
//                                 writes COUNT photo-like JPEGs (3 to 12 megapixels)
//   CLARIMOND_BENCH_PICTURES=DIR image_hash_bench [benchmark flags]
//
// Without CLARIMOND_BENCH_PICTURES a small set is generated in a temporary folder first.
// bench/image_hash_compare.sh runs this against a Pillow difference hash on the same files.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "finders/DHAAlgorithm.h"
#include "platform/formats/ImageDecoder.h"

namespace fs = std::filesystem;
using namespace clarimond;

namespace {

// Camera-like sizes, landscape and portrait.
struct Size {
    int w, h;
};
// Picked in turn by file index, i % 5. For example, 4000x3000 is 12 megapixels and 2048x1536 is
// about 3.1.
const Size kSizes[] = {{4000, 3000}, {3264, 2448}, {2448, 3264}, {3000, 2000}, {2048, 1536}};

// An integer mixer built from xor-shifts and multiplies. The same input always gives the same
// output, so scenes can be reproduced from their seed.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A smooth scene (sloping light, a few soft blobs) with sensor-like grain, so the files carry
// about as much entropy-coded detail as real photos of their size.
void writeScene(const std::string& path, int width, int height, uint32_t seed, bool progressive) {
    // A soft disc: its centre, its squared radius and its RGB colour.
    struct Blob {
        float x, y, r2, c[3];
    };
    std::vector<Blob> blobs(6);
    uint32_t s = seed;
    // Advances the state through mix and maps the low 16 bits to 0..1. A value of 0xFFFF gives
    // exactly 1.0.
    auto unit = [&] { return static_cast<float>((s = mix(s + 0x9e3779b9U)) & 0xFFFF) / 65535.0f; };
    for (auto& b : blobs) {
        // The radius is 10 to 40 percent of the longer side. On 4000x3000 with unit() = 0.5, it is
        // 0.25 * 4000 = 1000 pixels.
        const float r = (0.1f + 0.3f * unit()) * static_cast<float>(std::max(width, height));
        b = {unit() * static_cast<float>(width),
             unit() * static_cast<float>(height),
             r * r,
             {unit() * 255, unit() * 255, unit() * 255}};
    }
    // The slope of the light per pixel. Across the full width or height, the light changes by at
    // most 60 levels in either direction.
    const float gx = (unit() - 0.5f) * 120 / static_cast<float>(width),
                gy = (unit() - 0.5f) * 120 / static_cast<float>(height);
    // Brightness at the top-left corner, between 60 and 160.
    const float base = 60 + unit() * 100;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::cerr << "cannot create " << path << "\n";
        std::exit(1);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float c[3];
            const float light = base + gx * static_cast<float>(x) + gy * static_cast<float>(y);
            c[0] = light, c[1] = light * 0.85f, c[2] = light * 0.7f;
            for (const auto& b : blobs) {
                const float dx = static_cast<float>(x) - b.x, dy = static_cast<float>(y) - b.y;
                // The weight is 1 at the blob's centre and falls with distance. At d = r/2, 4d²
                // equals r², so w = 0.5, and after squaring the colour moves 25 percent toward the
                // blob.
                const float w = b.r2 / (b.r2 + 4 * (dx * dx + dy * dy));
                for (int k = 0; k < 3; ++k) c[k] += (b.c[k] - c[k]) * w * w;
            }
            // Noise from the seed and the pixel index, so the same seed always gives the same
            // grain.
            const uint32_t n = mix(seed ^ static_cast<uint32_t>(y * width + x));
            // The grain n & 15 minus 7.5 lies between -7.5 and +7.5 and is shared by all channels.
            // Each channel also adds 0 to 3 from its own bits, 4 + 3k.
            const float grain = static_cast<float>(n & 15) - 7.5f;
            for (int k = 0; k < 3; ++k)
                row[static_cast<size_t>(x) * 3 + static_cast<size_t>(k)] =
                    static_cast<uint8_t>(std::clamp(
                        c[k] + grain + static_cast<float>((n >> (4 + 3 * k)) & 3), 0.0f, 255.0f));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// Threads take indices from a shared atomic counter until it passes count. The calling thread
// works too, alongside hardware_concurrency() - 1 extra threads. A reported concurrency of 0 is
// raised to 1, which means no extra threads.
void generate(const std::string& dir, int count, bool progressive = false) {
    fs::create_directories(dir);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            const Size size = kSizes[i % std::size(kSizes)];
            char name[32];
            // The four-digit zero padding makes the name order match the index order;
            // photo-0009.jpg is the tenth file.
            std::snprintf(name, sizeof name, "/photo-%04d.jpg", i);
            writeScene(dir + name, size.w, size.h, static_cast<uint32_t>(i) * 2654435761U + 1,
                       progressive);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

std::vector<std::string> pictures() {
    // Computed once per process behind a function-local static; each call returns a copy.
    static std::vector<std::string> files = [] {
        std::string dir;
        if (const char* env = std::getenv("CLARIMOND_BENCH_PICTURES")) {
            dir = env;
        } else {
            dir = (fs::temp_directory_path() / "clarimond-image-hash-bench").string();
            // An existing set is reused only when its tenth file is present.
            if (!fs::exists(dir + "/photo-0009.jpg")) generate(dir, 10);
        }
        std::vector<std::string> out;
        // Only .jpg files directly in the folder are taken, sorted so the order is the same on
        // every run.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".jpg") out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }();
    return files;
}

// One pass over the whole folder per iteration, on one thread: items/s is pictures per second
// per core.
void BM_DifferenceHash(benchmark::State& state) {
    const auto files = pictures();
    size_t failed = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            // A 9x8 decode, the size the difference hash works on. A failed decode is counted, and
            // the run is marked as an error after timing.
            auto bits = DHAAlgorithm::differenceBits(f, 9, 8);
            if (!bits) ++failed;
            benchmark::DoNotOptimize(bits);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
    state.counters["pictures"] = static_cast<double>(files.size());
    if (failed) state.SkipWithError("some pictures did not decode");
}
// One pass per repetition, three repetitions, with each repetition reported alongside the
// aggregates.
BENCHMARK(BM_DifferenceHash)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

// The block signature decodes at full size: shows what DCT scaling saves.
void BM_FullSizeDecode(benchmark::State& state) {
    const auto files = pictures();
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the files in turn, one full-size decode per iteration.
        auto bitmap = platform::decodePicture(files[i++ % files.size()]);
        benchmark::DoNotOptimize(bitmap);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullSizeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Handled before benchmark::Initialize, so these arguments are never read as benchmark flags.
    // A count that is not a number parses as 0, and no files are written.
    if (argc >= 4 && std::string(argv[1]) == "--generate") {
        generate(argv[2], std::atoi(argv[3]), argc >= 5 && std::string(argv[4]) == "--progressive");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
