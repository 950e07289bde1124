#include "edit/commands/cut_buffer_commands.hpp"

#include <algorithm>

#include "edit/commands/cut_buffer.hpp"
#include "edit/commands/picking.hpp"
#include "edit/sample_kernels.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

// Flag 0: the range picked under the title; flag 1: the play marks. False when cancelled.
bool range_of(uint8_t flag, const char* title, int32_t* start, int32_t* end) {
  if (flag == 0) return pick_range(title, start, end) == 0;
  *start = marks.play_start;
  *end = int32_t(uint32_t(marks.play_end) & frame_mask);
  return true;
}

// Flag 0: the position picked after the prompt; flag 1: the play start mark. False when
// cancelled (the screen repainted).
bool position_of(uint8_t flag, int32_t* position) {
  if (flag != 0) {
    *position = marks.play_start;
    return true;
  }
  show_pick_prompt("貼り付ける位置を指定して下さい");
  wait_release();
  *position = pick_address(0);
  if (*position == kPickCancelled) {
    draw_main_screen();
    return false;
  }
  return true;
}

void finish() {
  draw_main_screen();
  wait_release();
}

}  // namespace

void cut_command(uint8_t flag) {
  int32_t start = 0, end = 0;
  if (!range_of(flag, "指定範囲切り取り", &start, &end)) return;
  show_busy();
  if (copy_to_cut_buffer(start, end) == 0) remove_range(start, end);
  finish();
}

void copy_command(uint8_t flag) {
  int32_t start = 0, end = 0;
  if (!range_of(flag, "指定範囲取り込み", &start, &end)) return;
  show_busy();
  copy_to_cut_buffer(start, end);
  finish();
}

void paste_command(uint8_t flag) {
  if (cut_buffer.length == 0) return;
  // Told before the pick: a paste that cannot fit would leave the track as it is anyway.
  if (ErrorCode code = paste_room(); code != error_code::kNone) {
    show_error(code);
    return;
  }
  int32_t position = 0;
  if (!position_of(flag, &position)) return;
  show_busy();
  paste_cut_buffer(position);
  finish();
}

void mix_paste_command(uint8_t flag) {
  if (cut_buffer.length == 0) return;
  int32_t position = 0;
  if (!position_of(flag, &position)) return;
  show_busy();
  mix_cut_buffer(position);
  finish();
}

void erase_command() {
  int32_t start = 0, end = 0;
  if (pick_range("指定範囲消去", &start, &end) != 0) return;
  // The end frame is silenced too, but nothing past the track's data.
  uint32_t stop = std::min<uint32_t>(uint32_t(end) + frame_bytes, current_entry().length);
  show_busy();
  mark_work_area_changed();
  if (uint32_t(start) < stop) clear_samples(uint32_t(start), stop);
  redraw_waveform_view();
  wait_release();
}

void discard_command() {
  int32_t start = 0, end = 0;
  if (pick_range("指定範囲切り取り", &start, &end) != 0) return;
  show_busy();
  remove_range(start, end);
  finish();
}
