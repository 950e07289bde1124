/*
 * Turns key presses and releases into a state bitmap in low memory, a shift byte and a queue of
 * key words. Shift keys change only the first two, other keys the bitmap and the queue, and typed
 * bytes the queue alone.
 */
#include "machine/keyboard.hpp"

namespace pc98 {

namespace {
uint8_t shift_bit_of(uint8_t code) {
  switch (code) {
    case key::kShift:
      return shift_bit::kShift;
    case key::kCaps:
      return shift_bit::kCaps;
    case key::kKana:
      return shift_bit::kKana;
    case key::kGrph:
      return shift_bit::kGrph;
    case key::kCtrl:
      return shift_bit::kCtrl;
  }
  return 0;
}
bool is_lock(uint8_t code) { return code == key::kCaps || code == key::kKana; }
}  // namespace

void Keyboard::set_bitmap(uint8_t code, bool down) {
  // Eight codes share a byte: 1Ch is bit 4 of byte 3.
  uint8_t& byte = low_[uint16_t(LowMemory::kKeyStateBitmap + (code >> 3))];
  uint8_t bit = uint8_t(1u << (code & 7));
  byte = down ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void Keyboard::push(uint16_t word) {
  if (buffer_.size() < kBufferWords) buffer_.push_back(word);  // a full buffer drops the key
}

void Keyboard::press(uint8_t code, uint8_t character) {
  // Codes from 80h up are ignored, which keeps the bitmap writes within 16 bytes.
  if (code >= 0x80) return;
  if (uint8_t bit = shift_bit_of(code)) {
    if (is_lock(code)) {
      shift_ ^= bit;
      // For a lock key the bitmap shows the lock, not the finger, so release() leaves it alone.
      set_bitmap(code, shift_ & bit);
    } else {
      shift_ |= bit;
      set_bitmap(code, true);
    }
    return;
  }
  set_bitmap(code, true);
  push(uint16_t((code << 8) | character));
}

void Keyboard::release(uint8_t code) {
  if (code >= 0x80) return;
  if (uint8_t bit = shift_bit_of(code)) {
    if (!is_lock(code)) {
      shift_ &= uint8_t(~bit);
      set_bitmap(code, false);
    }
    return;
  }
  set_bitmap(code, false);
}

void Keyboard::type_byte(uint8_t character) { push(uint16_t((kTypedKeyCode << 8) | character)); }

bool Keyboard::is_down(uint8_t code) const {
  return low_[uint16_t(LowMemory::kKeyStateBitmap + (code >> 3))] & (1u << (code & 7));
}

uint16_t Keyboard::take() {
  // The buffer must not be empty here; has_key() tells.
  uint16_t w = buffer_.front();
  buffer_.pop_front();
  return w;
}

}  // namespace pc98
