// A privileged-helper job with the run shape of every long job: started at once, progress per
// item the helper reports, exactly one completion on the main queue with the reply decoded once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/formats/Plist.h"
#include "platform/run/Run.h"

namespace clarimond {

struct HelperAnswer {
    struct Reply {
        bool ok = false;
        platform::PlistValue::Dict folders;
    };
    std::map<int64_t, Reply> replies;                        // by module index, as they came
    std::vector<std::pair<std::string, int64_t>> processed;  // items handled (path, bytes)

    // The reply of moduleIndex, if it came.
    const Reply* reply(int64_t moduleIndex) const;
    // Whether the helper marks path done in the reply of moduleIndex: its list's last value
    // is 1.
    bool done(int64_t moduleIndex, const std::string& path) const;
};

// Whether one entry of a helper's reply says done: a list whose last value is 1.
bool helperEntryDone(const platform::PlistValue& entry);

struct HelperCall {
    // Sends the request with receiver as its replies' receiver: the service's own request
    // function (DNSService::flush, MaintenanceServices::switchItem, …).
    std::function<void(std::shared_ptr<DeleteFilesProgressProtocol> receiver)> send;
    // The reply that ends the job.
    int64_t answerIndex = 0;
    // Another reply that ends it early (a step that failed), or none.
    std::function<bool(int64_t moduleIndex, bool ok)> endsEarly;
    // Asks the helper, and the helpers this process started on demand, to end at completion:
    // for a front end that makes one call and leaves.
    bool shutDownAtEnd = false;
};

// Starts call. Progress: phase "Helper", items handled, bytes, the path at hand. The
// completion's error is the helper's own failure (it could not be installed or reached);
// cancel() completes at once with stopped (the helper finishes what it was sent).
platform::RunHandlePtr startHelperCall(HelperCall call,
                                       platform::RunObserver<HelperAnswer> observer);

// Runs call on the calling thread, which drives the main queue (the command line), until it
// completes or shouldStop says so.
platform::Completion<HelperAnswer> runHelperCall(
    HelperCall call, std::function<bool()> shouldStop = {},
    std::function<void(const platform::Progress&)> progress = {});

}  // namespace clarimond
