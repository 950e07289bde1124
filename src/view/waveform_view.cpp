/*
 * Paints the current track's waveform with its scroll bar, read-outs and marks, and moves the view
 * along the track. The scroll operations set view.view_start and then repaint everything through
 * redraw_waveform_view. draw_waveform_view hides the pointer, draws the read-outs and the scroll
 * bar, has plot_waveform fill the area from expanded memory, then lays the end line and the marks
 * over the result. plot_waveform switches the PC-98 graphics charger on and must switch it off
 * again before it returns, because xor_column writes the planes without it.
 */
#include "view/waveform_view.hpp"

#include <algorithm>
#include <cstdlib>

#include "dos/ems_services.hpp"
#include "machine/io.hpp"
#include "machine/vram.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"

namespace {

constexpr uint8_t kReadoutBackground = 1, kReadoutText = 3, kReadoutNumber = 15, kScrollBarLine = 2,
                  kBlack = 0;
constexpr int16_t kReadoutRows = kVerticalReadoutRow + kReadoutHeight - kHorizontalReadoutRow;
constexpr int16_t kThumbTop = 330, kThumbBottom = 342;
constexpr int16_t kMarkStem = 304;
constexpr int16_t kMarkWing = 8;

// The waveform area in all planes, the zero line, and the plot colour: what the charger is given.
constexpr uint16_t kWaveAreaOffset = kWaveTop * kBytesPerRow;
constexpr uint16_t kWaveAreaWords = kWaveRows * kBytesPerRow / 2;
constexpr uint16_t kZeroLineOffset = kZeroRow * kBytesPerRow;
constexpr uint16_t kRowWords = kBytesPerRow / 2;
constexpr uint8_t kClearTiles[4] = {0x00, 0x00, 0x00, 0x00};
// Tile k goes to plane k and holds bit k of the colour: 10 is binary 1010, so planes 1 and 3 are
// filled.
constexpr uint8_t kZeroLineTiles[4] = {0x00, 0xFF, 0x00, 0xFF};  // colour 10
constexpr uint8_t kWaveTiles[4] = {0x00, 0x00, 0xFF, 0x00};      // colour 4

// The mode goes out first because that write resets the charger's tile counter; the four tiles
// then land in planes 0 to 3 in turn.
void program_charger(uint8_t mode, const uint8_t tiles[4]) {
  pc98::out8(kChargerModePort, mode);
  for (int k = 0; k < 4; ++k) pc98::out8(kChargerTilePort, tiles[k]);
}

// Needs the tile-write mode, in which the charger ignores the value written and stores its tiles
// instead; the 0 is a dummy.
void fill_words(uint16_t offset, uint16_t words) {
  for (uint16_t i = 0; i < words; ++i) pc98::vram_write16(kPlaneSegment[0], uint16_t(offset + 2 * i), 0);
}

// Needs the read-modify-write mode, in which only the pixel whose mask bit is set takes the tile's
// colour and its seven neighbours stay. Column 10 is byte 1 of the row with mask 20h.
void set_pixel(int32_t x, int32_t y) {
  plane_write8(uint16_t(y * kBytesPerRow + (x >> 3)), uint8_t(0x80u >> (x & 7)));
}

// floor(640 a / L), kept on the bar.
int16_t thumb_column(int64_t a, uint32_t length) {
  // The length must not be zero. An address at the track's end gives 640, which the clamp brings
  // back to column 639.
  int64_t x = a * kViewColumns / int64_t(length);
  return int16_t(std::clamp<int64_t>(x, 0, kViewColumns - 1));
}

void place_marks(int32_t start, int32_t step, int32_t first, int32_t second, int32_t* columns,
                 uint8_t colour) {
  // Both columns are stored even when they lie off the screen; only those from 0 to 639 are drawn.
  columns[0] = view_column(first, start, step);
  columns[1] = view_column(second, start, step);
  for (int i = 0; i < 2; ++i)
    if (columns[i] >= 0 && columns[i] < kViewColumns) draw_mark(int16_t(columns[i]), colour);
}

int32_t current_length() { return int32_t(current_entry().length); }
int32_t current_step() { return int32_t(view.horizontal_magnification) * frame_bytes; }

}  // namespace

