// Work queues: a main queue driven by one thread, serial queues with labels that share one
// thread pool, concurrent queues, and groups. Blocks never throw across a queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace clarimond::platform {

using Block = std::function<void()>;

// The queue of the thread that calls run() (the CLI's main thread; tests use runUntil).
class MainQueue {
  public:
    static MainQueue& shared();
    void async(Block block);
    // Runs blocks until quit() is called.
    void run();
    void quit();
    // Runs blocks until pred() is true or the timeout passes; returns pred().
    bool runUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs what is queued now, without waiting.
    void drain();
    // Called (from whichever thread queued it) each time a block is queued, so that another
    // event loop can schedule a drain() on the main thread instead of polling. The hook must
    // only schedule: it must not run blocks itself, nor set the hook. Null removes it; when
    // this returns, no call of the old hook is still running.
    void setWakeHook(Block hook);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
    bool quit_ = false;
    // Held shared while a hook runs and exclusively to change it: once setWakeHook returns, the
    // old hook is running nowhere (its owner may go).
    std::shared_mutex hookMutex_;
    Block wake_;
};

// Runs blocks one at a time, in order, on the shared pool.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
  public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    const std::string& label() const { return label_; }
    void async(Block block);
    // Runs block after everything queued before it, on the calling thread, and returns once
    // it has run. The caller must not be running on this queue.
    void sync(const Block& block);

  private:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}
    void drainOnPool();
    std::string label_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Block> blocks_;
    bool running_ = false;    // a thread is executing the queue's blocks
    bool scheduled_ = false;  // a drain task waits in the pool
};

// Runs blocks in parallel on the shared pool.
class ConcurrentQueue {
  public:
    explicit ConcurrentQueue(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    void async(Block block);

  private:
    std::string label_;
};

// The process's global background queue.
ConcurrentQueue& globalQueue();

class DispatchGroup {
  public:
    void enter();
    void leave();
    // Runs block on the main queue once the count is zero (now if it already is).
    void notifyMain(Block block);
    // Runs block on the given serial queue once the count is zero.
    void notify(const std::shared_ptr<SerialQueue>& queue, Block block);
    // Blocks the calling thread until the count is zero; false on timeout.
    bool wait(std::chrono::milliseconds timeout = std::chrono::hours(24 * 365));

  private:
    void fire(std::unique_lock<std::mutex>& lock);
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<Block> waiting_;
};

// Calls block(i) for every i in [0, iterations), spread over the pool and the calling thread,
// and returns when all calls are done. Safe to call from a pool thread: the caller works too and
// waits only for calls that are already running.
void concurrentPerform(size_t iterations, const std::function<void(size_t)>& block);

// Number of threads in the shared pool.
unsigned poolSize();

}  // namespace clarimond::platform
