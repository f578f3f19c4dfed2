// The similar-image grouping over 100,000 random 64-bit hashes at level 5: random hashes are a
// BK-tree's worst case (nearly every subtree lies within reach). Goal: the scan's grouping
// under 1 second and at least twice as fast as comparing every pair on one core.
//
//   similar_grouping_bench [benchmark flags]
//
// BM_TreeGrouping runs the BK-tree on fewer hashes (it takes about half a minute on 100,000).
#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "finders/SimilarGrouping.h"

using namespace clarimond;

namespace {

std::vector<HashedPicture> randomPictures(size_t count) {
    std::mt19937_64 rng(42);
    std::vector<HashedPicture> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p/%07zu.jpg", i);
        out.push_back({name, rng()});
    }
    return out;
}

void BM_BlockGrouping(benchmark::State& state) {
    const auto pictures = randomPictures(static_cast<size_t>(state.range(0)));
    size_t groups = 0;
    for (auto _ : state) {
        auto g = groupSimilar(pictures, 5, SimilarIndex::Blocks);
        groups = g.size();
        benchmark::DoNotOptimize(g);
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlockGrouping)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every pair compared directly, one core: the baseline the grouping must beat.
void BM_AllPairs(benchmark::State& state) {
    const auto pictures = randomPictures(static_cast<size_t>(state.range(0)));
    std::vector<uint64_t> hashes;
    for (const auto& p : pictures) hashes.push_back(p.hash);
    size_t close = 0;
    for (auto _ : state) {
        close = 0;
        for (size_t i = 0; i < hashes.size(); ++i)
            for (size_t j = i + 1; j < hashes.size(); ++j)
                close += std::popcount(hashes[i] ^ hashes[j]) <= 5;
        benchmark::DoNotOptimize(close);
    }
    state.counters["close pairs"] = static_cast<double>(close);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AllPairs)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TreeGrouping(benchmark::State& state) {
    const auto pictures = randomPictures(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(groupSimilar(pictures, 5, SimilarIndex::BKTree));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeGrouping)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
