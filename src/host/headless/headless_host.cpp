#include "host/headless/headless_host.hpp"

namespace pc98 {

namespace {
constexpr uint64_t kIdleStepNs = 1'000'000;
}

void HeadlessHost::idle(Machine& m) {
  uint64_t before = m.clock().now_ns();
  m.advance_to_next_event(before + kIdleStepNs);
  if (m.clock().now_ns() == before) m.clock().advance_by(kIdleStepNs);
}

}  // namespace pc98
