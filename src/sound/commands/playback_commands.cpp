#include "sound/commands/playback_commands.hpp"

#include "sound/pcm_device.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

// A play range of this many bytes or fewer plays nothing.
constexpr int32_t kShortestPlay = 16;

// The byte-count field of the information line, where the main screen shows the length.
constexpr int16_t kByteCountColumn = 51, kByteCountY = 24, kByteCountCells = 8;
constexpr uint8_t kPanelColour = 1, kNumberColour = 15;
constexpr uint8_t kWaveBackground = 0;

void show_byte_count(uint32_t bytes) {
  fill_cells(kByteCountColumn, kByteCountY, kByteCountCells, 16, kPanelColour);
  draw_decimal8(kByteCountColumn, kByteCountY, bytes, kNumberColour);
}

}  // namespace

void play_command() {
  const TrackEntry& e = current_entry();
  const int32_t frame = frame_bytes;
  if (marks.loop_count != 0) {
    const uint16_t count = uint16_t(marks.loop_count);  // -1 is the endless count
    const int32_t first = marks.loop_end - marks.play_start;
    if (first > kShortestPlay)
      pcm_play(work_handle, uint32_t(marks.play_start), uint32_t(first + frame), e.rate_index, e.bits,
               e.channels, 1);
    const uint32_t loop_length = uint32_t(marks.loop_end - marks.loop_start + frame);
    // The last pass ends one frame before the play end mark, so it has no frame added.
    const int32_t final_length = marks.play_end - marks.loop_start;
    if (final_length > 0) {
      pcm_set_loop(count, uint32_t(marks.loop_start), loop_length, uint32_t(final_length));
    } else if (count == kLoopEndless) {
      // The device would take a final length of zero or less as a huge unsigned count and
      // play on past the track's data: the passes over the loop are all there is.
      pcm_set_loop(count, uint32_t(marks.loop_start), loop_length, loop_length);
    } else {
      pcm_set_loop(uint16_t(count - 1), uint32_t(marks.loop_start), loop_length, loop_length);
    }
  } else {
    const int32_t span = marks.play_end - marks.play_start;
    if (span > kShortestPlay)
      pcm_play(work_handle, uint32_t(marks.play_start), uint32_t(span + frame), e.rate_index, e.bits,
               e.channels, 0);
  }
  wait_release();
}

void record_command() {
  TrackEntry& e = current_entry();
  hide_cursor();
  draw_status_text("録音中");
  mark_work_area_changed();  // the recording overwrites the track from address 0
  pcm_record(work_handle, 0, work_area_bytes(), e.rate_index, e.bits, recording_channel_mode);

  // `held` follows the button byte: the click that started the command is still down, its
  // release flips `held` to 0, and the next press of either button ends the recording.
  // Keys do not.
  uint8_t held = 1;
  uint32_t shown = 0xFFFFFFFF;
  uint32_t position = 0, remaining = 0;
  while (pcm_status(&position, &remaining) != PcmState::idle) {
    if (mouse_state.buttons != held) {
      held ^= 1;
      if (held == 1) break;
    }
    if (position != shown) {
      show_byte_count(position);
      shown = position;
    }
    idle_for_input();
  }
  fill_cells(kWaveLeft / 8, kWaveTop, kViewColumns / 8, kWaveRows, kWaveBackground);

  pcm_stop();
  pcm_status(&position, &remaining);
  e.length = position;  // the bytes recorded from address 0
  marks.play_start = marks.loop_start = 0;
  marks.play_end = marks.loop_end = int32_t(position) - frame_bytes;
  view.view_start = 0;

  draw_main_screen();
  show_cursor();
  wait_release();
  discard_cut_buffer_under(position);  // a large cut-buffer block the recording reached is gone
}
