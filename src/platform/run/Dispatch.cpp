/*
 * Runs blocks of work on threads. A shared pool of detached workers takes blocks first in, first
 * out. A SerialQueue runs its own blocks one at a time, either through a drain task it submits to
 * that pool or on a thread that calls sync and takes the queue over. MainQueue is a list of blocks
 * that the owning thread runs through run, runUntil or drain. concurrentPerform splits a range of
 * indices between the caller and pool workers. DispatchGroup hands its notify blocks to a queue
 * once its count drops back to zero.
 */
#include "platform/run/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace clarimond::platform {

namespace {

// A fixed pool of worker threads. Blocks waiting for other work (group waits, serial syncs)
// must not starve it: serial sync runs on the caller, and long waits happen on callers' threads.
class Pool {
  public:
    static Pool& shared() {
        static Pool* pool = new Pool();  // never destroyed: workers outlive static teardown
        return *pool;
    }
    void submit(Block b) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(b));
        }
        cv_.notify_one();
    }
    unsigned size() const { return size_; }

  private:
    Pool() {
        // Twice the hardware threads, but never fewer than four: 8 reported threads give 16
        // workers, and an unknown count (0) gives 4.
        size_ = std::max(4u, std::thread::hardware_concurrency() * 2);
        for (unsigned i = 0; i < size_; ++i) std::thread([this] { work(); }).detach();
    }
    void work() {
        for (;;) {
            Block b;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !blocks_.empty(); });
                b = std::move(blocks_.front());
                blocks_.pop_front();
            }
            b();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
    unsigned size_ = 0;
};

}  // namespace

unsigned poolSize() { return Pool::shared().size(); }

MainQueue& MainQueue::shared() {
    static MainQueue* q = new MainQueue();
    return *q;
}

void MainQueue::async(Block block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    // The wake hook runs under a shared lock, so setWakeHook cannot replace it while a call is in
    // progress.
    cv_.notify_all();
    std::shared_lock hook(hookMutex_);
    if (wake_) wake_();
}

void MainQueue::setWakeHook(Block hook) {
    std::unique_lock lock(hookMutex_);
    wake_ = std::move(hook);
}

void MainQueue::run() {
    for (;;) {
        Block b;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return quit_ || !blocks_.empty(); });
            // A quit request takes effect only once the list is empty, so blocks queued before
            // quit still run. quit_ is cleared so that a later run() works again.
            if (quit_ && blocks_.empty()) {
                quit_ = false;
                return;
            }
            b = std::move(blocks_.front());
            blocks_.pop_front();
        }
        b();
    }
}

void MainQueue::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
}

bool MainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        Block b;
        {
            std::unique_lock lock(mutex_);
            // At the deadline the predicate is checked one last time, so a condition met by the
            // last block still returns true.
            if (!cv_.wait_until(lock, deadline, [&] { return !blocks_.empty(); })) return pred();
            b = std::move(blocks_.front());
            blocks_.pop_front();
        }
        b();
    }
    return true;
}

