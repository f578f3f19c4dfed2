// A monitor of input events that happen outside the program's windows (the status popover
// closes on such a click). The desktop front end reports those events through
// EventMonitor::dispatch; every started monitor whose mask holds the event's type gets it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace clarimond {

struct InputEvent {
    // Event types, numbered as the window system's event masks count them (mask = 1 << type).
    enum Type : int {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        keyDown = 10,
        keyUp = 11,
        otherMouseDown = 25
    };
    int type = leftMouseDown;
    double x = 0;  // screen position
    double y = 0;
};

constexpr uint64_t eventMask(int type) { return uint64_t{1} << type; }

class EventMonitor {
  public:
    using Handler = std::function<void(const std::optional<InputEvent>& event)>;
    static constexpr uint64_t maskFor(int type) { return eventMask(type); }
    // Left and right mouse-down: the value 10.
    static constexpr uint64_t kMouseDownMask =
        eventMask(InputEvent::leftMouseDown) | eventMask(InputEvent::rightMouseDown);

    EventMonitor(uint64_t mask, Handler handler);
    ~EventMonitor();  // stops
    EventMonitor(const EventMonitor&) = delete;
    EventMonitor& operator=(const EventMonitor&) = delete;

    void start();
    void stop();
    bool isStarted() const { return monitor.has_value(); }
    uint64_t mask() const { return mask_; }

    // Hands an event from outside the program to every started monitor that wants it. Called
    // by the front end on the main thread; the handlers run there.
    static void dispatch(const InputEvent& event);

    std::optional<uint64_t> monitor;  // the registration, while started

  private:
    const uint64_t mask_;
    const Handler handler_;
};

}  // namespace clarimond
