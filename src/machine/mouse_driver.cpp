/*
 * Turns the host's pointer and button changes into calls of the program's event handler, made from
 * a hooked interrupt. The host side records a change and requests the IRQ; interrupt() then passes
 * the conditions to the handler and acknowledges the controllers. Movements collapse into one
 * pending bit, while button changes queue and leave one per interrupt, the next only after
 * program_waits(). reset() must come before the handler is installed, since it hooks the vector,
 * unmasks the line and clears any handler.
 */
#include "machine/mouse_driver.hpp"

#include <algorithm>

namespace pc98 {

namespace {
constexpr int kWidth = 640, kHeight = 400;
constexpr uint8_t kSlaveMaskBit = 0x20;  // IRQ 13 is input 5 of the slave
constexpr uint8_t kEoi = 0x20, kReadIsr = 0x0B;

// The driver's own arrow (hot spot 0, 0) until the program sets a shape.
constexpr std::array<uint16_t, MouseDriver::kMaskWords> kDefaultMasks = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF,
    0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F, 0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00,
    0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};
}  // namespace

MouseResetResult MouseDriver::reset() {
  installed_ = true;
  // One level hidden, so a single show() brings the counter to 0 and the pointer appears.
  hide_counter_ = -1;
  handler_mask_ = 0;
  handler_ = {};
  pending_ = 0;
  button_events_.clear();
  held_back_ = false;
  reported_buttons_ = buttons();
  masks_ = kDefaultMasks;
  hot_x_ = hot_y_ = 0;
  // A position the host has already given survives the reset; otherwise the pointer starts at 320,
  // 200.
  if (!host_known_) {
    x_ = kWidth / 2;
    y_ = kHeight / 2;
  }
  // Hooking again on a later reset would save the driver's own vector as the previous one.
  if (!hooked_) {
    saved_vector_ = vectors_.vector(kVector);
    vectors_.set_vector(kVector, cpu_.install([this](Registers&) { interrupt(); }));
    hooked_ = true;
  }
  Pic8259& slave = controllers_.slave();
  slave.write_mask(uint8_t(slave.read_mask() & ~kSlaveMaskBit));
  return {0xFFFF, 2};
}

void MouseDriver::show() {
  if (hide_counter_ < 0) ++hide_counter_;
}

// Hides nest: after two of them, two calls of show() are needed.
void MouseDriver::hide() { --hide_counter_; }

void MouseDriver::set_graphics_cursor(int16_t hot_x, int16_t hot_y, const uint16_t masks[kMaskWords]) {
  hot_x_ = hot_x;
  hot_y_ = hot_y;
  std::copy(masks, masks + kMaskWords, masks_.begin());
}

void MouseDriver::set_event_handler(uint16_t condition_mask, FarPtr handler) {
  handler_mask_ = condition_mask;
  handler_ = handler;
  pending_ = 0;
  button_events_.clear();
  reported_buttons_ = buttons();
}

bool MouseDriver::report_pending() const {
  return in_use() && ((pending_ & handler_mask_) != 0 || !button_events_.empty());
}

void MouseDriver::request_if_wanted() {
  // held_back_ stops only button changes; a movement is still requested while one waits.
  bool wanted = (pending_ & handler_mask_) != 0 || (!button_events_.empty() && !held_back_);
  if (in_use() && wanted) controllers_.request(kIrq);
}

void MouseDriver::program_waits() {
  held_back_ = false;
  request_if_wanted();
}

void MouseDriver::note(uint16_t conditions) {
  if (!conditions) return;
  pending_ |= conditions;
  request_if_wanted();
}

void MouseDriver::set_pointer(int x, int y) {
  x = std::clamp(x, 0, kWidth - 1);
  y = std::clamp(y, 0, kHeight - 1);
  host_known_ = true;
  bool moved = x != x_ || y != y_;
  x_ = x;
  y_ = y;
  note(moved ? mouse_event::kMoved : 0);
}

void MouseDriver::set_buttons(bool left, bool right) {
  uint16_t c = 0;
  if (left != left_) c |= left ? mouse_event::kLeftDown : mouse_event::kLeftUp;
  if (right != right_) c |= right ? mouse_event::kRightDown : mouse_event::kRightUp;
  // The new state is stored before buttons() is called below, so the event carries the buttons as
  // they are after the change.
  left_ = left;
  right_ = right;
  if ((c & handler_mask_) == 0) return;
  // When the queue is full, the change is merged into the newest event: the intermediate steps are
  // lost, but the last event still ends with the true button state.
  if (button_events_.size() >= kMaxQueuedEvents) {
    button_events_.back().conditions |= c;
    button_events_.back().buttons = buttons();
  } else {
    button_events_.push_back({c, buttons()});
  }
  request_if_wanted();
}

void MouseDriver::interrupt() {
  uint16_t conditions = uint16_t(pending_ & handler_mask_);
  pending_ = 0;
  if (!button_events_.empty() && !held_back_) {
    conditions = uint16_t(conditions | (button_events_.front().conditions & handler_mask_));
    // The handler gets the buttons from the event, not the live ones: a quick left press and
    // release is reported first with 1, then with 0. A call for movement alone repeats the last
    // reported value.
    reported_buttons_ = button_events_.front().buttons;
    button_events_.pop_front();
    held_back_ = true;
  }
  if (conditions && in_use()) {
    Registers regs;
    regs.ax = conditions;
    regs.bx = reported_buttons_;
    regs.cx = uint16_t(x_);
    regs.dx = uint16_t(y_);
    cpu_.call_as_interrupt(handler_, regs);
  }
  // End of interrupt: the slave, and the master once nothing else of the slave is in service.
  ports_.out8(InterruptControllers::kSlaveCommand, kEoi);
  // Makes the command port return the in-service register, which the next read tests for zero.
  ports_.out8(InterruptControllers::kSlaveCommand, kReadIsr);
  if (ports_.in8(InterruptControllers::kSlaveCommand) == 0)
    ports_.out8(InterruptControllers::kMasterCommand, kEoi);
  request_if_wanted();  // the next change, in a call of its own
}

}  // namespace pc98
