/*
 * Commands that change the shared view within fixed limits and then redraw it. The magnification
 * commands redraw just the waveform view, while the zooms and the channel choice redraw the whole
 * main screen. A refused range or channel pick returns early, with neither a change nor a redraw.
 */
#include "view/commands/view_controls.hpp"

#include <algorithm>

#include "edit/commands/picking.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/input.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

constexpr uint16_t kMinHorizontal = 1, kMaxHorizontal = 400, kMinVertical = 16, kMaxVertical = 256;
constexpr uint16_t kVerticalStep = 2;
const char* const kChannelItems[2] = {" Ｌ-ＣＨ", " Ｒ-ＣＨ"};

// The keypad over the read-out; a value taken is clamped to the magnification's range.
void enter_magnification(uint16_t* magnification, int16_t y, uint16_t low, uint16_t high) {
  int16_t typed = enter_number(int16_t(*magnification), kNumberX, y);
  // A negative result keeps the old value, though the view is still redrawn. For the horizontal
  // field, 500 is stored as 400 and 0 as 1.
  if (typed >= 0) *magnification = std::clamp<uint16_t>(uint16_t(typed), low, high);
  redraw_waveform_view();
  wait_release();
}

}  // namespace

void enter_horizontal_magnification() {
  enter_magnification(&view.horizontal_magnification, kHorizontalNumberY, kMinHorizontal, kMaxHorizontal);
}

void decrease_horizontal_magnification() {
  if (view.horizontal_magnification > kMinHorizontal) --view.horizontal_magnification;
  redraw_waveform_view();
}

void increase_horizontal_magnification() {
  if (view.horizontal_magnification < kMaxHorizontal) ++view.horizontal_magnification;
  redraw_waveform_view();
}

void enter_vertical_magnification() {
  enter_magnification(&view.vertical_magnification, kVerticalNumberY, kMinVertical, kMaxVertical);
}

void decrease_vertical_magnification() {
  // The subtraction is done in int, so it can't wrap before the lower limit applies: 17 gives 15,
  // which becomes 16.
  view.vertical_magnification =
      uint16_t(std::max<int>(view.vertical_magnification - kVerticalStep, kMinVertical));
  redraw_waveform_view();
}

void increase_vertical_magnification() {
  view.vertical_magnification =
      uint16_t(std::min<int>(view.vertical_magnification + kVerticalStep, kMaxVertical));
  redraw_waveform_view();
}

void zoom_to_range() {
  int32_t start = 0, end = 0;
  if (pick_range("範囲指定拡大", &start, &end) != 0) return;
  view.view_start = start;
  // The added 1 keeps a range shorter than kViewColumns frames from giving 0 and covers the
  // remainder of the division; an exact 3 * kViewColumns frames gives 4.
  int32_t columns = (end - start) / frame_bytes / kViewColumns + 1;
  // The clamp works on 32 bits, before the narrowing, so a very long range ends at 400 instead of
  // a truncated value.
  view.horizontal_magnification = uint16_t(std::clamp<int32_t>(columns, kMinHorizontal, kMaxHorizontal));
  draw_main_screen();
  wait_release();
}

void zoom_out() {
  // The distance is in bytes, not frames: the view stays centred only on 8-bit mono tracks.
  int32_t start = view.view_start - 320 * int32_t(view.horizontal_magnification);
  int32_t magnification = 2 * int32_t(view.horizontal_magnification);
  // A start before the beginning becomes 0 before the mask is applied: from 1000 at magnification
  // 4, 1000 - 1280 = -280 gives 0.
  view.view_start = int32_t(uint32_t(std::max<int32_t>(start, 0)) & frame_mask);
  // 150 becomes 300, but 250 stops at 400.
  view.horizontal_magnification = uint16_t(std::min<int32_t>(magnification, kMaxHorizontal));
  draw_main_screen();
  wait_release();
}

void choose_display_channel() {
  int16_t row =
      choose_from_list(kChannelListX, kChannelListY, kChannelItems, 2, int16_t(view.display_channel - 1));
  if (row < 0) return;
  // List rows count from 0 and channels from 1, hence the - 1 when the list opens and the + 1
  // here.
  view.display_channel = uint16_t(row + 1);
  draw_main_screen();
}
