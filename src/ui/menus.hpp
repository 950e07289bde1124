// The two fixed pieces of the main screen drawn here: the menu bar of the lower panel (the
// row of seven menu names and, above it, the command row of the current menu) and the track
// selector of the top-left corner (fifteen track numbers and two page arrows). Pure drawing:
// the main loop decides what a click on them does.
#pragma once

#include <cstdint>

struct Menu {
  static constexpr int kMaxItems = 18;
  uint16_t item_count;
  const char* labels[kMaxItems];
};

constexpr int kMenuCount = 7;
// Menu 0 is the menu row; its items name menus 1..6 (item 0 is the quit command).
extern const Menu kMenuTable[kMenuCount];

constexpr uint16_t kInitialMenu = 3;
// The menu (1..6) whose items form the command row.
extern uint16_t current_menu;

// Item k of a row is the 88-pixel slot from x = 16 + 88k; its button is 80 pixels wide.
constexpr int16_t kMenuSlotX = 16, kMenuSlotWidth = 88, kMenuButtonWidth = 80;
constexpr int16_t kCommandRowTop = 352, kCommandRowBottom = 368;
constexpr int16_t kMenuRowTop = 383, kMenuRowBottom = 398;

// The track selector: cell i (0..14) frames x 32 (i mod 4) + 4 .. + 31, rows 16 (i div 4) ..
// + 15; the sixteenth cell holds the page arrows "<" and ">".
constexpr int kSelectorCellColumns = 4, kSelectorCellWidth = 32, kSelectorCellHeight = 16;
constexpr int16_t kSelectorCellX = 4;
constexpr int16_t kPageLeftX0 = 100, kPageLeftX1 = 115, kPageRightX0 = 116, kPageRightX1 = 131;
constexpr int16_t kPageArrowTop = 48, kPageArrowBottom = 63;

void draw_menu_bar();
void draw_track_selector();

void reset_menu_state();
