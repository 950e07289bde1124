// The scripts' places land where the editor looks for them: each one inside the region, the
// item or the key it names, so that a layout that moves shows here and not as a puzzling
// end-to-end failure.
#include "e2e/editor_script.hpp"

#include <gtest/gtest.h>

#include "edit/commands/mark_commands.hpp"
#include "shell/main_loop.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/keypad.hpp"
#include "ui/menus.hpp"
#include "view/commands/view_controls.hpp"
#include "view/waveform_view.hpp"

namespace e2e {
namespace {

bool inside(const ClickRegion& r, Point p) {
  return r.x1 <= p.x && p.x <= r.x2 && r.y1 <= p.y && p.y <= r.y2;
}

// The first of the main loop's regions that holds p, or -1.
int region_of(Point p) {
  for (int i = 0; kClickRegions[i].x1 != -1; ++i)
    if (inside(kClickRegions[i], p)) return i;
  return -1;
}

TEST(EditorScript, TheIconsReadoutsAndScrollBarAreTheirRegions) {
  // The table lists the eight icons, then the horizontal and the vertical read-out (field,
  // "<", ">"), then the scroll bar.
  for (int i = 0; i < kIconButtons; ++i) EXPECT_EQ(region_of(icon(i)), i) << "icon " << i;
  for (bool vertical : {false, true}) {
    int first = kIconButtons + (vertical ? 3 : 0);
    EXPECT_EQ(region_of(readout_field(vertical)), first) << vertical;
    EXPECT_EQ(region_of(readout_less(vertical)), first + 1) << vertical;
    EXPECT_EQ(region_of(readout_more(vertical)), first + 2) << vertical;
  }
  for (int x : {0, 320, 639}) EXPECT_EQ(region_of(scroll_bar(x)), kIconButtons + 6) << x;
}

TEST(EditorScript, TheMenuRowsAndTheWaveformHoldTheirPlaces) {
  for (int k = 0; k < kMenuCount; ++k) {
    EXPECT_EQ(menu_item_at(int16_t(menu_name(k).x), kMenuCount), k);
    EXPECT_EQ(menu_item_at(int16_t(command_item(k).x), kMenuCount), k);
    EXPECT_GE(menu_name(k).y, kMenuRowTop);
    EXPECT_LE(menu_name(k).y, kMenuRowBottom);
    EXPECT_GT(command_item(k).y, kCommandRowTop);
    EXPECT_LT(command_item(k).y, kCommandRowBottom);
  }
  EXPECT_EQ(command("システム", "TRK追加"), click(menu_name(1)) + click(command_item(3)));
  EXPECT_EQ(command("その他", "縮小"), click(menu_name(6)) + click(command_item(1)))
      << "full-width blanks aside";
  EXPECT_EQ(region_of(wave(100)), -1) << "the waveform is no region";
  EXPECT_GT(wave(100).y, kMarkDragTop);
  EXPECT_LT(wave(100).y, kMarkDragBottom);
  EXPECT_EQ(wave_ratio(0, 128).y, kEndLineTop) << "the height of ratio 128";
}

TEST(EditorScript, TheKeypadsArrowsAndTheListsRows) {
  const Keypad pad{kNumberX, kVerticalNumberY};
  Point up = keypad_up(kNumberX, kVerticalNumberY), down = keypad_down(kNumberX, kVerticalNumberY);
  EXPECT_EQ(pad.key_at(int16_t(up.x), int16_t(up.y)).key, KeypadKey::up);
  EXPECT_EQ(pad.key_at(int16_t(down.x), int16_t(down.y)).key, KeypadKey::down);
  for (int row : {0, int(kNumberRow)}) {
    Point p = list_row(kLoopListX, kLoopListY, row);
    EXPECT_EQ((p.y - kLoopListY) / kListRowHeight, row);
    EXPECT_GT(p.x, kLoopListX);
    EXPECT_LT(p.x, kLoopListX + kListWidth);
  }
  Point ok = ok_button();
  EXPECT_TRUE(kOkX0 < ok.x && ok.x < kOkX1 && kOkY0 < ok.y && ok.y < kOkY1);
  Point beside = beside_ok();
  EXPECT_TRUE(kBoxX0 < beside.x && beside.x < kOkX0 && kBoxY0 < beside.y && beside.y < kBoxY1);
}

}  // namespace
}  // namespace e2e
