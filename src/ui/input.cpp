/*
 * Tracks the mouse, draws its pointer and supplies the waits on which the dialogs' input rests.
 * Position and buttons reach mouse_state either from the INT 33h driver's events or from an
 * interrupt handler that reads the bus mouse directly; init_mouse picks the source and
 * shutdown_mouse undoes it. In the second case show_cursor and hide_cursor paint the pointer
 * themselves, saving and restoring the screen beneath. The waits poll mouse_state and pass through
 * idle_for_input, which also notices the STOP key and the host's request to end.
 */
#include "ui/input.hpp"

#include <algorithm>

#include "core/interrupt_controllers.hpp"
#include "machine/bios.hpp"
#include "machine/bytes.hpp"
#include "machine/int33.hpp"
#include "machine/io.hpp"
#include "ui/graphics.hpp"

const CursorShape kArrowCursor = {
    {0x3FFF, 0x0FFF, 0x03FF, 0x01FF, 0x007F, 0x001F, 0x000F, 0x0007, 0x000F, 0x001F, 0x007F,
     0x007F, 0x003F, 0x0C1F, 0x3E1F, 0xFF3F, 0x0000, 0x4000, 0x7000, 0x7C00, 0x7E00, 0x7F80,
     0x7FE0, 0x7FF0, 0x7FE0, 0x7F80, 0x7E00, 0x7B00, 0x7180, 0x41C0, 0x00C0, 0x0000},
    1,
    1};

namespace {

// The bus-mouse interface (port C is its control) and its line on the slave interrupt controller.
constexpr uint16_t kMousePortA = 0x7FD9, kMousePortC = 0x7FDD, kMouseControl = 0x7FDF, kMouseRate = 0xBFDB;
constexpr uint8_t kMouseModeWord = 0x93;  // port A in, port C upper out, port B in, C lower in
constexpr uint8_t kMouseInterruptOff = 0x10, kMouseLatch = 0x80;
constexpr uint8_t kLatchXHigh = 0xB0, kLatchXLow = 0x90, kLatchYHigh = 0xF0, kLatchYLow = 0xD0;
constexpr uint8_t kLeftUpBit = 0x80, kRightUpBit = 0x20;
constexpr uint8_t kNoInterface = 0xFF;
constexpr uint8_t kMouseVector = 0x15;
constexpr uint8_t kIrq13Bit = 0x20;  // on the slave's mask
constexpr uint8_t kEoiIrq13 = 0x25;
constexpr uint16_t kAllEvents = 0xFFFF;
constexpr int kPointerRows = 16, kWindowBytes = 3;

// A vector is four bytes at address 4 * n, offset first and segment second: vector 15h lies at
// 54h.
pc98::FarPtr read_vector(uint8_t n) {
  const uint8_t* v = pc98::low_memory() + 4 * n;
  return {pc98::get_le16(v), pc98::get_le16(v + 2)};
}

void write_vector(uint8_t n, pc98::FarPtr p) {
  uint8_t* v = pc98::low_memory() + 4 * n;
  pc98::put_le16(v, p.offset);
  pc98::put_le16(v + 2, p.segment);
}

// Restores the interrupt flag saved on entry (the pointer code runs with it clear).
void restore_interrupts(bool was_enabled) {
  if (was_enabled)
    pc98::sti();
  else
    pc98::cli();
}

// Rows follow each other in memory without a gap, so column 80 of one row would be column 0 of the
// next; the pointer is therefore clipped byte by byte.
bool pointer_byte_on_screen(int row, int column) {
  return row >= 0 && row < kScreenHeight && column >= 0 && column < kBytesPerRow;
}

// The screen row of the pointer's row r where show_cursor would draw it now, and where the
// drawn pointer lies (its top row follows from draw_offset and draw_column).
int pointer_row(int r) { return mouse_state.y - mouse_state.hot_y + r; }
// Uses the stored offset because the mouse may have moved since the pointer was drawn. The signed
// cast recovers rows above the screen: a top row of -1 in column 0 was stored as FFB0h, which
// reads back as -80 and divides to -1.
int pointer_row_saved(int r) {
  return int16_t(uint16_t(mouse_state.draw_offset - mouse_state.draw_column)) / kBytesPerRow + r;
}

// When the buttons last changed, for the repeat delay of a held button.
uint64_t g_buttons_changed_ns = 0;

// The time is renewed only by a change, so while a button is held it remains the moment of the
// press.
void set_buttons(uint8_t buttons) {
  if (buttons != mouse_state.buttons) g_buttons_changed_ns = pc98::machine_time_ns();
  mouse_state.buttons = buttons;
}

void driver_event_handler(pc98::Registers& regs) {
  set_buttons(uint8_t(regs.bx));
  mouse_state.x = int16_t(regs.cx);
  mouse_state.y = int16_t(regs.dx);
}

// The count arrives as two nibbles. Multiplying by 16 in eight bits discards the upper half of the
// first read: high nibble Fh and low nibble Eh make FEh, a movement of -2. The whole second byte
// goes back through `last`, since its upper bits carry the buttons.
int8_t read_count(uint8_t high_select, uint8_t low_select, uint8_t* last) {
  pc98::out8(kMousePortC, high_select);
  uint8_t high = uint8_t(pc98::in8(kMousePortA) * 16);
  pc98::out8(kMousePortC, low_select);
  *last = pc98::in8(kMousePortA);
  return int8_t(high | (*last & 0x0F));
}

void own_interrupt_handler() {
  uint8_t last;
  int8_t dx = read_count(kLatchXHigh, kLatchXLow, &last);
  int8_t dy = read_count(kLatchYHigh, kLatchYLow, &last);
  // The button bits are low while pressed, so a clear bit adds the button.
  set_buttons(uint8_t(((last & kLeftUpBit) ? 0 : kLeftButton) + ((last & kRightUpBit) ? 0 : kRightButton)));
  pc98::out8(kMousePortC, 0x00);
  if (dx != 0 || dy != 0) {
    // Clamped after adding: from x 638 a movement of 5 gives 643, which becomes 639 with the
    // initial limits.
    mouse_state.x = std::clamp<int16_t>(int16_t(mouse_state.x + dx), mouse_state.x_min, mouse_state.x_max);
    mouse_state.y = std::clamp<int16_t>(int16_t(mouse_state.y + dy), mouse_state.y_min, mouse_state.y_max);
    // A hidden pointer stays hidden, because the interrupted code may be drawing; the next
    // show_cursor picks up the new position. A visible one must be hidden first, to put back the
    // old background before a new one is saved.
    if (mouse_state.shown) {
      hide_cursor();
      show_cursor();
    }
  }
  pic::end_slave_interrupt(kEoiIrq13, false);
}

}  // namespace

