/*
 * Measures real time from the monotonic reading taken at construction, so that it starts at zero
 * as virtual time does, and moves virtual time forward on request.
 */
#include "machine/clock.hpp"

#include <time.h>

namespace pc98 {

namespace {
uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}
}  // namespace

Clock::Clock(ClockMode mode) : mode_(mode), start_ns_(monotonic_ns()) {}

uint64_t Clock::real_now_ns() const { return monotonic_ns() - start_ns_; }

void Clock::advance_to(uint64_t t_ns) {
  if (mode_ == ClockMode::virtual_time && t_ns > virtual_ns_) virtual_ns_ = t_ns;
}

}  // namespace pc98
