#include "shell/main_loop.hpp"

#include "edit/commands/cut_buffer_commands.hpp"
#include "edit/commands/gain_commands.hpp"
#include "edit/commands/mark_commands.hpp"
#include "edit/commands/track_format_commands.hpp"
#include "formats/commands/file_commands.hpp"
#include "formats/commands/mark_export_command.hpp"
#include "shell/start_up.hpp"
#include "sound/commands/playback_commands.hpp"
#include "sound/pcm_device.hpp"
#include "tracks/commands/track_list_commands.hpp"
#include "tracks/current_track.hpp"
#include "ui/graphics.hpp"
#include "ui/menus.hpp"
#include "view/commands/view_controls.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

constexpr uint8_t kKeyShiftBits = 0x19;  // SHIFT, GRPH, CTRL; CAPS and KANA are dropped

void leave() { shut_down(kAskFirst); }

struct KeyBinding {
  KeyCommand key;
  void (*run)();
};
// The scan codes are the PC-9801 keyboard's; the host maps the PC's keys onto them.
constexpr KeyBinding kKeyTable[] = {
    {0x0000, leave},                         // ESC (normally arrives as the right button)
    {0x1000, leave},                         // Q
    {0x1200, erase_command},                 // E
    {0x1900, [] { paste_command(0); }},      // P
    {0x1E00, save_command},                  // S
    {0x2400, [] { copy_command(0); }},       // K
    {0x2500, load_command},                  // L
    {0x2B00, [] { cut_command(0); }},        // C
    {0x3600, zoom_to_range},                 // ROLL UP
    {0x3700, zoom_out},                      // ROLL DOWN
    {0x3800, [] { paste_command(1); }},      // INS: at the play start mark
    {0x3801, [] { mix_paste_command(1); }},  // SHIFT + INS
    {0x3900, [] { cut_command(1); }},        // DEL: the play marks' range
    {0x3901, [] { copy_command(1); }},       // SHIFT + DEL
    {0x3B00, scroll_left},                   // left arrow
    {0x3B01, scroll_to_start},               // SHIFT + left arrow
    {0x3B08, play_start_to_begin},           // GRPH + left arrow
    {0x3C00, scroll_right},                  // right arrow
    {0x3C01, scroll_to_end},                 // SHIFT + right arrow
    {0x3C08, play_end_to_last},              // GRPH + right arrow
};

struct MenuBinding {
  MenuCommand command;
  void (*run)();
};
constexpr MenuBinding kMenuCommands[] = {
    {0x0100, load_command},
    {0x0101, save_command},
    {0x0102, save_region_command},
    {0x0103, add_track_command},
    {0x0104, delete_track_command},
    {0x0105, new_document_command},
    {0x0200, change_rate_command},
    {0x0201, change_channels_command},
    {0x0202, change_width_command},
    {0x0203, rename_track_command},
    {0x0300, [] { cut_command(0); }},
    {0x0301, [] { copy_command(0); }},
    {0x0302, [] { paste_command(0); }},
    {0x0303, [] { mix_paste_command(0); }},
    {0x0304, erase_command},
    {0x0305, discard_command},
    {0x0400, gain_whole_command},
    {0x0401, gain_range_command},
    {0x0402, fade_command},
    {0x0500, [] { set_loop_mark(MarkEnd::start, 0); }},
    {0x0501, [] { set_loop_mark(MarkEnd::end, 0); }},
    {0x0502, export_mark_addresses},
    {0x0503, choose_loop_count},
    {0x0600, zoom_to_range},
    {0x0601, zoom_out},
    {0x0602, choose_display_channel},
};

constexpr int32_t kMarkReach = 5;  // column - 5 < x < column + 5
constexpr int16_t kMenuRowY = 385;
constexpr int16_t kCommandRowY1 = 353, kCommandRowY2 = 367;

bool g_waiting_for_input = false;

bool on_scroll_bar(int16_t y) { return kScrollBarTop <= y && y <= kScrollBarClickBottom; }

void run_key(KeyCommand key) {
  for (const KeyBinding& b : kKeyTable) {
    if (b.key == key) {
      b.run();
      return;
    }
  }
}

void run_menu_command(MenuCommand command) {
  for (const MenuBinding& b : kMenuCommands) {
    if (b.command == command) {
      b.run();
      return;
    }
  }
}

bool near(int32_t column, int16_t x) { return column - kMarkReach < x && x < column + kMarkReach; }

void select_menu(int16_t x) {
  int k = menu_item_at(x, kMenuTable[0].item_count);
  if (k < 0) return;
  if (k == 0) {
    shut_down(kAskFirst);  // returns only when the user stays
    k = current_menu;
  }
  current_menu = uint16_t(k);
  wait_vsync();
  draw_menu_bar();
  wait_release();
}

void run_command_row(int16_t x) {
  int k = menu_item_at(x, kMenuTable[current_menu].item_count);
  if (k < 0) return;
  run_menu_command(MenuCommand(current_menu * 256 + k));
  wait_release();
}

void drag_mark_near(int16_t x) {
  switch (mark_hit_at(x)) {
    case MarkHit::loop_start:
      return set_loop_mark(MarkEnd::start, 1);
    case MarkHit::loop_end:
      return set_loop_mark(MarkEnd::end, 1);
    case MarkHit::play_start:
      return set_play_mark(MarkEnd::start, 1);
    case MarkHit::play_end:
      return set_play_mark(MarkEnd::end, 1);
    case MarkHit::none:
      return;
  }
}

}  // namespace