void redraw_waveform_view() {
  draw_waveform_view(view.view_start, view.horizontal_magnification, view.vertical_magnification);
}

// The step must not be zero. With start 400 and step 4, address 1000 is column 150.
int32_t view_column(int32_t address, int32_t start, int32_t step) { return (address - start) / step; }

void draw_waveform_view(int32_t start, uint16_t horizontal, uint16_t vertical) {
  int32_t step = int32_t(horizontal) * frame_bytes;
  start = int32_t(uint32_t(start) & frame_mask);
  uint32_t length = current_entry().length;
  // Whole steps from the view's start to the track's end: length 1000, start 200 and step 2 give
  // 400, so 400 samples are plotted and the end line stands in column 400.
  int32_t columns_left = (int32_t(length) - start) / step;
  hide_cursor();

  // One block covers rows 24 to 63, so the digits of both read-outs are cleared together before
  // the new ones are drawn.
  fill_cells(kReadoutFieldColumn, kHorizontalReadoutRow, kReadoutFieldCells, kReadoutRows,
             kReadoutBackground);
  draw_formatted(kReadoutColumn, kHorizontalReadoutRow, kReadoutText, kReadoutNumber, "横倍率### < >",
                 {horizontal});
  draw_formatted(kReadoutColumn, kVerticalReadoutRow, kReadoutText, kReadoutNumber, "縦倍率### < >",
                 {vertical});

  draw_line(kWaveLeft, kScrollBarTop, kWaveRight, kScrollBarTop, kScrollBarLine);
  fill_cells(kWaveLeft / 8, kScrollBarTop + 1, kViewColumns / 8, kScrollBarBottom - kScrollBarTop - 1,
             kBlack);
  draw_line(kWaveLeft, kScrollBarBottom, kWaveRight, kScrollBarBottom, kScrollBarLine);
  if (length != 0) {
    int16_t left = thumb_column(start, length);
    // The view may reach past the track's end; the clamp in thumb_column then holds the right edge
    // on the bar. Length 64000, start 6400 and step 10 give a thumb from column 64 to 128.
    int16_t right = thumb_column(int64_t(start) + int64_t(kViewColumns) * step, length);
    draw_frame(left, kThumbTop, right, kThumbBottom, kThumbColour);
  }
  draw_line(kWaveLeft, kSeparatorRow, kWaveRight, kSeparatorRow, kBlack);

  // Channels count from 1: channel 2 of a 16-bit track starts 2 bytes into the frame, that of an
  // 8-bit track 1 byte.
  uint32_t channel_offset = uint32_t(view.display_channel - 1) * current_entry().bits / 8;
  wait_vsync();
  int32_t count = std::clamp<int32_t>(columns_left, 0, kViewColumns);
  plot_waveform(uint32_t(start) + channel_offset, uint32_t(step), vertical, count);
  if (columns_left >= 0 && columns_left < kViewColumns)
    draw_line(int16_t(columns_left), kEndLineTop, int16_t(columns_left), kEndLineBottom, kEndLineColour);

  // The marks come after the plot, which clears the whole area.
  place_marks(start, step, marks.play_start, marks.play_end, &view.mark_columns[0], kPlayMarkColour);
  // Without a loop, entries 2 and 3 of mark_columns are not written here and keep their earlier
  // values.
  if (marks.loop_count != 0)
    place_marks(start, step, marks.loop_start, marks.loop_end, &view.mark_columns[2], kLoopMarkColour);
  show_cursor();
}

