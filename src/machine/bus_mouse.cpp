/*
 * Turns the host's absolute pointer and button changes into the relative counts and levels a
 * program reads through the ports. The host calls only record a target and queue button changes; a
 * rising edge of the latch bit runs latch(), which fixes the counts that in8() then hands out a
 * nibble at a time. Handled port writes end in reschedule_timer(), and the schedule comes back
 * through Timing to on_time(). UINT64_MAX in next_tick_ns_ means that no tick is planned.
 */
#include "machine/bus_mouse.hpp"

#include <algorithm>

namespace pc98 {

namespace {
constexpr int kCountMin = -128, kCountMax = 127;
constexpr uint8_t kBitSetResetNumber = 0x0E, kBitSetResetValue = 0x01;
constexpr uint8_t kRateMask = 0x03;
constexpr uint8_t kPortCUpperHalf = 0xF0;
}  // namespace

struct BusMouse::Timing : TimedDevice {
  explicit Timing(BusMouse& m) : mouse(m) {}
  void advance_to(uint64_t now_ns) override { mouse.on_time(now_ns); }
  uint64_t next_event_ns() const override { return mouse.next_tick_ns_; }
  BusMouse& mouse;
};

BusMouse::BusMouse(const Clock& clock, DeviceSchedule& schedule, InterruptLine line)
    : clock_(clock), schedule_(schedule), line_(line), timing_(std::make_unique<Timing>(*this)) {
  schedule_.add(timing_.get());
}

// The schedule was given a raw pointer to timing_, so it has to let go before the member is
// destroyed.
BusMouse::~BusMouse() { schedule_.remove(timing_.get()); }

TimedDevice& BusMouse::timing() { return *timing_; }

void BusMouse::attach(PortBus& bus) {
  using namespace bus_mouse_port;
  for (uint16_t p : {kPortA, kPortB, kPortC, kControl, kRate}) bus.attach(p, this);
}

bool BusMouse::in_use() const { return programmed_ && !(port_c_ & bus_mouse_bit::kInterruptOff); }

bool BusMouse::report_pending() const {
  if (!in_use()) return false;
  if (!queued_.empty()) return true;
  return host_known_ && (!calibrated_ || sent_x_ != target_x_ || sent_y_ != target_y_);
}

void BusMouse::set_pointer(int x, int y) {
  target_x_ = std::clamp(x, 0, kScreenWidth - 1);
  target_y_ = std::clamp(y, 0, kScreenHeight - 1);
  host_known_ = true;
}

void BusMouse::set_buttons(bool left, bool right) {
  live_ = {left, right};
  // The newest queued state is the one to compare with: after a queued press, a release equals
  // reported_ but is still a change.
  const Buttons& last = queued_.empty() ? reported_ : queued_.back();
  if (live_ == last) return;
  if (queued_.size() >= kMaxQueuedChanges)
    queued_.back() = live_;
  else
    queued_.push_back(live_);
}

void BusMouse::latch() {
  int dx = 0, dy = 0;
  if (host_known_ && !calibrated_) {
    // Toward the corner until a whole screen's worth has gone each way.
    if (corner_x_ > -kScreenWidth) dx = kCountMin;
    if (corner_y_ > -kScreenHeight) dy = kCountMin;
    corner_x_ += dx;
    corner_y_ += dy;
    if (corner_x_ <= -kScreenWidth && corner_y_ <= -kScreenHeight) {
      calibrated_ = true;
      sent_x_ = sent_y_ = 0;
    }
  } else if (calibrated_) {
    // A long move is spread over several latches: from 0 to 300 the counts are 127, 127 and 46.
    dx = std::clamp(target_x_ - sent_x_, kCountMin, kCountMax);
    dy = std::clamp(target_y_ - sent_y_, kCountMin, kCountMax);
    sent_x_ = std::clamp(sent_x_ + dx, 0, kScreenWidth - 1);
    sent_y_ = std::clamp(sent_y_ + dy, 0, kScreenHeight - 1);
  }
  latched_x_ = int8_t(dx);
  latched_y_ = int8_t(dy);
  if (!queued_.empty() && may_advance_) {
    reported_ = queued_.front();
    queued_.pop_front();
    may_advance_ = false;
  }
  // The last queued state equals live_, so port A passes from the held state to the level without
  // a jump once the queue is empty.
  holding_ = !queued_.empty();
}

uint8_t BusMouse::in8(uint16_t port) {
  using namespace bus_mouse_bit;
  switch (port) {
    case bus_mouse_port::kPortA: {
      uint8_t count = uint8_t((port_c_ & kSelectY) ? latched_y_ : latched_x_);
      uint8_t nibble = (port_c_ & kHighNibble) ? uint8_t(count >> 4) : uint8_t(count & 0x0F);
      const Buttons& b = holding_ ? reported_ : live_;
      return uint8_t(nibble | kUnused | (b.left ? 0 : kLeftUp) | (b.right ? 0 : kRightUp));
    }
    case bus_mouse_port::kPortC:
      return uint8_t(port_c_ & kPortCUpperHalf);
  }
  return 0xFF;
}

void BusMouse::out8(uint16_t port, uint8_t value) {
  uint8_t old_c = port_c_;
  switch (port) {
    case bus_mouse_port::kPortC:
      port_c_ = value;
      break;
    case bus_mouse_port::kControl:
      if (value & bus_mouse_bit::kModeWord) {
        // A mode word clears the outputs; the program starts its pointer afresh.
        programmed_ = true;
        timer_origin_ns_ = clock_.now_ns();
        next_tick_ns_ = UINT64_MAX;
        port_c_ = 0;
        old_c = 0;
        calibrated_ = false;
        corner_x_ = corner_y_ = 0;
        queued_.clear();
        // Dropping the queue must not lose a button state the program has yet to be told of.
        if (!(live_ == reported_)) queued_.push_back(live_);
        holding_ = false;
      } else {
        // Bits 3-1 are the bit number: 0Fh sets bit 7, the latch, and 0Eh clears it.
        uint8_t bit = uint8_t(1u << ((value & kBitSetResetNumber) >> 1));
        port_c_ = (value & kBitSetResetValue) ? uint8_t(port_c_ | bit) : uint8_t(port_c_ & ~bit);
      }
      break;
    case bus_mouse_port::kRate:
      rate_code_ = value & kRateMask;
      timer_origin_ns_ = clock_.now_ns();  // restart at the new rate
      next_tick_ns_ = UINT64_MAX;
      break;
    default:
      return;
  }
  // Comparing old and new port C catches an edge made through either port; a latch bit left high
  // does not latch again.
  if (!(old_c & bus_mouse_bit::kLatch) && (port_c_ & bus_mouse_bit::kLatch)) latch();
  reschedule_timer();
}

void BusMouse::reschedule_timer() {
  // The timer keeps its phase; the interrupt-off bit only stops its requests.
  if (!in_use()) {
    next_tick_ns_ = UINT64_MAX;
  } else if (next_tick_ns_ == UINT64_MAX) {
    uint64_t period = 1'000'000'000ull / rate_hz();
    uint64_t now = clock_.now_ns();
    // This is the first multiple of the period after now: at 120 Hz, 20,000,000 ns past the
    // origin, two periods have gone and the tick falls at 24,999,999.
    next_tick_ns_ = timer_origin_ns_ + ((now - timer_origin_ns_) / period + 1) * period;
  }
  schedule_.reschedule();
}

void BusMouse::on_time(uint64_t now_ns) {
  if (next_tick_ns_ > now_ns) return;
  uint64_t period = 1'000'000'000ull / rate_hz();
  // However long the wait, the line rose at least once; the controller keeps one request.
  next_tick_ns_ += ((now_ns - next_tick_ns_) / period + 1) * period;
  ++interrupts_raised_;
  line_.raise();
}

}  // namespace pc98
