// The tick state of a box in a result view. The numbers are what the records store and what
// the JSON documents print beside the name ("state": 1, "stateName": "ticked").
#pragma once

#include <cstdint>

namespace clarimond {

enum class TickState : int64_t { ticked = 1, unticked = 0, partlyTicked = -1 };

constexpr int64_t tickNumber(TickState s) { return static_cast<int64_t>(s); }
// The state a stored number stands for, kept as it is.
constexpr TickState tickStateFrom(int64_t n) { return static_cast<TickState>(n); }
constexpr TickState tickedIf(bool on) { return on ? TickState::ticked : TickState::unticked; }

}  // namespace clarimond
