/*
 * Decodes many pictures in parallel into difference-hash bits, each result in the slot of its
 * input. Every iteration writes only its own slot, so the results vector needs no lock; a stop
 * leaves the remaining slots with an error and no bits.
 */
#include "finders/PictureHashes.h"

#include "finders/DHAAlgorithm.h"
#include "platform/run/Dispatch.h"

namespace clarimond {

std::vector<PictureHash> hashPictures(const std::vector<std::string>& files,
                                      const platform::StopToken& stop) {
    std::vector<PictureHash> results(files.size());
    platform::concurrentPerform(files.size(), [&](size_t i) {
        if (stop.stopRequested()) {
            results[i].error = platform::Error::because("stopped");
            return;
        }
        results[i].bits = DHAAlgorithm::differenceBits(files[i], 9, 8, &results[i].error);
    });
    return results;
}

}  // namespace clarimond
