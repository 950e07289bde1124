// The PC-9801 bus-mouse interface: an 8255 with the movement counters and buttons, and a
// timer that raises IRQ 13 (vector 15h) at a chosen rate.
//
//   7FD9h  read   port A: bits 0-3 the selected nibble of the latched count,
//                 bit 7 left button, bit 5 right button (0 = pressed); bits 6 and 4 read 1
//   7FDBh  read   port B: nothing behind it here (FFh)
//   7FDDh  r/w    port C: bit 7 latch (a rising edge latches the counts and clears the
//                 counters), bit 6 Y (else X), bit 5 high nibble (else low), bit 4 interrupt
//                 off; reads back the upper half written, the lower half 0
//   7FDFh  write  bit 7 set: mode word (93h: A in, C upper out, B in, C lower in);
//                 else set/reset of port C bit (bits 3-1) to bit 0
//   BFDBh  write  bits 0-1: interrupt rate 120, 60, 30, 15 Hz
//
// The host's pointer is absolute; the device turns it into counts so that the program's
// pointer, which adds the counts and clamps to the screen, lands exactly on it. Not knowing
// where the program's pointer starts, the device first pushes it into the top-left corner
// (where the clamp makes its position certain) and from there follows the host.
//
// Port A shows the buttons' level, but a press and a release that both come between two
// reports (a quick tap, synthetic input) would never be seen: each change of the buttons
// is queued, and a latch reports the next one once the program has waited for input since
// the last (a host may catch up on two reports in one go), so the program sees them all, in
// order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "machine/clock.hpp"
#include "machine/ports.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

namespace bus_mouse_port {
constexpr uint16_t kPortA = 0x7FD9, kPortB = 0x7FDB, kPortC = 0x7FDD, kControl = 0x7FDF, kRate = 0xBFDB;
}  // namespace bus_mouse_port

namespace bus_mouse_bit {
// port C
constexpr uint8_t kLatch = 0x80, kSelectY = 0x40, kHighNibble = 0x20, kInterruptOff = 0x10;
// port A
constexpr uint8_t kLeftUp = 0x80, kRightUp = 0x20, kUnused = 0x50;
// control
constexpr uint8_t kModeWord = 0x80;
}  // namespace bus_mouse_bit

class BusMouse : public PortDevice {
 public:
  static constexpr int kIrq = 13;
  static constexpr uint32_t kRatesHz[4] = {120, 60, 30, 15};
  static constexpr int kScreenWidth = 640, kScreenHeight = 400;

  // Its timer goes by `clock` and keeps its place in `schedule`; it raises `line`.
  BusMouse(const Clock& clock, DeviceSchedule& schedule, InterruptLine line);
  ~BusMouse();
  BusMouse(const BusMouse&) = delete;
  BusMouse& operator=(const BusMouse&) = delete;

  void attach(PortBus& bus);
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  TimedDevice& timing();

  // --- the host side ---
  void set_pointer(int x, int y);
  void set_buttons(bool left, bool right);
  // The program runs the interface: mode word written and its interrupt on.
  bool in_use() const;
  // The program has not yet latched the host's latest position or buttons.
  bool report_pending() const;
  // The program waits for input: the next queued change of the buttons may be reported.
  void program_waits() { may_advance_ = true; }
  // Where the program's pointer is, as far as the counts it latched put it (-1: not known yet).
  int reported_x() const { return calibrated_ ? sent_x_ : -1; }
  int reported_y() const { return calibrated_ ? sent_y_ : -1; }

  uint32_t rate_hz() const { return kRatesHz[rate_code_ & 3]; }
  uint64_t interrupts_raised() const { return interrupts_raised_; }

 private:
  struct Timing;
  struct Buttons {
    bool left = false, right = false;
    bool operator==(const Buttons&) const = default;
  };
  // More changes than this between two latches (the program not reading its mouse) merge
  // into the last one.
  static constexpr size_t kMaxQueuedChanges = 32;

  void latch();
  void reschedule_timer();
  void on_time(uint64_t now_ns);

  const Clock& clock_;
  DeviceSchedule& schedule_;
  InterruptLine line_;
  std::unique_ptr<Timing> timing_;
  bool programmed_ = false;
  uint8_t port_c_ = bus_mouse_bit::kInterruptOff;
  uint8_t rate_code_ = 0;
  uint64_t timer_origin_ns_ = 0;
  uint64_t next_tick_ns_ = UINT64_MAX;
  uint64_t interrupts_raised_ = 0;

  bool host_known_ = false;
  int target_x_ = 0, target_y_ = 0;
  Buttons live_;
  // What the last latch reported, and the changes since that it has yet to report, oldest
  // first. While changes remain, port A shows the reported state rather than the level.
  Buttons reported_;
  std::deque<Buttons> queued_;
  bool holding_ = false;
  bool may_advance_ = true;
  // Counts pushed toward the corner so far; then the position the program has.
  bool calibrated_ = false;
  int corner_x_ = 0, corner_y_ = 0;
  int sent_x_ = 0, sent_y_ = 0;
  int8_t latched_x_ = 0, latched_y_ = 0;
};

}  // namespace pc98
