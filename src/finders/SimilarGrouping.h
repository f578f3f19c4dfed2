// Groups of look-alike pictures from their 64-bit difference hashes.
//
// The rule: take the paths in ascending byte order; for each, gather every picture whose hash
// lies within level of the path's hash (Hamming distance) and has not been gathered before;
// two or more gathered make a group, keyed by its first path. Every picture is in at most one
// group, and the outcome depends only on the hashes and the level.
//
// Two indexes give exactly the same groups:
//   - BKTree: BKTreeService, one search per path with its hasChoose marks;
//   - Blocks (the default): multi-index hashing. The 64 bits are cut into 6 blocks; two hashes
//     within distance t agree exactly on some block when t <= 5, and differ by at most one bit
//     in some block when t <= 11 (pigeonhole), so only the hashes that share a (near-)equal
//     block are compared. Random hashes are a BK-tree's worst case; this stays fast on them.
//     Larger levels compare against every hash still ungathered.
//
// Thread-safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/StopToken.h"

namespace clarimond {

struct HashedPicture {
    std::string path;
    uint64_t hash = 0;  // bit i of the 64-value list is bit 63 - i
};

// Group key (the group's first path) -> members in ascending path order.
using SimilarGroups = std::map<std::string, std::vector<std::string>>;

enum class SimilarIndex { Blocks, BKTree };

// A path given twice counts once (its first hash). A negative level gives no groups. A stop
// ends the gathering early; the groups made by then are returned.
SimilarGroups groupSimilar(std::vector<HashedPicture> pictures, int64_t level,
                           SimilarIndex index = SimilarIndex::Blocks,
                           const platform::StopToken& stop = {});

// The 64-value list of a hash and back (DHAAlgorithm::hashValue order).
std::vector<int> hashBits(uint64_t hash);

}  // namespace clarimond
