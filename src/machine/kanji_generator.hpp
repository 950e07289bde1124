// The kanji character generator, read a row at a time by the program.
//
//   68h  write  mode flip-flop of the text display: 0Ah code access, 0Bh dot access
//   A1h  write  second JIS byte of the character
//   A3h  write  first JIS byte - 20h
//   A5h  write  bits 0-3 the row, bit 5 = left half (else right half)
//   A9h  read   the 8 pixels of the selected row and half, bit 7 leftmost
//
// Codes 29xxh and 2Axxh are the half-width characters: 29xxh the JIS X 0201 code xx,
// 2Axxh the code xx + 80h (2A31h is ｱ, B1h). Their left half is the 8 x 16 glyph and the
// right half reads 0.
#pragma once

#include <cstdint>

#include "machine/kanji_font.hpp"
#include "machine/ports.hpp"

namespace pc98 {

namespace kanji_port {
constexpr uint16_t kMode = 0x68, kSecondByte = 0xA1, kFirstByte = 0xA3, kRow = 0xA5, kPattern = 0xA9;
}  // namespace kanji_port

namespace kanji_mode {
constexpr uint8_t kCodeAccess = 0x0A, kDotAccess = 0x0B;
}  // namespace kanji_mode

class KanjiGenerator : public PortDevice {
 public:
  static constexpr uint8_t kLeftHalf = 0x20;
  static constexpr uint8_t kRowMask = 0x0F;
  static constexpr uint8_t kHalfWidthRow = 0x29, kHalfWidthKanaRow = 0x2A;

  explicit KanjiGenerator(const KanjiFont& font) : font_(font) {}
  void attach(PortBus& bus);
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  const KanjiFont& font() const { return font_; }
  bool dot_access() const { return dot_access_; }
  // The JIS code selected by A1h and A3h.
  uint16_t code() const { return uint16_t(((first_minus_20h_ + 0x20) & 0xFF) << 8 | second_); }
  // One row of a code as the generator shows it (left half high byte), for the text layer.
  static uint16_t glyph_row(const KanjiFont& font, uint16_t jis, int row);

 private:
  const KanjiFont& font_;
  bool dot_access_ = false;
  uint8_t second_ = 0, first_minus_20h_ = 0, row_select_ = 0;
};

}  // namespace pc98
