// The places of the editor's screen where a test's user points, taken from the editor's own
// layout headers: the menu bar, the icons, the magnification read-outs, the waveform and its
// scroll bar, the track selector, the dialogs, the keypad and the file selector. The
// end-to-end scripts and the selector's fixture both click here.
#pragma once

#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/file_selector.hpp"
#include "ui/dialogs/keypad.hpp"
#include "ui/menus.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace quivar_test::places {

struct Point {
  int x = 0, y = 0;
};

// Halfway from a to b.
constexpr int middle(int a, int b) { return (a + b) / 2; }

// ---- The main screen
// Menu k's name in the menu row (0 is 終了), and item k of the command row.
constexpr Point menu_name(int k) {
  return {kMenuSlotX + kMenuSlotWidth * k + kMenuButtonWidth / 2, middle(kMenuRowTop, kMenuRowBottom)};
}
constexpr Point command_item(int k) {
  return {kMenuSlotX + kMenuSlotWidth * k + kMenuButtonWidth / 2, middle(kCommandRowTop, kCommandRowBottom)};
}
// Icon i (kRecordButton .. kMixerButton).
constexpr Point icon(int i) {
  return {middle(icon_button_x(i), icon_button_x(i) + kIconButtonWidth),
          middle(kIconButtonTop, kIconButtonBottom)};
}
// The magnification read-outs: the number field and its "<" and ">", horizontal or vertical.
constexpr int readout_y(bool vertical) {
  return vertical ? middle(kVerticalReadoutRow, kVerticalReadoutRow + kReadoutHeight)
                  : middle(kHorizontalReadoutRow, kHorizontalReadoutRow + kReadoutHeight);
}
constexpr Point readout_field(bool vertical) {
  return {middle(kReadoutFieldX0, kReadoutFieldX1), readout_y(vertical)};
}
constexpr Point readout_less(bool vertical) {
  return {middle(kReadoutLessX0, kReadoutLessX1), readout_y(vertical)};
}
constexpr Point readout_more(bool vertical) {
  return {middle(kReadoutMoreX0, kReadoutMoreX1), readout_y(vertical)};
}
// A column of the waveform on the zero line, or at the height that a ratio picker reads as
// `ratio` (0..256, above the zero line).
constexpr Point wave(int column) { return {kWaveLeft + column, kZeroRow}; }
constexpr Point wave_ratio(int column, int ratio) { return {kWaveLeft + column, kZeroRow - ratio / 2}; }
// Column x of the scroll bar.
constexpr Point scroll_bar(int x) { return {kWaveLeft + x, middle(kScrollBarTop, kScrollBarBottom)}; }
// Cell i (0..14) of the track selector, and its page arrows.
constexpr Point track_cell(int i) {
  int x0 = kSelectorCellX + kSelectorCellWidth * (i % kSelectorCellColumns);
  int y0 = kSelectorCellHeight * (i / kSelectorCellColumns);
  return {middle(x0, x0 + kSelectorCellWidth), middle(y0, y0 + kSelectorCellHeight)};
}
constexpr Point page_left() {
  return {middle(kPageLeftX0, kPageLeftX1 + 1), middle(kPageArrowTop, kPageArrowBottom + 1)};
}
constexpr Point page_right() {
  return {middle(kPageRightX0, kPageRightX1 + 1), middle(kPageArrowTop, kPageArrowBottom + 1)};
}

// ---- Dialogs
// The confirmation's ＯＫ button, and a place in its box beside it.
constexpr Point ok_button() { return {middle(kOkX0, kOkX1), middle(kOkY0, kOkY1)}; }
constexpr Point beside_ok() { return {kBoxX0 + 24, middle(kOkY0, kOkY1)}; }
// Row r of a list opened at (x, y).
constexpr Point list_row(int x, int y, int row) {
  return {x + kListWidth / 2, y + kListRowHeight * row + kListRowHeight / 2};
}
// The arrows "←" (down) and "→" (up) of the keypad opened at (x, y).
inline Point keypad_down(int x, int y) {
  const Keypad k{int16_t(x), int16_t(y)};
  return {middle(k.left(), k.arrows_middle()), middle(k.arrows_top(), k.arrows_bottom())};
}
inline Point keypad_up(int x, int y) {
  const Keypad k{int16_t(x), int16_t(y)};
  return {middle(k.arrows_middle(), k.right()), middle(k.arrows_top(), k.arrows_bottom())};
}

// ---- The file selector (its type buttons: kTypeVx .. kTypeWav)
// Type button t's slot, right of the button (the pointer drawn there covers no label).
constexpr Point type_button(int t) {
  return {selector_layout::kTypeX0 + selector_layout::kTypeStep * t + selector_layout::kTypeWidth + 6,
          middle(selector_layout::kBarY0, selector_layout::kBarY1)};
}
constexpr Point action_button() {
  return {middle(selector_layout::kActionX0, selector_layout::kActionX1),
          middle(selector_layout::kBarY0, selector_layout::kBarY1)};
}
// The name field, right of the longest name (16 characters from text column 9).
constexpr Point name_field() {
  return {selector_layout::kFieldX0 + 192, middle(selector_layout::kFieldY0, selector_layout::kFieldY1)};
}
// Drive button d (0 = A:).
constexpr Point drive_button(int d) {
  int x0 = selector_layout::kDriveX0 + selector_layout::kDriveStep * d;
  return {middle(x0, x0 + selector_layout::kDriveWidth + 1),
          middle(selector_layout::kFieldY0, selector_layout::kFieldY1)};
}
// The list's arrows.
constexpr Point up_arrow() {
  return {middle(selector_layout::kArrowX0, selector_layout::kArrowX1),
          middle(selector_layout::kUpHitY0, selector_layout::kUpHitY1)};
}
constexpr Point down_arrow() {
  return {middle(selector_layout::kArrowX0, selector_layout::kArrowX1),
          middle(selector_layout::kDownHitY0, selector_layout::kDownHitY1)};
}
// Entry j of the page (0..74), right of the longest name, so that the pointer drawn there
// covers no text.
constexpr Point entry(int j) {
  int x0 = selector_layout::kListX0 + selector_layout::kEntryWidth * (j % kListColumns);
  int y0 = selector_layout::kListY0 + selector_layout::kEntryHeight * (j / kListColumns);
  return {x0 + selector_layout::kEntryWidth - 16, middle(y0, y0 + selector_layout::kEntryHeight)};
}

}  // namespace quivar_test::places
