/*
 * Composes the main screen: it empties the text layer, paints the top panel with the title, the
 * icon buttons and the current track's data, then has the track selector, waveform view and menu
 * bar drawn. Everything is read afresh from the current track entry, so calling it again after a
 * change brings the whole screen up to date. Status messages go to one fixed place in one colour.
 */
#include "view/main_screen.hpp"

#include <cstring>

#include "core/messages.hpp"
#include "quivar_version.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/icons.hpp"
#include "ui/input.hpp"
#include "ui/menus.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "view/waveform_view.hpp"

const char kTitleText[] = "ＱＵＩＶＡＲ Ver" QUIVAR_VERSION " ＰＣＭエディタ";

namespace {

constexpr uint8_t kPanel = 1, kTitleBar = 2, kHighlight = 3, kShadow = 0, kLabel = 3, kValue = 15;
constexpr int16_t kPanelBottom = 70;
// Cell 42 starts at pixel 336, directly right of the highlight line at 335.
constexpr int16_t kTitleFirstCell = 42, kTitleBottom = 14, kTitleEdgeX = 335, kTitleShadowY = 16;
constexpr int16_t kTitleColumn = 44;
constexpr int16_t kInfoColumn = 18, kTrackLineRow = 0, kInfoRow = 24;
constexpr int16_t kNameColumn = 23, kLengthColumn = 51;
constexpr int16_t kStatusColumn = 36, kStatusRow = 198;
constexpr uint8_t kStatusColour = 10;

// The console's clear-screen sequence: the text layer over the graphics is emptied.
constexpr char kClearTextScreen[] = "\x1b*\n";

// The four small buttons behind the magnification read-outs' "<" and ">".
struct SmallButton {
  int16_t x0, y0, x1, y1;
};
constexpr int16_t kSmallButtonWidth = 8, kLessButtonX = kReadoutLessX0, kMoreButtonX = kLessButtonX + 16;
constexpr int16_t kHorizontalY = kHorizontalReadoutRow, kVerticalY = kVerticalReadoutRow,
                  kHeight = kReadoutHeight;
constexpr SmallButton kSmallButtons[4] = {
    {kLessButtonX, kHorizontalY, kLessButtonX + kSmallButtonWidth, kHorizontalY + kHeight},
    {kLessButtonX, kVerticalY, kLessButtonX + kSmallButtonWidth, kVerticalY + kHeight},
    {kMoreButtonX, kHorizontalY, kMoreButtonX + kSmallButtonWidth, kHorizontalY + kHeight},
    {kMoreButtonX, kVerticalY, kMoreButtonX + kSmallButtonWidth, kVerticalY + kHeight}};

}  // namespace

// Leaves the pointer alone, so the caller has to hide it first, as show_busy does.
void draw_status_text(const char* text) { draw_text(kStatusColumn, kStatusRow, text, kStatusColour); }

void show_busy() {
  hide_cursor();
  draw_status_text("処理中");
  show_cursor();
}

void draw_main_screen() {
  console_print(kClearTextScreen);
  hide_cursor();
  wait_vsync();
  // The third and fourth arguments are counts, hence the + 1: rows 0 to 70 are 71 rows.
  fill_cells(0, 0, kBytesPerRow, kPanelBottom + 1, kPanel);

  fill_cells(kTitleFirstCell, 0, int16_t(kBytesPerRow - kTitleFirstCell), kTitleBottom + 1, kTitleBar);
  draw_line(kTitleEdgeX + 1, kTitleShadowY, kScreenWidth - 1, kTitleShadowY, kShadow);
  draw_line(kTitleEdgeX, 0, kTitleEdgeX, kTitleShadowY, kHighlight);
  draw_text(kTitleColumn, 0, kTitleText, kValue);

  for (int i = 0; i < kIconButtons; ++i) {
    int16_t x = icon_button_x(i);
    draw_button(x, kIconButtonTop, int16_t(x + kIconButtonWidth), kIconButtonBottom, 0);
    draw_icon(int16_t(x / 8 + 1), kIconButtonTop, IconId(i), kLabel);
  }

  const TrackEntry& entry = current_entry();
  // Tracks are numbered from 0 internally and from 1 on the screen.
  draw_formatted(kInfoColumn, kTrackLineRow, kLabel, kValue, "TRK:###/###",
                 {uint16_t(current_track + 1), track_count});
  // The blanks hold places for two later draws: the name starts at 18 + 5 = 23, and the eight
  // length digits fill columns 51 to 58, right before "Byte" at 59. Moving text in the template
  // means moving those columns too. The & 7 keeps the rate index within 0 to 7.
  draw_formatted(kInfoColumn, kInfoRow, kLabel, kValue, "Name:          ##Bit #CH #####Hz         Byte",
                 {entry.bits, entry.channels, kRateTable[entry.rate_index & 7]});
  // Template values are 16 bits wide, so a length above 65535 needs the 32-bit routine.
  draw_decimal8(kLengthColumn, kInfoRow, entry.length, kValue);
  // A name of all eight bytes has no terminator of its own.
  char name[kTrackNameBytes + 1];
  std::memcpy(name, entry.name, kTrackNameBytes);
  name[kTrackNameBytes] = '\0';
  draw_text(kNameColumn, kInfoRow, name, kValue);

  for (const SmallButton& b : kSmallButtons) draw_button(b.x0, b.y0, b.x1, b.y1, 0);
  show_cursor();

  // The selector and the menu bar each hide and show the pointer themselves, so they are called
  // after the pair above has closed.
  draw_track_selector();
  redraw_waveform_view();
  draw_menu_bar();
}