void MainQueue::drain() {
    for (;;) {
        Block b;
        {
            std::lock_guard lock(mutex_);
            // Blocks that other blocks queue during the drain also run before this returns.
            if (blocks_.empty()) return;
            b = std::move(blocks_.front());
            blocks_.pop_front();
        }
        b();
    }
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

void SerialQueue::async(Block block) {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
    // While a drain is running, its loop will pick up this block, so a second drain task is
    // scheduled only when the queue is idle and none is pending.
    if (!running_ && !scheduled_) {
        scheduled_ = true;
        Pool::shared().submit([self = shared_from_this()] { self->drainOnPool(); });
    }
}

void SerialQueue::drainOnPool() {
    std::unique_lock lock(mutex_);
    // Cleared before the running check, so if sync has taken over it can see that no drain is
    // pending and schedule a new one.
    scheduled_ = false;
    // A sync caller may have taken the queue over while this task waited for a thread.
    if (running_) return;
    running_ = true;
    while (!blocks_.empty()) {
        Block b = std::move(blocks_.front());
        blocks_.pop_front();
        lock.unlock();
        b();
        lock.lock();
    }
    running_ = false;
    idle_.notify_all();
}

void SerialQueue::sync(const Block& block) {
    std::unique_lock lock(mutex_);
    // Only a block that is actually running is waited for; queued work is run here, so a
    // full pool can never leave this caller waiting for a thread.
    idle_.wait(lock, [&] { return !running_; });
    running_ = true;
    // Blocks queued earlier run before the caller's block, which keeps the queue's order.
    while (!blocks_.empty()) {
        Block b = std::move(blocks_.front());
        blocks_.pop_front();
        lock.unlock();
        b();
        lock.lock();
    }
    lock.unlock();
    block();
    lock.lock();
    running_ = false;
    // Blocks that arrived while this caller held the queue get a drain task of their own, because
    // async skipped scheduling while running_ was set.
    if (!blocks_.empty() && !scheduled_) {
        scheduled_ = true;
        Pool::shared().submit([self = shared_from_this()] { self->drainOnPool(); });
    }
    idle_.notify_all();
}

void concurrentPerform(size_t iterations, const std::function<void(size_t)>& block) {
    if (iterations == 0) return;
    struct State {
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable cv;
        int active = 0;
    };
    auto st = std::make_shared<State>();
    const std::function<void(size_t)>* fn = &block;
    // Each worker registers before claiming an index, so a late one that finds nothing left
    // never touches block, which may be gone by then.
    auto work = [st, fn, iterations] {
        {
            std::lock_guard lock(st->mutex);
            ++st->active;
        }
        // Indices come from a shared atomic counter, so the caller and the helpers each take the
        // next free index until all are used.
        for (size_t i; (i = st->next.fetch_add(1)) < iterations;) (*fn)(i);
        std::lock_guard lock(st->mutex);
        if (--st->active == 0) st->cv.notify_all();
    };
    size_t helpers =
        std::min<size_t>(iterations, std::max(1u, std::thread::hardware_concurrency())) - 1;
    for (size_t h = 0; h < helpers; ++h) Pool::shared().submit(work);
    work();
    std::unique_lock lock(st->mutex);
    // Returns once every worker that has registered is done. A helper that starts after this finds
    // no index left.
    st->cv.wait(lock, [&] { return st->active == 0; });
}

void ConcurrentQueue::async(Block block) { Pool::shared().submit(std::move(block)); }

ConcurrentQueue& globalQueue() {
    static ConcurrentQueue* q = new ConcurrentQueue("global");
    return *q;
}

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::unique_lock lock(mutex_);
    // A surplus leave does not push the count below zero. The count is set back to zero and the
    // waiting blocks fire.
    if (--count_ <= 0) {
        count_ = 0;
        fire(lock);
    }
}

void DispatchGroup::fire(std::unique_lock<std::mutex>& lock) {
    auto blocks = std::move(waiting_);
    waiting_.clear();
    cv_.notify_all();
    // Waiting blocks run after the lock is released, so they may enter or notify this group again
    // without deadlock.
    lock.unlock();
    for (auto& b : blocks) b();
}

void DispatchGroup::notifyMain(Block block) {
    std::unique_lock lock(mutex_);
    auto wrapped = [b = std::move(block)]() mutable { MainQueue::shared().async(std::move(b)); };
    // If the group is already empty, the block goes to the main queue at once instead of being
    // stored.
    if (count_ == 0) {
        lock.unlock();
        wrapped();
        return;
    }
    waiting_.push_back(std::move(wrapped));
}

void DispatchGroup::notify(const std::shared_ptr<SerialQueue>& queue, Block block) {
    std::unique_lock lock(mutex_);
    auto wrapped = [queue, b = std::move(block)]() mutable { queue->async(std::move(b)); };
    if (count_ == 0) {
        lock.unlock();
        wrapped();
        return;
    }
    waiting_.push_back(std::move(wrapped));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // True if the count reached zero before the timeout, false if it did not.
    return cv_.wait_for(lock, timeout, [&] { return count_ == 0; });
}

}  // namespace clarimond::platform