namespace {
MouseState initial_mouse_state() {
  MouseState s{};
  s.x = 320;
  s.y = 200;
  s.hot_x = kArrowCursor.hot_x;
  s.hot_y = kArrowCursor.hot_y;
  s.x_min = 0;
  s.x_max = kScreenWidth - 1;
  s.y_min = 0;
  s.y_max = kScreenHeight - 1;
  s.shape = kArrowCursor;
  return s;
}
}  // namespace

MouseState mouse_state = initial_mouse_state();

// Overwrites `hooked` and `saved_vector` too, so a hooked vector must be restored by
// shutdown_mouse before this.
void reset_mouse_state() {
  mouse_state = initial_mouse_state();
  g_buttons_changed_ns = 0;
  set_window_close_handler(nullptr);
  set_host_end_handler(nullptr);
}

// Returns 0 on success and -1 when the driver's reset reports no mouse or the interface's control
// port reads FFh.
int init_mouse(uint8_t use_driver) {
  mouse_state.shown = 0;
  mouse_state.buttons = 0;
  mouse_state.x = 320;
  mouse_state.y = 200;
  if (use_driver) {
    if (pc98::int33_reset().ax == 0) return -1;
    mouse_state.mode = kMouseDriverMode;
    pc98::int33_set_graphics_cursor(mouse_state.hot_x, mouse_state.hot_y, mouse_state.shape.masks);
    pc98::int33_set_event_handler(kAllEvents, pc98::code_address(driver_event_handler));
    return 0;
  }
  mouse_state.mode = kMouseOwnMode;
  pc98::out8(kMouseControl, kMouseModeWord);
  pc98::out8(kMousePortC, kMouseInterruptOff);
  if (pc98::in8(kMousePortC) == kNoInterface) return -1;
  // Hooking twice would save our own handler as the previous one, and shutdown_mouse could then
  // never restore the original. Interrupts are off so that none finds the vector half written.
  if (!mouse_state.hooked) {
    pc98::cli();
    mouse_state.saved_vector = read_vector(kMouseVector);
    write_vector(kMouseVector, pc98::code_address(own_interrupt_handler));
    mouse_state.hooked = 1;
  }
  pc98::out8(kMouseRate, 0x00);
  pc98::out8(kMousePortC, kMouseLatch);
  pc98::out8(kMousePortC, 0x00);
  pc98::out8(pic::kSlaveMask, uint8_t(pc98::in8(pic::kSlaveMask) & ~kIrq13Bit));
  pc98::out8(pic::kSlaveCommand, pic::kEoi);
  pc98::out8(pic::kMasterCommand, pic::kEoi);
  // Interrupts are on from here, whatever their state on entry.
  pc98::sti();
  return 0;
}

