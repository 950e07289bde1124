// A Microsoft-type mouse driver (INT 33h), resident when PC98_MOUSEDRV is not 0.
//
//   00h  reset: AX = FFFFh (installed), BX = 2 buttons; pointer hidden, range 0..639 x
//        0..399, default arrow, no event handler. Hooks IRQ 13 (vector 15h) for its events.
//   01h  show the pointer (the hide counter goes up, at most to 0 = shown)
//   02h  hide the pointer (the counter goes down)
//   09h  graphics pointer: BX, CX hot spot; ES:DX 16 words of screen mask, 16 of cursor mask
//   0Ch  event handler: CX condition mask, ES:DX the handler; it is called with AX = the
//        conditions (bit 0 moved, 1 left down, 2 left up, 3 right down, 4 right up),
//        BX = buttons (bit 0 left, bit 1 right), CX = x, DX = y
//
// The driver takes its position from the host's absolute pointer, so the program's pointer
// is the host's. It draws its pointer over the screen without touching the planes (the
// composed frame shows it): (index AND screen mask) XOR (cursor mask ? 7 : 0).
//
// Each change of the buttons is an event of its own: a press and a release that come before
// the handler has been called are handed over one call each, in order, each with the
// buttons as they were after it, and the next only once the program has waited since the
// last (so a program that polls the state its handler writes sees every change).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/cpu.hpp"
#include "machine/int33.hpp"
#include "machine/memory.hpp"
#include "machine/pic.hpp"
#include "machine/ports.hpp"
#include "machine/types.hpp"

namespace pc98 {

class MouseDriver {
 public:
  static constexpr int kIrq = 13;
  static constexpr uint8_t kVector = 0x15;
  static constexpr int kMaskWords = kMouseMaskWords;
  static constexpr uint8_t kPointerColour = 7;

  // The driver hooks its vector in `vectors` with code on `cpu`, which also calls the
  // program's handler; it unmasks and acknowledges its line in `controllers` through `ports`.
  MouseDriver(Cpu& cpu, LowMemory& vectors, InterruptControllers& controllers, PortBus& ports)
      : cpu_(cpu), vectors_(vectors), controllers_(controllers), ports_(ports) {}
  MouseDriver(const MouseDriver&) = delete;
  MouseDriver& operator=(const MouseDriver&) = delete;

  // --- INT 33h ---
  MouseResetResult reset();
  void show();
  void hide();
  void set_graphics_cursor(int16_t hot_x, int16_t hot_y, const uint16_t masks[kMaskWords]);
  void set_event_handler(uint16_t condition_mask, FarPtr handler);

  // --- the host side ---
  void set_pointer(int x, int y);
  void set_buttons(bool left, bool right);
  // The program has reset the driver and installed a handler.
  bool in_use() const { return installed_ && handler_mask_ != 0; }
  // An event the handler wants has not reached it yet.
  bool report_pending() const;
  // The program waits for input: the next queued change of the buttons may go.
  void program_waits();

  // --- what the frame draws ---
  bool pointer_shown() const { return installed_ && hide_counter_ == 0; }
  int x() const { return x_; }
  int y() const { return y_; }
  int hot_x() const { return hot_x_; }
  int hot_y() const { return hot_y_; }
  uint16_t screen_mask(int row) const { return masks_[std::size_t(row)]; }
  uint16_t cursor_mask(int row) const { return masks_[std::size_t(16 + row)]; }
  uint8_t buttons() const { return uint8_t((left_ ? 1 : 0) | (right_ ? 2 : 0)); }

 private:
  struct ButtonEvent {
    uint16_t conditions;
    uint8_t buttons;
  };
  static constexpr size_t kMaxQueuedEvents = 32;

  void interrupt();
  void note(uint16_t conditions);
  void request_if_wanted();

  Cpu& cpu_;
  LowMemory& vectors_;
  InterruptControllers& controllers_;
  PortBus& ports_;
  bool installed_ = false;
  bool hooked_ = false;
  FarPtr saved_vector_{};
  int hide_counter_ = -1;
  int x_ = 320, y_ = 200;
  bool host_known_ = false;
  bool left_ = false, right_ = false;
  int16_t hot_x_ = 0, hot_y_ = 0;
  std::array<uint16_t, kMaskWords> masks_{};
  uint16_t handler_mask_ = 0;
  FarPtr handler_{};
  uint16_t pending_ = 0;  // movement not yet reported
  std::deque<ButtonEvent> button_events_;
  bool held_back_ = false;        // a change went since the program last waited
  uint8_t reported_buttons_ = 0;  // as the handler was last told
};

}  // namespace pc98
