// The keyboard BIOS (INT 18h 00h/01h/02h) with its key buffer, shift state and the key-state
// bitmap at 0000:052Ah. The host presses and releases PC-98 keys and types Shift-JIS bytes.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/memory.hpp"

namespace pc98 {

namespace key {
constexpr uint8_t kEsc = 0x00, kQ = 0x10, kE = 0x12, kP = 0x19, kS = 0x1E, kK = 0x24, kL = 0x25, kC = 0x2B,
                  kReturn = 0x1C, kBackspace = 0x0E, kRollUp = 0x36, kRollDown = 0x37, kInsert = 0x38,
                  kDelete = 0x39, kLeft = 0x3B, kRight = 0x3C, kUp = 0x3A, kDown = 0x3D, kShift = 0x70,
                  kCaps = 0x71, kKana = 0x72, kGrph = 0x73, kCtrl = 0x74;
}  // namespace key

namespace shift_bit {
constexpr uint8_t kShift = 0x01, kCaps = 0x02, kKana = 0x04, kGrph = 0x08, kCtrl = 0x10;
}  // namespace shift_bit

class Keyboard {
 public:
  static constexpr size_t kBufferWords = 16;
  // The key code of a typed byte that no key stands behind (a kana or kanji byte): a code of
  // no key, so that no key command mistakes it for ESC (code 0).
  static constexpr uint8_t kTypedKeyCode = 0xFF;

  explicit Keyboard(LowMemory& low) : low_(low) {}

  // A key goes down: the bitmap bit is set and, unless it is a shift key, the key word
  // (key code high, character code low) enters the buffer. CAPS and KANA lock: each press
  // toggles them.
  void press(uint8_t code, uint8_t character);
  void release(uint8_t code);
  // A typed byte (Shift-JIS text arrives one byte at a time) with no key behind it.
  void type_byte(uint8_t character);

  bool is_down(uint8_t code) const;
  uint8_t shift_state() const { return shift_; }
  bool has_key() const { return !buffer_.empty(); }
  uint16_t peek() const { return buffer_.front(); }
  uint16_t take();
  size_t buffered() const { return buffer_.size(); }

 private:
  void set_bitmap(uint8_t code, bool down);
  void push(uint16_t word);

  LowMemory& low_;
  std::deque<uint16_t> buffer_;
  uint8_t shift_ = 0;
};

}  // namespace pc98
