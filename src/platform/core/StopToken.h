// A stop request shared by a run and every walker, folder-size recursion and worker it starts.
// Copies share one flag; a default-made token can never be stopped (for callers with no stop).
#pragma once

#include <atomic>
#include <memory>

namespace clarimond::platform {

class StopToken {
  public:
    // A token that can be stopped.
    static StopToken make() {
        StopToken t;
        t.flag_ = std::make_shared<std::atomic<bool>>(false);
        return t;
    }
    StopToken() = default;

    // Thread-safe; idempotent.
    void requestStop() const {
        if (flag_) flag_->store(true, std::memory_order_relaxed);
    }
    // Cheap enough to ask for every walked entry.
    bool stopRequested() const { return flag_ && flag_->load(std::memory_order_relaxed); }
    bool stoppable() const { return static_cast<bool>(flag_); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace clarimond::platform
