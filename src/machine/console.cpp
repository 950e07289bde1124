/*
 * Separates a byte stream into escape sequences and text, and sends the text both to the screen's
 * cells and, as UTF-8, to the host terminal. write() is a state machine whose state outlives the
 * call, so a sequence or a double-byte character may arrive in pieces. The two text paths keep
 * their own lead bytes, because the terminal path stops while the function-key row is hidden. The
 * cursor column may rest one past the last cell until the next character wraps it.
 */
#include "machine/console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/sjis.hpp"

namespace pc98 {

namespace {
constexpr uint8_t kEsc = 0x1B;

// Numeric parameters of a CSI sequence ("11;20" -> 11, 20); missing ones are 0. Printed
// names can carry digits of any length: a number stops growing past the screen's size.
void csi_numbers(const std::string& params, int* a, int* b) {
  // The cap is applied after each digit, so no step exceeds 99,999 and the int cannot overflow.
  constexpr int kLargest = 9999;
  *a = *b = 0;
  int* target = a;
  for (char c : params) {
    if (c == ';') {
      target = b;
    } else if (c >= '0' && c <= '9') {
      *target = std::min(*target * 10 + (c - '0'), kLargest);
    }
  }
}
}  // namespace

Console::Console(TextScreen& screen) : screen_(screen) {
  sink_ = [](std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  };
}

void Console::terminal(std::string_view utf8) {
  if (function_row_shown_ && sink_) sink_(utf8);
}

void Console::terminal_byte(uint8_t byte) {
  if (!function_row_shown_) return;
  if (pending_terminal_lead_) {
    char pair[2] = {char(pending_terminal_lead_), char(byte)};
    pending_terminal_lead_ = 0;
    terminal(sjis_to_utf8(std::string_view(pair, 2)));
    return;
  }
  if (is_sjis_lead(byte)) {
    pending_terminal_lead_ = byte;
    return;
  }
  if (byte == '\r') return;  // the terminal's own newline is enough
  // Single-byte katakana (A1h-DFh) needs conversion, while ASCII is already UTF-8; other control
  // bytes, such as backspace, never reach the terminal.
  if (byte < 0x80 && (byte >= 0x20 || byte == '\n' || byte == '\t')) {
    char c = char(byte);
    terminal(std::string_view(&c, 1));
  } else if (byte >= 0xA1 && byte <= 0xDF) {
    char c = char(byte);
    terminal(sjis_to_utf8(std::string_view(&c, 1)));
  }
}

void Console::write(uint8_t byte) {
  switch (escape_) {
    case Escape::none:
      if (byte == kEsc) {
        escape_ = Escape::start;
        escape_params_.clear();
        pending_lead_ = 0;  // a lead byte cut off by a sequence pairs with nothing after it
        pending_terminal_lead_ = 0;
        return;
      }
      terminal_byte(byte);
      text_byte(byte);
      return;
    case Escape::start:
      if (byte == '[') {
        escape_ = Escape::csi;
      } else if (byte == '(' || byte == ')') {
        escape_ = Escape::designate;
      } else {
        escape_ = Escape::none;
        if (byte == '*') {
          screen_.clear();
          row_ = column_ = 0;
        }
      }
      return;
    case Escape::designate:
      // The byte naming the character set is swallowed here, or it would be printed as text.
      escape_ = Escape::none;
      return;
    case Escape::csi:
      // Digits, ';' and '>' all lie below 40h, so the first byte in this range ends the sequence.
      if (byte >= 0x40 && byte <= 0x7E) {
        escape_ = Escape::none;
        escape_done(byte);
      } else {
        escape_params_.push_back(char(byte));
        if (escape_params_.size() > 16) escape_ = Escape::none;  // not a sequence we know
      }
      return;
  }
}

void Console::escape_done(uint8_t final_byte) {
  // csi_numbers() skips the '>', so ">5" still gives a = 5.
  bool private_mode = !escape_params_.empty() && escape_params_[0] == '>';
  int a, b;
  csi_numbers(escape_params_, &a, &b);
  if (private_mode && (final_byte == 'h' || final_byte == 'l')) {
    bool set = final_byte == 'h';
    if (a == 1) function_row_shown_ = !set;
    if (a == 3) twenty_line_mode_ = set;
    if (a == 5) cursor_shown_ = !set;
    return;
  }
  switch (final_byte) {
    case 'H':
    case 'f':
      // Parameters count from 1 and a missing one is 0, which stands for 1: "11;20" gives row 10,
      // column 19, and no parameters give the home position.
      row_ = (a > 0 ? a : 1) - 1;
      column_ = (b > 0 ? b : 1) - 1;
      if (row_ >= TextScreen::kRows) row_ = TextScreen::kRows - 1;
      if (column_ >= TextScreen::kColumns) column_ = TextScreen::kColumns - 1;
      return;
    case 'J':
      if (a == 2) {
        screen_.clear();
        row_ = column_ = 0;
      }
      return;
    case 'K':
      screen_.clear_row(row_, column_);
      return;
  }
}

void Console::newline() {
  column_ = 0;
  if (++row_ >= TextScreen::kRows) {
    screen_.scroll_up();
    row_ = TextScreen::kRows - 1;
  }
}

void Console::put_cell(uint16_t code) {
  // Wrapping waits for the next character, so filling the last cell of the bottom row does not
  // scroll by itself.
  if (column_ >= TextScreen::kColumns) newline();
  screen_.put(row_, column_, code, TextScreen::kNormalAttribute);
  ++column_;
}

void Console::text_byte(uint8_t byte) {
  if (pending_lead_) {
    uint16_t jis = sjis_to_jis(pending_lead_, byte);
    pending_lead_ = 0;
    // The cell holds the JIS low byte above the high byte less 20h, and bit 7 marks the right
    // half: JIS 2422h becomes 2204h and 2284h.
    uint16_t cell = uint16_t(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20));
    // Both halves must share a row, so a character that would start in the last column moves to
    // the next one.
    if (column_ + 1 >= TextScreen::kColumns) newline();
    put_cell(cell);
    put_cell(uint16_t(cell | 0x80));
    return;
  }
  if (is_sjis_lead(byte)) {
    pending_lead_ = byte;
    return;
  }
  switch (byte) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      newline();
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\t':
      // At least one space is always written: column 3 goes to 8, and column 8 to 16.
      do put_cell(' ');
      while (column_ % 8 != 0 && column_ < TextScreen::kColumns);
      return;
    case 0x07:
      return;  // bell
  }
  if (byte < 0x20) return;
  put_cell(byte);
}

}  // namespace pc98
