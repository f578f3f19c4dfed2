// In-process notifications by name: observers registered for a name are called, in the order
// they registered, on the thread that posts. Observers may add or remove observers while called.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clarimond::platform {

struct Notification {
    std::string name;
    std::any object;  // what the poster attached (a language code, a path, ...); may be empty
};

class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification. The token removes the observer.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name, std::any object = {});

  private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

// Removes its observer when it goes away.
class ScopedObserver {
  public:
    ScopedObserver() = default;
    ScopedObserver(const std::string& name, NotificationCenter::Observer observer,
                   NotificationCenter& center = NotificationCenter::defaultCenter());
    ~ScopedObserver();
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

  private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace clarimond::platform
