// The modal dialogs, drawn over the main screen with the buttons and panels of the toolkit:
// the error box, the confirmation with its ＯＫ button, a vertical list of choices, a
// one-line text field and a numeric keypad. Each owns the input until it has an answer; the
// time they wait is the machine's, so sound plays on. They do not erase themselves: the
// list, the error box and the keypad end by repainting the main screen, and the callers of
// the others redraw what they need. -1 means cancelled.
#pragma once

#include <cstdint>

#include "core/messages.hpp"

constexpr int16_t kCancelled = -1;

// The box of messages and confirmations.
constexpr int16_t kBoxX0 = 176, kBoxY0 = 192, kBoxX1 = 463, kBoxY1 = 256;
constexpr int16_t kBoxTextColumnOffset = 2, kBoxTextRowOffset = 16;
// The confirmation's ＯＫ button.
constexpr int16_t kOkX0 = 304, kOkY0 = 232, kOkX1 = 336, kOkY1 = 248;

// Shows the code's message until a mouse button is pressed and released; kNone shows
// nothing. Whether a message was shown.
bool show_error(ErrorCode code);
// 0 = confirmed (ＯＫ or RETURN), -1 = cancelled (right button or ESC).
int16_t confirm(const char* text);
// A list's rows: row r lies kListRowHeight high from y + r x kListRowHeight, kListWidth wide.
constexpr int16_t kListRowHeight = 20, kListWidth = 80;
// A list at x, y (rows 20 pixels apart); the clicked row 0..count-1, or -1 for the right
// button. The row under the pointer is lit; `selected` is drawn red.
int16_t choose_from_list(int16_t x, int16_t y, const char* const* texts, int16_t count, int16_t selected);
// Edits `buffer` (room for max + 1 bytes) in a field at byte column `column`, row y; the new
// length (the text upper-cased), or -1 with the buffer as it was.
int16_t edit_text(int16_t column, int16_t y, char* buffer, int16_t max);
// A keypad whose display's left edge is x - 4 and top is y; the value 0..32767, or -1.
int16_t enter_number(int16_t initial, int16_t x, int16_t y);