void shutdown_mouse() {
  if (mouse_state.mode == kMouseDriverMode) {
    pc98::int33_hide_cursor();
    pc98::int33_reset();
    return;
  }
  bool was_enabled = pc98::interrupts_enabled();
  // The interface is silenced before the vector goes back, so that it raises no new interrupt for
  // the old handler.
  pc98::out8(kMousePortC, kMouseInterruptOff);
  if (mouse_state.hooked) {
    pc98::cli();
    write_vector(kMouseVector, mouse_state.saved_vector);
    mouse_state.hooked = 0;
  }
  pc98::out8(pic::kSlaveMask, uint8_t(pc98::in8(pic::kSlaveMask) | kIrq13Bit));
  restore_interrupts(was_enabled);
}

// `shown` is a flag and not a depth count: after two hides a single show brings the pointer back,
// so an inner pair ends an outer hide early. Interrupts stay off because the mouse handler uses
// the same save area and charger.
void show_cursor() {
  bool was_enabled = pc98::interrupts_enabled();
  pc98::cli();
  if (mouse_state.shown != 0) return restore_interrupts(was_enabled);
  mouse_state.shown = 1;
  if (mouse_state.mode == kMouseDriverMode) {
    pc98::int33_show_cursor();
    return restore_interrupts(was_enabled);
  }
  pc98::out8(kChargerModePort, kChargerOff);
  // With x 100 and hot_x 1, cx is 99: byte column 12, shift 3. The column, shift and offset are
  // stored because hide_cursor needs the place as drawn.
  int16_t cx = int16_t(mouse_state.x - mouse_state.hot_x);
  mouse_state.draw_column = int16_t(cx >> 3);
  mouse_state.draw_shift = uint8_t(cx & 7);
  mouse_state.draw_offset =
      uint16_t((mouse_state.y - mouse_state.hot_y) * kBytesPerRow + mouse_state.draw_column);
  uint8_t* save = mouse_state.save_area;
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < kPointerRows; ++r) {
      for (int b = 0; b < kWindowBytes; ++b, ++save) {
        // Skipped bytes still advance `save`, so each screen byte keeps a fixed slot and
        // hide_cursor, walking in the same order, finds it again.
        if (!pointer_byte_on_screen(pointer_row(r), mouse_state.draw_column + b)) continue;
        if (const uint8_t* p = plane_byte(k, uint16_t(mouse_state.draw_offset + kBytesPerRow * r + b)))
          *save = *p;
      }
    }
  }
  pc98::out8(kChargerModePort, kChargerReadModifyWrite);
  for (int r = 0; r < kPointerRows; ++r) {
    if (pointer_row(r) < 0 || pointer_row(r) >= kScreenHeight) continue;
    uint16_t offset = uint16_t(mouse_state.draw_offset + kBytesPerRow * r);
    // The 16-pixel rows in a 24-pixel window of three bytes, shifted right by draw_shift.
    uint32_t s = (uint32_t(uint16_t(~mouse_state.shape.screen_mask(r))) << 8) >> mouse_state.draw_shift;
    // A row of 8000h with shift 3 becomes 800000h and then 100000h, so its pixel is bit 4 of the
    // first byte.
    uint32_t c = (uint32_t(mouse_state.shape.cursor_mask(r)) << 8) >> mouse_state.draw_shift;
    for (int b = 0; b < kWindowBytes; ++b) {
      int column = mouse_state.draw_column + b;
      if (column < 0 || column >= kBytesPerRow) continue;
      int shift = 8 * (kWindowBytes - 1 - b);
      uint8_t c_byte = uint8_t(c >> shift);
      // Planes 0 to 2 take the cursor bits and plane 3 takes zero, so covered pixels become colour
      // 7 or 0. The write below changes only the pixels set in `s`; a cursor bit outside them has
      // no effect.
      for (int k = 0; k < 3; ++k) pc98::out8(kChargerTilePort, c_byte);
      pc98::out8(kChargerTilePort, 0x00);
      plane_write8(uint16_t(offset + b), uint8_t(s >> shift));
    }
  }
  pc98::out8(kChargerModePort, kChargerOff);
  restore_interrupts(was_enabled);
}

