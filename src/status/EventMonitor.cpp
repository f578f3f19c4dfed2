/*
 * Keeps a process-wide registry of started monitors, each entry holding a mask and a shared copy
 * of the monitor's handler under a unique token. start adds an entry and stores its token in
 * monitor, stop removes it, and the destructor stops. dispatch walks the registry under one mutex
 * and calls each handler whose mask has the event's bit.
 */
#include "status/EventMonitor.h"

#include <map>
#include <memory>
#include <mutex>

namespace clarimond {

namespace {
struct Registration {
    uint64_t mask;
    std::shared_ptr<EventMonitor::Handler> handler;
};
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<uint64_t, Registration>& registry() {
    static std::map<uint64_t, Registration> r;
    return r;
}
// Tokens start at 1 and are only taken under registryMutex, so no two registrations share one.
uint64_t nextToken = 1;
}  // namespace

EventMonitor::EventMonitor(uint64_t mask, Handler handler)
    : mask_(mask), handler_(std::move(handler)) {}

EventMonitor::~EventMonitor() { stop(); }

void EventMonitor::start() {
    if (monitor) return;
    std::lock_guard lock(registryMutex());
    uint64_t token = nextToken++;
    // The handler is held by shared_ptr so dispatch can keep calling it after releasing the lock,
    // even if stop erases the entry meanwhile.
    registry()[token] = {mask_, std::make_shared<Handler>(handler_)};
    monitor = token;
}

void EventMonitor::stop() {
    if (!monitor) return;
    std::lock_guard lock(registryMutex());
    registry().erase(*monitor);
    monitor.reset();
}

void EventMonitor::dispatch(const InputEvent& event) {
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(registryMutex());
        for (const auto& [token, r] : registry())
            if (event.type >= 0 && event.type < 64 && (r.mask & maskFor(event.type)))
                handlers.push_back(r.handler);
    }
    // Handlers run after the lock is released, so a handler may start or stop monitors without
    // deadlocking the non-recursive mutex. An empty function is skipped.
    for (const auto& h : handlers)
        if (*h) (*h)(event);
}

}  // namespace clarimond
