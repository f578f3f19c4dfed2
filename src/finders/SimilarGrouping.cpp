/*
 * Splits a set of hashed pictures into groups of near-equal hashes, either with a BK-tree or with
 * a multi-index of hash blocks. groupSimilar first sorts the pictures by path and drops repeated
 * paths, then hands them to byTree or byBlocks, which visit the paths in that order and never
 * gather a picture twice. byBlocks maps equal hashes to one id, builds six bucketed block tables
 * for small levels, and marks gathered ids so later queries skip them. Group keys are the smallest
 * member path.
 */
#include "finders/SimilarGrouping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <set>

#include "finders/BKTreeService.h"

namespace clarimond {

namespace {

// Paths in ascending order with their hashes; a repeated path keeps its first hash.
std::vector<HashedPicture> sortedUnique(std::vector<HashedPicture> pictures) {
    // Stable, so among entries with the same path the one given first stays first and unique then
    // keeps it.
    std::stable_sort(
        pictures.begin(), pictures.end(),
        [](const HashedPicture& a, const HashedPicture& b) { return a.path < b.path; });
    pictures.erase(std::unique(pictures.begin(), pictures.end(),
                               [](const HashedPicture& a, const HashedPicture& b) {
                                   return a.path == b.path;
                               }),
                   pictures.end());
    return pictures;
}

SimilarGroups byTree(const std::vector<HashedPicture>& pictures, int64_t level,
                     const platform::StopToken& stop) {
    // Every picture is inserted before any search, so a search can reach pictures that come later
    // in path order.
    BKTreeService tree;
    std::vector<std::vector<int>> bits;
    bits.reserve(pictures.size());
    for (const auto& p : pictures) {
        bits.push_back(hashBits(p.hash));
        tree.insert(bits.back(), p.path);
    }
    SimilarGroups groups;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (stop.stopRequested()) break;
        std::set<std::string> found;
        // search fills found only with pictures not gathered before; as a std::set it is already
        // in path order.
        tree.search(bits[i], pictures[i].path, level, found);
        // A picture that finds only itself makes no group, yet it still counts as gathered.
        if (found.size() >= 2) {
            std::vector<std::string> list(found.begin(), found.end());
            // The key is the smallest path, so keys never repeat.
            groups[list.front()] = std::move(list);
        }
    }
    return groups;
}

constexpr int kBlocks = 6;
constexpr std::array<int, kBlocks> kWidths = {11, 11, 11, 11, 10, 10};

struct Block {
    int shift = 0;
    uint64_t mask = 0;
    std::vector<uint32_t> start;  // bucket k holds ids[start[k] .. start[k + 1])
    std::vector<uint32_t> ids;
};

SimilarGroups byBlocks(const std::vector<HashedPicture>& pictures, int64_t level,
                       const platform::StopToken& stop) {
    // Equal hashes form one entry, as they share a tree node; its paths stay in path order.
    std::vector<uint64_t> values;
    values.reserve(pictures.size());
    for (const auto& p : pictures) values.push_back(p.hash);
    // values ends up sorted and duplicate-free, which is what idOf's binary search needs.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const auto idOf = [&](uint64_t h) {
        return static_cast<uint32_t>(std::lower_bound(values.begin(), values.end(), h) -
                                     values.begin());
    };
    // members[id] lists the indices of the pictures with that hash, in path order because pictures
    // is sorted.
    std::vector<std::vector<uint32_t>> members(values.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        members[idOf(pictures[i].hash)].push_back(static_cast<uint32_t>(i));

    // Within radius r of a block: r = 0 is the exact block, r = 1 adds its one-bit neighbours.
    const int64_t radius = level / kBlocks;
    // level / 6 by integer division: levels 0 to 5 give radius 0, 6 to 11 give 1, and 12 or more
    // fall back to comparing against every hash.
    const bool useBlocks = radius <= 1;
    std::array<Block, kBlocks> blocks;
    if (useBlocks) {
        // Blocks are taken from the top bit down: widths 11, 11, 11, 11, 10, 10 give shifts 53,
        // 42, 31, 20, 10 and 0, covering all 64 bits once.
        int shift = 64;
        for (int b = 0; b < kBlocks; ++b) {
            shift -= kWidths[b];
            Block& block = blocks[b];
            block.shift = shift;
            block.mask = (uint64_t{1} << kWidths[b]) - 1;
            const size_t buckets = size_t{1} << kWidths[b];
            block.start.assign(buckets + 1, 0);
            // Counting sort: each value's block key counts into slot key + 1.
            for (uint64_t v : values) ++block.start[((v >> shift) & block.mask) + 1];
            // Prefix sums turn the counts into bucket starts; start[buckets] ends up equal to the
            // number of values.
            for (size_t k = 0; k < buckets; ++k) block.start[k + 1] += block.start[k];
            block.ids.resize(values.size());
            // fill is each bucket's next free slot; ids inside a bucket stay in ascending id
            // order.
            std::vector<uint32_t> fill(block.start.begin(), block.start.end() - 1);
            for (uint32_t id = 0; id < values.size(); ++id)
                block.ids[fill[(values[id] >> shift) & block.mask]++] = id;
        }
    }

    std::vector<char> chosen(values.size(), 0);
    std::vector<uint32_t> seen(values.size(), 0);  // the query that last looked at the entry
    std::vector<uint32_t> hits;
    SimilarGroups groups;
    // Bumping query gives each picture a fresh mark, so seen never has to be cleared between
    // pictures.
    uint32_t query = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // The stop is checked once every 1024 pictures; groups already made are kept.
        if ((i & 1023) == 0 && stop.stopRequested()) break;
        const uint64_t q = pictures[i].hash;
        ++query;
        hits.clear();
        auto consider = [&](uint32_t id) {
            // A hash whose key matches in several blocks is tested only once per query.
            if (seen[id] == query) return;
            seen[id] = query;
            // The exact distance test is what decides; buckets only narrow the candidates. An
            // equal hash, distance 0, always passes unless already gathered.
            if (!chosen[id] && std::popcount(values[id] ^ q) <= level) hits.push_back(id);
        };
        if (useBlocks) {
            for (const Block& block : blocks) {
                const uint64_t key = (q >> block.shift) & block.mask;
                auto bucket = [&](uint64_t k) {
                    for (uint32_t j = block.start[k]; j < block.start[k + 1]; ++j)
                        consider(block.ids[j]);
                };
                bucket(key);
                // Flipping each bit of the key in turn visits the buckets of every one-bit
                // neighbour: an 11-bit block adds 11 buckets.
                if (radius == 1)
                    for (uint64_t bit = 1; bit <= block.mask; bit <<= 1) bucket(key ^ bit);
            }
        } else {
            // For levels of 12 or more every distinct hash is tested, still once per query.
            for (uint32_t id = 0; id < values.size(); ++id) consider(id);
        }
        // No hits means the picture's own hash was gathered by an earlier query, so it already
        // belongs to a group or was left alone.
        if (hits.empty()) continue;
        std::vector<std::string> found;
        for (uint32_t id : hits) {
            // Every hit is marked gathered even if the group is too small, matching the tree
            // index.
            chosen[id] = 1;
            for (uint32_t m : members[id]) found.push_back(pictures[m].path);
        }
        // A single gathered picture makes no group; two pictures with an equal hash do.
        if (found.size() < 2) continue;
        std::sort(found.begin(), found.end());
        std::string key = found.front();
        // Each path is gathered once, so the key, the smallest path, is new and emplace always
        // inserts.
        groups.emplace(std::move(key), std::move(found));
    }
    return groups;
}

}  // namespace

std::vector<int> hashBits(uint64_t hash) {
    std::vector<int> bits(64);
    // Entry i is hash bit 63 - i, so entry 0 is the top bit: hash 1 gives 63 zeros and a final 1.
    for (int i = 0; i < 64; ++i) bits[static_cast<size_t>(i)] = (hash >> (63 - i)) & 1 ? 1 : 0;
    return bits;
}

SimilarGroups groupSimilar(std::vector<HashedPicture> pictures, int64_t level, SimilarIndex index,
                           const platform::StopToken& stop) {
    // Checked before any sorting, so a negative level costs nothing.
    if (level < 0) return {};
    auto sorted = sortedUnique(std::move(pictures));
    return index == SimilarIndex::BKTree ? byTree(sorted, level, stop)
                                         : byBlocks(sorted, level, stop);
}

}  // namespace clarimond
