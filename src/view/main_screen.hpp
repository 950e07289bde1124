// The program's one screen, repainted whole: the top panel (track selector, track line,
// title bar, information line, icon buttons and the magnification buttons), the waveform
// view with its scroll bar, and the menu bar at the bottom.
#pragma once

#include <cstdint>

// The icon buttons: icon i on the button from x = 144 + 40 i to x + 32, rows 48..64.
constexpr int kIconButtons = 8;
constexpr int16_t kIconButtonX = 144, kIconButtonStep = 40, kIconButtonWidth = 32;
constexpr int16_t kIconButtonTop = 48, kIconButtonBottom = 64;
constexpr int16_t icon_button_x(int i) { return int16_t(kIconButtonX + kIconButtonStep * i); }
// The icons, in their order on the screen.
enum IconButton : int {
  kRecordButton,
  kStopButton,
  kPlayButton,
  kScrollLeftButton,
  kScrollRightButton,
  kPlayStartButton,
  kPlayEndButton,
  kMixerButton
};

// The title bar's text: the program's name and version.
extern const char kTitleText[];

void draw_main_screen();
// A command's status over the middle of the waveform ("処理中" while an edit works, "録音中"
// while recording), at text column 36, row 198, in colour 10. The pointer is the caller's to
// hide.
void draw_status_text(const char* text);
// The same for an edit that works: "処理中", the pointer hidden around it.
void show_busy();
