// A BK-tree over difference hashes: every node keeps its children keyed by their distance from
// it, so a search for the hashes within t of a query only enters children whose key lies within
// t of the query's own distance (the triangle rule) instead of comparing every pair.
//
// One search marks every node it reports (hasChoose), and later searches skip marked nodes: run
// one search per picture in a fixed order and each picture lands in at most one result.
//
// Thread-safety: none; a tree is built and searched by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace clarimond {

class BKTreeService {
  public:
    class Node {
      public:
        Node(std::vector<int> value, std::string name);

        // Adds (value, name) below this node. An equal value only adds name to sameName (once;
        // not when it is this node's own name). Returns true when a new node was made.
        bool insert(const std::vector<int>& value, const std::string& name);
        // Adds the name and sameName of every unmarked node within threshold of value to
        // result, and marks those nodes. name (the query's own path) is not used to decide.
        void search(const std::vector<int>& value, const std::string& name, int64_t threshold,
                    std::set<std::string>& result);

        std::vector<int> value;             // the picture's hash (64 values 0/1)
        std::string name;                   // the picture's path
        std::vector<std::string> sameName;  // further pictures with exactly this hash
        std::map<int64_t, std::unique_ptr<Node>> children;  // keyed by distance from this node
        bool hasChoose = false;                             // already reported by a search

      private:
        friend class BKTreeService;
        // value packed into one word when it is 64 values of 0 and 1 (a decoded picture's
        // hash): its distance to another such value is then one popcount.
        uint64_t packed_ = 0;
        bool isPacked_ = false;
    };

    // The number of positions in which a and b differ, over a's length (an empty a gives 0; a
    // position b lacks counts as different).
    static int64_t distance(const std::vector<int>& a, const std::vector<int>& b);

    // The first insertion makes the root.
    void insert(const std::vector<int>& value, const std::string& name);
    // Searches from the root; nothing when the tree is empty.
    void search(const std::vector<int>& value, const std::string& name, int64_t threshold,
                std::set<std::string>& result);

    std::unique_ptr<Node> root;
    int64_t count = 0;  // nodes (names folded into sameName do not count)
};

}  // namespace clarimond
