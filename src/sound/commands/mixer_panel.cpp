#include "sound/commands/mixer_panel.hpp"

#include "tracks/current_track.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "view/waveform_view.hpp"

MixerSettings mixer_settings;

void reset_mixer_settings() { mixer_settings = MixerSettings{}; }

namespace {

// The panel over the waveform area. Row r (0..5) is MixerOutput r; row 6 the mute switch.
constexpr int16_t kPanelX0 = 160, kPanelY0 = 120, kPanelX1 = 488, kPanelY1 = 296;
constexpr int16_t kLabelColumn = 21;
constexpr int16_t kFirstRowY = 128, kRowPitch = 24, kBarHeight = 16;
constexpr int16_t kFirstSegmentX = 288, kSegmentPitch = 12, kSegmentWidth = 8;  // x .. x + 8
constexpr int kSegments = 16;
constexpr int kMuteRow = 6;
constexpr int16_t kSwitchColumn = 36, kSwitchCells = 6;
constexpr uint8_t kFaceColour = 2, kLabelColour = 15, kOnColour = 10, kOffColour = 1, kSwitchOffColour = 15;

constexpr const char* kRowLabels[kMixerOutputs + 1] = {
    "OPNA直接出力 :", "OPNA間接出力 :", "LINE直接出力 :", "LINE間接出力 :",
    "CDDA直接出力 :", "PCM直接出力  :", "出力ミュート :",
};

int16_t row_y(int row) { return int16_t(kFirstRowY + kRowPitch * row); }

void draw_bar(int row) {
  for (int i = 0; i < kSegments; ++i) {
    int16_t x = int16_t(kFirstSegmentX + kSegmentPitch * i);
    fill_rect(x, row_y(row), int16_t(x + kSegmentWidth), int16_t(row_y(row) + kBarHeight - 1),
              i <= mixer_settings.level[row] ? kOnColour : kOffColour);
  }
}

void draw_switch() {
  if (mixer_settings.mute)
    draw_text(kSwitchColumn, row_y(kMuteRow), "ＯＮ", kOnColour);
  else
    draw_text(kSwitchColumn, row_y(kMuteRow), "ＯＦＦ", kSwitchOffColour);
}

void draw_panel_face() {
  hide_cursor();
  draw_button(kPanelX0, kPanelY0, kPanelX1, kPanelY1, 0);
  for (int r = 0; r <= kMuteRow; ++r) draw_text(kLabelColumn, row_y(r), kRowLabels[r], kLabelColour);
  for (int r = 0; r < kMixerOutputs; ++r) draw_bar(r);
  draw_switch();
  show_cursor();
}

void set_level(int row, int level) {
  mixer_settings.level[row] = uint8_t(level);
  pcm_set_volume(MixerOutput(row), uint8_t(MixerSettings::kLoudest - level));
  hide_cursor();
  wait_vsync();
  draw_bar(row);
  show_cursor();
}

void toggle_mute() {
  mixer_settings.mute ^= 1;
  pcm_set_mute(mixer_settings.mute);
  hide_cursor();
  wait_vsync();
  fill_cells(kSwitchColumn, row_y(kMuteRow), kSwitchCells, kBarHeight, kFaceColour);
  draw_switch();
  show_cursor();
  wait_release();  // one toggle per click
}

// A left click at (x, y). The divisions truncate toward zero, as the panel always did: up
// to 11 pixels left of the first segment still count as segment 0, and up to 23 pixels
// above the first bar as row 0.
void click_at(int16_t x, int16_t y) {
  int dy = y - kFirstRowY;
  int row = dy / kRowPitch;
  int column = (x - kFirstSegmentX) / kSegmentPitch;
  if (0 <= column && column < kSegments && 0 <= row && row < kMixerOutputs && dy % kRowPitch < kBarHeight)
    set_level(row, column);            // no wait for the release: dragging along the bar follows the pointer
  if (row == kMuteRow) toggle_mute();  // at any x of the row's height
}

}  // namespace

void mixer_panel_command() {
  draw_panel_face();
  wait_release();
  for (;;) {
    InputEvent e = wait_input();  // ESC arrives as the right button
    if (e.buttons & kRightButton) break;
    if (e.buttons == kLeftButton) click_at(e.x, e.y);
  }
  wait_release();
  redraw_waveform_view();
}
