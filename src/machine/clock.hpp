// The machine's time. Under the headless host it is virtual: every machine call costs about
// one microsecond, like an instruction, and idle() jumps to the next event. Under the SDL
// host it is the monotonic real time since the machine was made.
// (No <chrono> here: the program's Shift-JIS builds cannot compile its µ literals.)
#pragma once

#include <cstdint>

namespace pc98 {

enum class ClockMode : uint8_t { virtual_time, real_time };

class Clock {
 public:
  static constexpr uint64_t kCallCostNs = 1000;

  explicit Clock(ClockMode mode = ClockMode::virtual_time);

  ClockMode mode() const { return mode_; }
  // Inline: every machine call asks.
  uint64_t now_ns() const { return mode_ == ClockMode::virtual_time ? virtual_ns_ : real_now_ns(); }
  // One machine call has been made.
  void on_call() {
    if (mode_ == ClockMode::virtual_time) virtual_ns_ += kCallCostNs;
  }
  // Virtual time only: let time pass up to t (never backwards). Real time ignores it.
  void advance_to(uint64_t t_ns);
  void advance_by(uint64_t d_ns) { advance_to(now_ns() + d_ns); }

 private:
  uint64_t real_now_ns() const;

  ClockMode mode_;
  uint64_t virtual_ns_ = 0;
  uint64_t start_ns_;  // monotonic host time when the machine was made
};

}  // namespace pc98