using ClickHandler = void (*)(int16_t x, int16_t y);
// An icon's region: its button less the bottom row and the right column.
constexpr ClickRegion icon_region(int i, ClickHandler handler) {
  return {icon_button_x(i), kIconButtonTop, int16_t(icon_button_x(i) + kIconButtonWidth - 1),
          int16_t(kIconButtonBottom - 1), handler};
}
// A part of a magnification read-out: columns x0..x1 of its 16 rows.
constexpr ClickRegion readout_region(int16_t x0, int16_t x1, int16_t row, ClickHandler handler) {
  return {x0, row, x1, int16_t(row + kReadoutHeight - 1), handler};
}

const ClickRegion kClickRegions[] = {
    icon_region(kRecordButton, [](int16_t, int16_t) { record_command(); }),
    icon_region(kStopButton, [](int16_t, int16_t) { pcm_stop(); }),
    icon_region(kPlayButton, [](int16_t, int16_t) { play_command(); }),
    icon_region(kScrollLeftButton, [](int16_t, int16_t) { scroll_left(); }),
    icon_region(kScrollRightButton, [](int16_t, int16_t) { scroll_right(); }),
    icon_region(kPlayStartButton, [](int16_t, int16_t) { set_play_mark(MarkEnd::start, 0); }),
    icon_region(kPlayEndButton, [](int16_t, int16_t) { set_play_mark(MarkEnd::end, 0); }),
    icon_region(kMixerButton, [](int16_t, int16_t) { mixer_panel_command(); }),
    readout_region(kReadoutFieldX0, kReadoutFieldX1, kHorizontalReadoutRow,
                   [](int16_t, int16_t) { enter_horizontal_magnification(); }),
    readout_region(kReadoutLessX0, kReadoutLessX1, kHorizontalReadoutRow,
                   [](int16_t, int16_t) { decrease_horizontal_magnification(); }),
    readout_region(kReadoutMoreX0, kReadoutMoreX1, kHorizontalReadoutRow,
                   [](int16_t, int16_t) { increase_horizontal_magnification(); }),
    readout_region(kReadoutFieldX0, kReadoutFieldX1, kVerticalReadoutRow,
                   [](int16_t, int16_t) { enter_vertical_magnification(); }),
    readout_region(kReadoutLessX0, kReadoutLessX1, kVerticalReadoutRow,
                   [](int16_t, int16_t) { decrease_vertical_magnification(); }),
    readout_region(kReadoutMoreX0, kReadoutMoreX1, kVerticalReadoutRow,
                   [](int16_t, int16_t) { increase_vertical_magnification(); }),
    {kWaveLeft, kScrollBarTop, kWaveRight, kScrollBarClickBottom,
     [](int16_t x, int16_t) { scroll_to_click(x); }},
    {5, 0, 135, 63, on_track_selector_click},
    {-1, 0, 0, 0, nullptr},
};

int menu_item_at(int16_t x, uint16_t item_count) {
  if (x < kMenuSlotX + 1 || x >= kMenuSlotWidth * int(item_count)) return -1;
  int k = (x - kMenuSlotX) / kMenuSlotWidth;
  return k < int(item_count) ? k : int(item_count) - 1;
}

MarkHit mark_hit_at(int16_t x) {
  if (marks.loop_count != 0) {
    if (near(view.mark_columns[2], x)) return MarkHit::loop_start;
    if (near(view.mark_columns[3], x)) return MarkHit::loop_end;
  }
  if (near(view.mark_columns[0], x)) return MarkHit::play_start;
  if (near(view.mark_columns[1], x)) return MarkHit::play_end;
  return MarkHit::none;
}

KeyCommand key_command_of(uint16_t key_word, uint16_t shift_state) {
  return KeyCommand((key_word & 0xFF00) | (shift_state & kKeyShiftBits));
}

void dispatch_input(const InputEvent& e, uint16_t shift_state) {
  if (e.key != kNoKey) {
    run_key(key_command_of(e.key, shift_state));
    return;
  }
  for (const ClickRegion* r = kClickRegions; r->x1 != -1; ++r) {
    if (r->x1 <= e.x && e.x <= r->x2 && r->y1 <= e.y && e.y <= r->y2 && e.buttons == kLeftButton) {
      r->handler(e.x, e.y);
      break;
    }
  }
  // Neither these tests nor the regions overlap; they look at no button: a right click (or
  // ESC) acts here like a left one.
  if (e.y >= kMenuRowY) return select_menu(e.x);
  if (kCommandRowY1 <= e.y && e.y <= kCommandRowY2) return run_command_row(e.x);
  if (kMarkDragTop <= e.y && e.y <= kMarkDragBottom) drag_mark_near(e.x);
}

void on_window_close() {
  if (!g_waiting_for_input) shut_down(0);
  g_waiting_for_input = false;
  shut_down(kAskFirst);
  g_waiting_for_input = true;
}

void run_main_loop() {
  for (;;) {
    flush_keyboard();
    g_waiting_for_input = true;
    InputEvent e = wait_input();
    g_waiting_for_input = false;
    dispatch_input(e, read_shift_state());
    // A region's handler that leaves the button held (a scroll icon, a magnification arrow,
    // the scroll bar) runs again on the next pass: only once the hold outlasts a click, but
    // on the scroll bar, which follows the pointer, as soon as it moves.
    wait_for_repeat_delay(on_scroll_bar(e.y));
  }
}

void reset_main_loop_state() { g_waiting_for_input = false; }
