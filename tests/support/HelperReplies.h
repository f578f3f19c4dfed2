// What the helper tests read from its replies: a receiver that records one request's replies,
// and the status of a path in a raw reply frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/formats/Plist.h"
#include "platform/run/Dispatch.h"

namespace clarimond::test {

// The replies arrive on the connection's thread; each end wakes the main queue that the test
// runs meanwhile.
class RecordedReplies : public DeleteFilesProgressProtocol {
  public:
    void installFailWithError(const std::string& error, int64_t) override {
        std::lock_guard lock(mutex);
        failure = error;
        done = true;
        platform::MainQueue::shared().async([] {});
    }
    void processedWithUrl(const std::string& url, int64_t, int64_t) override {
        std::lock_guard lock(mutex);
        processed.push_back(url);
    }
    void finishedWithResult(bool ok, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        std::lock_guard lock(mutex);
        result = ok;
        answer = folders;
        index = moduleIndex;
        done = true;
        platform::MainQueue::shared().async([] {});
    }
    // Runs the main queue until the request ended (answered or failed); false when it did not
    // within 20 seconds.
    bool waitForEnd() {
        return platform::MainQueue::shared().runUntil(
            [this] {
                std::lock_guard lock(mutex);
                return done;
            },
            std::chrono::seconds(20));
    }

    std::mutex mutex;
    bool done = false;
    std::optional<bool> result;
    std::string failure;
    platform::PlistValue::Dict answer;
    int64_t index = 0;
    std::vector<std::string> processed;
};

// The last value of path's list in a raw reply frame's result (1 done, 0 not); -1 when the
// reply has none.
inline int64_t statusOf(const platform::PlistValue& reply, const std::string& path) {
    const auto* result = reply.get("result");
    if (!result || !result->asArray() || result->asArray()->size() < 2) return -1;
    const auto* folders = (*result->asArray())[1].asDict();
    if (!folders) return -1;
    for (const auto& [k, v] : *folders)
        if (k == path && v.asArray()) return v.asArray()->back().asInteger().value_or(-1);
    return -1;
}

}  // namespace clarimond::test
