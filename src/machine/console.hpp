// The DOS console: bytes written to it (INT 21h 02h, 09h, handle 1) go to the text screen
// with the PC-98 console's escape sequences, as on the real machine. While the console owns
// the display (its function-key row shown: at start and after ESC[>1l, until a program hides
// the row with ESC[>1h to take the screen over) the same text reaches the host terminal as
// UTF-8, without escape sequences.
//
//   ESC *          clear the screen, cursor home      ESC [ r ; c H   cursor to row r, column c
//   ESC [ > 1 h/l  function-key row off / on          ESC [ > 3 h/l   20 / 25-line mode
//   ESC [ > 5 h/l  cursor off / on                    ESC [ 2 J, ESC [ K  clear screen, line
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "machine/text_screen.hpp"

namespace pc98 {

class Console {
 public:
  using TerminalSink = std::function<void(std::string_view utf8)>;

  explicit Console(TextScreen& screen);

  void write(uint8_t byte);
  void write(std::string_view bytes) {
    for (char c : bytes) write(uint8_t(c));
  }

  // Where terminal text goes (standard output by default; tests capture it).
  void set_terminal_sink(TerminalSink sink) { sink_ = std::move(sink); }
  bool cursor_shown() const { return cursor_shown_; }
  bool function_row_shown() const { return function_row_shown_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

 private:
  void text_byte(uint8_t byte);
  void put_cell(uint16_t code);
  void newline();
  void escape_done(uint8_t final_byte);
  void terminal(std::string_view utf8);
  void terminal_byte(uint8_t byte);

  TextScreen& screen_;
  TerminalSink sink_;
  int row_ = 0, column_ = 0;
  bool function_row_shown_ = true;
  bool cursor_shown_ = true;
  bool twenty_line_mode_ = false;

  enum class Escape : uint8_t { none, start, csi, designate };
  Escape escape_ = Escape::none;
  std::string escape_params_;
  uint8_t pending_lead_ = 0;           // text screen: first byte of a double-byte character
  uint8_t pending_terminal_lead_ = 0;  // terminal: the same, before conversion
};

}  // namespace pc98
