// The client of a clean request (a result view, the command line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ResultTree.h"

namespace clarimond {

class CleanServiceProtocol {
  public:
    virtual ~CleanServiceProtocol() = default;
    // The clean is over: the compacted categories, how many entries went, the bytes freed.
    // Called once, on the main queue.
    virtual void finished(const std::vector<CategoryInfoPtr>& categories, int64_t count,
                          double bytes) = 0;
    // One entry just removed directly.
    virtual void processed(int64_t size, const std::string& path) = 0;
    // An increment to add to the progress bar.
    virtual void progress(double increment) = 0;
};

}  // namespace clarimond