void plot_waveform(uint32_t address, uint32_t step, uint16_t factor, int32_t count) {
  program_charger(kChargerTileWrite, kClearTiles);
  fill_words(kWaveAreaOffset, kWaveAreaWords);
  program_charger(kChargerTileWrite, kZeroLineTiles);
  fill_words(kZeroLineOffset, kRowWords);
  program_charger(kChargerReadModifyWrite, kWaveTiles);
  // The page walk: a step is at most one page, so each column maps at most one new page.
  uint32_t mapped_page = UINT32_MAX;
  // Only a placeholder: column 0 draws nothing and just leaves its row here for column 1 to join
  // to.
  int16_t previous = 0;
  for (int32_t k = 0; k < count; ++k) {
    uint32_t a = address + uint32_t(k) * step;
    uint32_t page = a >> kWorkPageShift;
    // UINT32_MAX is no possible page number, so the first column always maps its page; later ones
    // map only when the page changes.
    if (page != mapped_page) {
      ems_map_page(work_handle, uint16_t(page), 0);
      mapped_page = page;
    }
    // A factor of 128 keeps the sample's size. Sample 100 at factor 256 becomes 200, is clamped to
    // 127 and lands on row 73.
    int32_t v = (int32_t(int8_t(ems_window0[a & kWorkPageMask])) * factor) >> 7;
    int16_t y = int16_t(kZeroRow - std::clamp(v, -128, 127));
    if (k > 0) plot_step(int16_t(k - 1), previous, y);
    previous = y;
  }
  pc98::out8(kChargerModePort, kChargerOff);
}

void plot_step(int16_t x, int16_t y0, int16_t y1) {
  if (y0 == y1) {
    set_pixel(x, y0);
    set_pixel(x + 1, y0);
    return;
  }
  // The first half of the rows (the larger one) in column x, the rest in column x + 1.
  int n = std::abs(y1 - y0) + 1;
  int direction = y1 > y0 ? 1 : -1;
  // Rows 200 to 203 make n = 4, two in each column; with n = 3 the first column gets two and the
  // second one.
  int in_first_column = n - n / 2;
  int y = y0;
  for (int i = 0; i < n; ++i, y += direction) set_pixel(i < in_first_column ? x : x + 1, y);
}

void draw_mark(int16_t x, uint8_t colour) {
  draw_line(x, kMarkTop, x, kMarkStem, colour);
  draw_line(x, kMarkStem, int16_t(x - kMarkWing), kMarkBottom, colour);
  draw_line(int16_t(x - kMarkWing), kMarkBottom, int16_t(x + kMarkWing), kMarkBottom, colour);
  draw_line(int16_t(x + kMarkWing), kMarkBottom, x, kMarkStem, colour);
}

// Colour 6 flips planes 1 and 2. Both end rows are included, and a plane for which plane_byte
// returns null is skipped.
void xor_column(int16_t x, int16_t y1, int16_t y2, uint8_t colour) {
  if (y1 > y2) std::swap(y1, y2);
  uint8_t bit = uint8_t(0x80u >> (x & 7));
  for (int k = 0; k < 4; ++k) {
    if (!((colour >> k) & 1)) continue;
    for (int32_t y = y1; y <= y2; ++y)
      if (uint8_t* p = plane_byte(k, uint16_t(y * kBytesPerRow + (x >> 3)))) *p ^= bit;
  }
}

void scroll_left() {
  view.view_start = std::max<int32_t>(view.view_start - kScrollColumns * current_step(), 0);
  redraw_waveform_view();
}

void scroll_right() {
  int32_t length = current_length();
  int32_t start = view.view_start + kScrollColumns * current_step();
  // Past the end, the view stops on the last frame; a track too short to hold one frame gives 0
  // rather than a negative start.
  if (start >= length) start = length < frame_bytes ? 0 : length - frame_bytes;
  view.view_start = start;
  redraw_waveform_view();
}

void scroll_to_start() {
  view.view_start = 0;
  redraw_waveform_view();
}

void scroll_to_end() {
  // Puts the track's end at the right edge; a track shorter than the view starts at 0.
  view.view_start = std::max<int32_t>(current_length() - int32_t(kViewColumns) * current_step(), 0);
  redraw_waveform_view();
}

void scroll_to_click(int16_t x) {
  // In 64 bits: x times an eighth of a track of more than 53 MB does not fit 32.
  int64_t start = int64_t(x) * (current_entry().length >> 3) / (kViewColumns / 8);
  // The mask puts the start on a frame boundary. Column 320 of a 64000-byte track gives 320 * 8000
  // / 80 = 32000, its middle.
  view.view_start = int32_t(uint32_t(start) & frame_mask);
  redraw_waveform_view();
}
