// The waveform view: the current track across the whole width between rows 72 and 327, one
// sample per screen column, the scroll bar below it, the play and loop marks over it and the
// two magnification read-outs at the top right. It is redrawn from scratch by
// draw_waveform_view whenever the track, the marks or the view change. Also here: the
// plotting kernel, the XOR column of the pickers' cursor, and the scroll operations.
#pragma once

#include <cstdint>

// The waveform area: the whole width of the screen (a sample's column is its screen x), rows
// 72..327, one sample per column, the zero line across its middle. The drawing, the main
// loop's mark drag, the pickers and the scroll bar's clicks all take it from here.
constexpr int kViewColumns = 640;
constexpr int16_t kWaveLeft = 0, kWaveRight = kWaveLeft + kViewColumns - 1;
constexpr int16_t kWaveTop = 72, kWaveRows = 256, kWaveBottom = kWaveTop + kWaveRows - 1;
constexpr int16_t kZeroRow = kWaveTop + kWaveRows / 2;  // a sample of 0; +127 is row 73, -128 row 328
constexpr int16_t kSeparatorRow = kWaveTop - 1;
// A click near a mark drags it only strictly inside the area.
constexpr int16_t kMarkDragTop = kWaveTop + 1, kMarkDragBottom = kWaveBottom - 1;
// The pickers' cursor: the rows an XOR column covers.
constexpr int16_t kPickCursorTop = kZeroRow - 48, kPickCursorBottom = kZeroRow + 48;
constexpr int16_t kMarkTop = 96, kMarkBottom = 312;
constexpr int16_t kEndLineTop = kZeroRow - 64, kEndLineBottom = kZeroRow + 64;
// The scroll bar below the area: lines on its top and bottom rows; a click on any row but the
// bottom one scrolls.
constexpr int16_t kScrollBarTop = kWaveBottom + 1, kScrollBarBottom = 344;
constexpr int16_t kScrollBarClickBottom = kScrollBarBottom - 1;
constexpr int32_t kScrollColumns = 64;  // one scroll icon step, in columns

// The magnification read-outs at the top right: "横倍率### < >" on row 24 and "縦倍率### < >"
// on row 48 from text column 64; a click on the number (x 560..583) types a new value, one on
// "<" (x 592..603) or ">" (x 604..615) steps it. Each is 16 rows high.
constexpr int16_t kReadoutColumn = 64, kReadoutFieldColumn = 70, kReadoutFieldCells = 3;
constexpr int16_t kHorizontalReadoutRow = 24, kVerticalReadoutRow = 48, kReadoutHeight = 16;
constexpr int16_t kReadoutFieldX0 = kReadoutFieldColumn * 8,
                  kReadoutFieldX1 = kReadoutFieldX0 + kReadoutFieldCells * 8 - 1;
constexpr int16_t kReadoutLessX0 = 592, kReadoutLessX1 = 603, kReadoutMoreX0 = 604, kReadoutMoreX1 = 615;

// Colours of the view.
constexpr uint8_t kWaveColour = 4, kZeroLineColour = 10, kPlayMarkColour = 5, kLoopMarkColour = 6,
                  kEndLineColour = 2, kThumbColour = 10;

// All callers pass the current ViewState's values. Stores the four mark columns.
void draw_waveform_view(int32_t start, uint16_t horizontal, uint16_t vertical);
// draw_waveform_view with the current ViewState, as every caller but the pickers' own
// scrolling passes it.
void redraw_waveform_view();
// Clears the waveform area, draws the zero line and plots `count` samples (the high byte of
// a 16-bit sample) from `address`, `step` bytes apart, scaled by factor / 128.
void plot_waveform(uint32_t address, uint32_t step, uint16_t factor, int32_t count);
// Joins the sample of column x (row y0) to that of column x + 1 (row y1).
void plot_step(int16_t x, int16_t y0, int16_t y1);
void draw_mark(int16_t x, uint8_t colour);
// Inverts column x from row y1 to y2 (either order) in the planes of colour's bits 0..3,
// without the charger: a second identical call restores the screen. No clipping.
void xor_column(int16_t x, int16_t y1, int16_t y2, uint8_t colour);

// The screen column of a byte address in the view that starts at `start` (may lie off
// screen; the division truncates toward zero).
int32_t view_column(int32_t address, int32_t start, int32_t step);

void scroll_left();
void scroll_right();
void scroll_to_start();
void scroll_to_end();
// x: the pointer's column on the scroll bar (0..639).
void scroll_to_click(int16_t x);
