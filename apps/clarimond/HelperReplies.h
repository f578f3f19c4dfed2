// A receiver of the privileged helper's replies for the commands that wait for one answer.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/run/Dispatch.h"

namespace clarimond::cli {

class HelperReplies : public DeleteFilesProgressProtocol {
  public:
    struct Answer {
        bool ok = false;
        platform::PlistValue::Dict folders;
    };
    void installFailWithError(const std::string& error, int64_t) override {
        std::lock_guard lock(mutex_);
        failure_ = error.empty() ? "the helper could not be reached" : error;
        platform::MainQueue::shared().async([] {});
    }
    void processedWithUrl(const std::string& url, int64_t size, int64_t) override {
        std::lock_guard lock(mutex_);
        processed_.emplace_back(url, size);
    }
    void finishedWithResult(bool ok, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        std::lock_guard lock(mutex_);
        answers_[moduleIndex] = Answer{ok, folders};
        platform::MainQueue::shared().async([] {});
    }
    // Runs the main queue until the answer for moduleIndex (or a failure) arrives, or stop()
    // says so. False on timeout.
    template <class Stop>
    bool wait(int64_t moduleIndex, Stop stop,
              std::chrono::milliseconds timeout = std::chrono::minutes(10)) {
        return platform::MainQueue::shared().runUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return answers_.count(moduleIndex) || !failure_.empty() || stop();
            },
            timeout);
    }
    std::optional<Answer> answer(int64_t moduleIndex) {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(moduleIndex);
        if (it == answers_.end()) return std::nullopt;
        return it->second;
    }
    // The items the helper reported handled, in order (path, bytes).
    std::vector<std::pair<std::string, int64_t>> processed() {
        std::lock_guard lock(mutex_);
        return processed_;
    }
    std::string failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    std::mutex mutex_;
    std::string failure_;
    std::map<int64_t, Answer> answers_;
    std::vector<std::pair<std::string, int64_t>> processed_;
};

}  // namespace clarimond::cli
