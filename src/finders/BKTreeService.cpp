/*
 * Builds and searches the BK-tree, walking it with loops rather than recursion. A node and a query
 * each pack their value into one word when it is 64 zeros and ones. Two packed values are compared
 * with one popcount; any other pair is compared element by element. search() reads and sets the
 * hasChoose marks, so its result depends on the searches that ran before it.
 */
#include "finders/BKTreeService.h"

#include <algorithm>
#include <bit>

namespace clarimond {

namespace {

// A value of 64 bits (0 or 1 each) as one word; false for any other value.
bool pack(const std::vector<int>& value, uint64_t& out) {
    // Each element is shifted in from the right, so element 0 ends up in the word's top bit.
    if (value.size() != 64) return false;
    uint64_t word = 0;
    for (size_t i = 0; i < 64; ++i) {
        if (value[i] != 0 && value[i] != 1) return false;
        word = (word << 1) | static_cast<uint64_t>(value[i]);
    }
    out = word;
    return true;
}

struct Query {
    // Refers to the caller's vector, which outlives the Query inside insert() and search().
    const std::vector<int>& value;
    uint64_t packed = 0;
    bool isPacked = false;
    explicit Query(const std::vector<int>& v) : value(v) { isPacked = pack(v, packed); }
};

}  // namespace

BKTreeService::Node::Node(std::vector<int> v, std::string n)
    : value(std::move(v)), name(std::move(n)) {
    isPacked_ = pack(value, packed_);
}

int64_t BKTreeService::distance(const std::vector<int>& a, const std::vector<int>& b) {
    const size_t common = std::min(a.size(), b.size());
    // Example: a = [1, 0, 1] and b = [1, 1] give 1 for the extra position plus 1 for the second,
    // so 2.
    int64_t d = static_cast<int64_t>(a.size() - common);
    for (size_t i = 0; i < common; ++i) d += a[i] != b[i];
    return d;
}

namespace {

int64_t distanceTo(const BKTreeService::Node& node, bool nodePacked, uint64_t nodeWord,
                   const Query& q) {
    if (nodePacked && q.isPacked) return std::popcount(nodeWord ^ q.packed);
    return BKTreeService::distance(node.value, q.value);
}

}  // namespace

// Iterative: a tree of many pictures can be deep, and the stack of a pool thread is not.
bool BKTreeService::Node::insert(const std::vector<int>& v, const std::string& p) {
    const Query q(v);
    Node* node = this;
    for (;;) {
        const int64_t d = distanceTo(*node, node->isPacked_, node->packed_, q);
        if (d == 0) {
            // The same picture inserted again is not a second member.
            if (node->name != p &&
                std::find(node->sameName.begin(), node->sameName.end(), p) == node->sameName.end())
                node->sameName.push_back(p);
            return false;
        }
        auto it = node->children.find(d);
        // Keys are always at least 1, because a distance of 0 never makes a child.
        if (it == node->children.end()) {
            node->children.emplace(d, std::make_unique<Node>(v, p));
            return true;
        }
        node = it->second.get();
    }
}

void BKTreeService::Node::search(const std::vector<int>& v, const std::string&, int64_t threshold,
                                 std::set<std::string>& result) {
    const Query q(v);
    std::vector<Node*> pending{this};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        const int64_t d = distanceTo(*node, node->isPacked_, node->packed_, q);
        // Marked nodes are not reported again but are still walked through, since their children
        // may match.
        if (d <= threshold && !node->hasChoose) {
            result.insert(node->name);
            result.insert(node->sameName.begin(), node->sameName.end());
            node->hasChoose = true;
        }
        // Distances are never negative, so a negative threshold matches nothing and the walk stops
        // at the root.
        if (threshold < 0) continue;
        // Only children whose key lies within threshold of d can hold a match.
        auto end = node->children.upper_bound(d + threshold);
        // The lower bound is 1 because no child has key 0. With d = 5 and threshold 2, only keys
        // 3…7 are visited.
        for (auto it = node->children.lower_bound(std::max<int64_t>(d - threshold, 1)); it != end;
             ++it)
            pending.push_back(it->second.get());
    }
}

void BKTreeService::insert(const std::vector<int>& value, const std::string& name) {
    if (!root) {
        root = std::make_unique<Node>(value, name);
        count = 1;
        return;
    }
    // A value equal to an existing node's only extends that node's sameName, so count does not
    // grow.
    if (root->insert(value, name)) ++count;
}

void BKTreeService::search(const std::vector<int>& value, const std::string& name,
                           int64_t threshold, std::set<std::string>& result) {
    if (root) root->search(value, name, threshold, result);
}

}  // namespace clarimond
