/*
 * Writes volume changes into the current track's samples. The gain commands multiply by the view's
 * vertical magnification, then reset it; the fade runs between two ratios picked on the waveform.
 * Each marks the work area as changed before touching samples and redraws afterwards.
 */
#include "edit/commands/gain_commands.hpp"

#include <algorithm>

#include "edit/commands/picking.hpp"
#include "edit/sample_kernels.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

// The gain is written into the samples; the view goes back to 1:1 to show them.
void scale_by_view(uint32_t start, uint32_t end) {
  show_busy();
  mark_work_area_changed();
  scale_samples(start, end, current_entry().bits, view.vertical_magnification);
  // Must follow the scaling, which takes its factor from this field.
  view.vertical_magnification = kUnityGain;
  redraw_waveform_view();
  wait_release();
}

}  // namespace

void gain_whole_command() {
  uint32_t length = current_entry().length;
  if (length == 0) return;
  scale_by_view(0, length);
}

void gain_range_command() {
  uint32_t length = current_entry().length;
  if (length == 0) return;
  int32_t start = 0, end = 0;
  if (pick_range("指定範囲音量拡大", &start, &end) != 0) return;
  // The end frame is included, but nothing past the track's data.
  scale_by_view(uint32_t(start), std::min<uint32_t>(uint32_t(end) + frame_bytes, length));
}

void fade_command() {
  wait_release();
  show_pick_prompt("始点及び倍率を指定して下さい", "フェード処理");
  int32_t a1 = 0, a2 = 0;
  int16_t r1 = 0, r2 = 0;
  if (pick_address_and_ratio(&a1, &r1) != 0) {
    draw_main_screen();
    return;
  }
  replace_pick_prompt("終点及び倍率を指定して下さい");
  if (pick_address_and_ratio(&a2, &r2) != 0) {
    draw_main_screen();
    return;
  }
  // Each ratio moves with its address, so picking the later point first gives the same fade.
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(r1, r2);
  }
  draw_main_screen();
  show_busy();

  const TrackEntry& entry = current_entry();
  // Makes the inclusive end frame exclusive: with 4-byte frames, picks 0 and 8 give a2 = 12 and n
  // = 3. The track length passed below limits the last frame.
  a2 += frame_bytes;
  int32_t n = (a2 - a1) / frame_bytes;
  mark_work_area_changed();
  fade_samples(uint32_t(a1), uint32_t(n), frame_bytes, entry.bits, r1, r2, entry.length);
  draw_main_screen();
}