void hide_cursor() {
  bool was_enabled = pc98::interrupts_enabled();
  pc98::cli();
  if (mouse_state.shown != 1) return restore_interrupts(was_enabled);
  mouse_state.shown = 0;
  if (mouse_state.mode == kMouseDriverMode) {
    pc98::int33_hide_cursor();
    return restore_interrupts(was_enabled);
  }
  // With the charger off the saved bytes reach each plane as they are, instead of being replaced
  // by its tile.
  pc98::out8(kChargerModePort, kChargerOff);
  const uint8_t* save = mouse_state.save_area;
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < kPointerRows; ++r) {
      for (int b = 0; b < kWindowBytes; ++b, ++save) {
        if (!pointer_byte_on_screen(pointer_row_saved(r), mouse_state.draw_column + b)) continue;
        if (uint8_t* p = plane_byte(k, uint16_t(mouse_state.draw_offset + kBytesPerRow * r + b))) *p = *save;
      }
    }
  }
  restore_interrupts(was_enabled);
}

// Senses first because the BIOS read waits for a key when none is ready.
uint16_t read_key() {
  if (!pc98::int18_sense_key().available) return kNoKey;
  return pc98::int18_read_key();
}

uint16_t read_shift_state() { return pc98::int18_shift_state(); }

void flush_keyboard() {
  while (read_key() != kNoKey) {
  }
}

namespace {
constexpr uint64_t kHeldButtonRepeatNs = 17'700'000;  // one display frame
WindowCloseHandler g_close_handler = nullptr;
HostEndHandler g_end_handler = nullptr;
bool g_stop_was_down = false;

// The key-state bitmap of the keyboard BIOS: key k is bit (k AND 7) of byte k >> 3.
constexpr uint16_t kKeyBitmap = 0x052A;
bool stop_key_down() {
  return (pc98::low_memory()[kKeyBitmap + (kStopKeyCode >> 3)] >> (kStopKeyCode & 7)) & 1;
}
}  // namespace

void set_window_close_handler(WindowCloseHandler handler) {
  g_close_handler = handler;
  // A STOP key already held when the handler is installed therefore counts as a new press at the
  // next idle.
  g_stop_was_down = false;
}

void idle_for_input() {
  pc98::idle();
  // A close is the moment the key goes down; the host keeps it down through one input wait.
  bool down = stop_key_down();
  bool pressed = down && !g_stop_was_down;
  // Recorded before the handler runs, so a wait inside the handler does not take the same press
  // for another.
  g_stop_was_down = down;
  if (pressed && g_close_handler) g_close_handler();
  if (g_end_handler && pc98::end_requested()) {
    HostEndHandler end = g_end_handler;
    g_end_handler = nullptr;  // once: a wait inside the shut-down leaves it to the host
    end();
  }
}

void set_host_end_handler(HostEndHandler handler) { g_end_handler = handler; }

void wait_release() {
  while (mouse_state.buttons != 0) idle_for_input();
}

void let_held_buttons_settle() {
  if (mouse_state.buttons == 0) return;
  // A held button repeats at most once a frame, and a release the mouse has yet to report
  // (it reports 120 times a second) is seen before the button counts as still held.
  uint8_t held = mouse_state.buttons;
  uint64_t until = pc98::machine_time_ns() + kHeldButtonRepeatNs;
  // Idles at least once. Any change of buttons ends the wait, including a second button joining
  // the first.
  do idle_for_input();
  while (mouse_state.buttons == held && pc98::machine_time_ns() < until);
}

// The delay runs from the last button change and not from this call, so time already spent on
// drawing counts towards it. It returns at once with no button down, and with `or_moved` also as
// soon as the pointer moves.
void wait_for_repeat_delay(bool or_moved) {
  uint8_t held = mouse_state.buttons;
  int16_t x = mouse_state.x, y = mouse_state.y;
  while (held != 0 && mouse_state.buttons == held &&
         pc98::machine_time_ns() - g_buttons_changed_ns < kRepeatDelayNs) {
    if (or_moved && (mouse_state.x != x || mouse_state.y != y)) return;
    idle_for_input();
  }
}

// Blocks until a button is down or a key arrives. A button still held returns again on the next
// call, after about a frame, which makes held controls repeat.
InputEvent wait_input() {
  InputEvent e;
  let_held_buttons_settle();
  for (;;) {
    e.x = mouse_state.x;
    e.y = mouse_state.y;
    e.buttons = mouse_state.buttons;
    e.key = read_key();
    if (e.buttons != 0 || e.key != kNoKey) break;
    idle_for_input();
  }
  // ESC is delivered as a right click with no key, replacing whatever buttons were read, so
  // callers need handle only one of the two.
  if (e.key == kEscKeyWord) {
    e.buttons = kRightButton;
    e.key = kNoKey;
  }
  return e;
}
