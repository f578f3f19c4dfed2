// What a caller of the privileged helper implements: XPCUtil calls it with decoded replies.
// Calls arrive on the helper connection's thread; a receiver moves to the main queue itself
// before touching shared state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/formats/Plist.h"

namespace clarimond {

class DeleteFilesProgressProtocol {
  public:
    virtual ~DeleteFilesProgressProtocol() = default;
    // The helper could not be installed or reached; nothing was sent (or the request was lost).
    virtual void installFailWithError(const std::string& error, int64_t moduleIndex) = 0;
    // One item handled by the helper.
    virtual void processedWithUrl(const std::string& url, int64_t size, int64_t moduleIndex) = 0;
    // The helper's answer: folders maps each path to its integer list with a status appended.
    virtual void finishedWithResult(bool result, const platform::PlistValue::Dict& folders,
                                    int64_t moduleIndex) = 0;
};

}  // namespace clarimond
