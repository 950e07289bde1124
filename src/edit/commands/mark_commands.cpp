#include "edit/commands/mark_commands.hpp"

#include <algorithm>

#include "edit/commands/picking.hpp"
#include "sound/pcm_device.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/input.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

constexpr int16_t kLoopRows = 11, kLargestListedCount = 8;
constexpr int16_t kEndless = -1;
const char* const kLoopCountItems[kLoopRows] = {"  ＯＦＦ", "    １",  "    ２",   "    ３",
                                                "    ４",   "    ５",  "    ６",   "    ７",
                                                "    ８",   "   無限", " 数値入力"};

// Picks one mark of a pair and keeps the pair ordered. False when cancelled (the screen is
// repainted then).
bool pick_mark(const char* prompt, uint8_t drag, int32_t* mark, int32_t* first, int32_t* second) {
  if (!drag) wait_release();
  show_pick_prompt(prompt);
  int32_t address = pick_address(drag);
  if (address == kPickCancelled) {
    draw_main_screen();
    return false;
  }
  *mark = address;
  if (*first > *second) std::swap(*first, *second);
  return true;
}

}  // namespace

void set_play_mark(MarkEnd which, uint8_t drag) {
  bool start = which == MarkEnd::start;
  if (!pick_mark(start ? "再生開始点設定" : "再生終了点設定", drag,
                 start ? &marks.play_start : &marks.play_end, &marks.play_start, &marks.play_end))
    return;
  wait_release();
  draw_main_screen();
}

void set_loop_mark(MarkEnd which, uint8_t drag) {
  bool start = which == MarkEnd::start;
  if (!pick_mark(start ? "ループ開始点設定" : "ループ終了点設定", drag,
                 start ? &marks.loop_start : &marks.loop_end, &marks.loop_start, &marks.loop_end))
    return;
  // A play end before the loop start would give a negative final length, which the device
  // would take as a length of 4 GB and play on past the track: nothing follows the loop then.
  int32_t final_length = std::max<int32_t>(marks.play_end - marks.loop_start, 0);
  pcm_set_loop(uint16_t(marks.loop_count), uint32_t(marks.loop_start),
               uint32_t(marks.loop_end - marks.loop_start + frame_bytes), uint32_t(final_length));
  wait_release();
  draw_main_screen();
}

void choose_loop_count() {
  int16_t count = marks.loop_count;
  int16_t selected = count == kEndless ? kEndlessRow : count > kLargestListedCount ? kNumberRow : count;
  int16_t row = choose_from_list(kLoopListX, kLoopListY, kLoopCountItems, kLoopRows, selected);
  if (row < 0) return;
  if (row == kEndlessRow) {
    marks.loop_count = kEndless;
  } else if (row == kNumberRow) {
    int16_t typed = enter_number(count, kLoopNumberX, kLoopNumberY);
    if (typed >= 0) marks.loop_count = typed;
  } else {
    marks.loop_count = row;
  }
  draw_main_screen();
}

void play_start_to_begin() {
  marks.play_start = 0;
  redraw_waveform_view();
}

void play_end_to_last() {
  marks.play_end = int32_t(current_entry().length) - frame_bytes;
  redraw_waveform_view();
}
