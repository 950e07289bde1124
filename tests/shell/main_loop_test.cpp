// The main loop's tables: keys with their shift bits, the menu slots, the mark-drag test and
// the dispatch of an event.
#include "shell/main_loop.hpp"

#include <gtest/gtest.h>

#include "machine/keyboard.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "ui/menus.hpp"

namespace {

using view_test::ViewTest;

// The character code in the low byte is replaced by the shift bits, so a command is matched by
// scan code: 0x1071 (q) and 0x1051 (Q) both give 0x10 in the high byte. CAPS and KANA are left out
// of the result, or a locked key would miss its table entry.
TEST(KeyCommandTest, KeepsTheScanCodeAndTheShiftGrphAndCtrlBits) {
  using namespace pc98::shift_bit;
  EXPECT_EQ(key_command_of(0x3B00, 0), 0x3B00);
  EXPECT_EQ(key_command_of(0x3900, kShift), 0x3901);
  EXPECT_EQ(key_command_of(0x3B00, kGrph), 0x3B08);
  EXPECT_EQ(key_command_of(0x3B00, kCtrl), 0x3B10) << "CTRL + left arrow is no table entry";
  EXPECT_EQ(key_command_of(0x1071, kCaps | kKana), 0x1000) << "CAPS and KANA locked still match Q";
  EXPECT_EQ(key_command_of(0x1051, kShift | kCaps), 0x1001) << "SHIFT + Q is no table entry";
}

// The slot is (x - 16) / 88, so 104 gives 1. The right limit is the item count times 88 with no 16
// added: 7 * 88 = 616 is already outside, although (616 - 16) / 88 would still be 6. The last slot
// is therefore 16 pixels narrower than the middle ones.
TEST(MenuItemTest, SlotsOf88PixelsFrom16) {
  EXPECT_EQ(menu_item_at(16, 7), -1);
  EXPECT_EQ(menu_item_at(17, 7), 0);
  EXPECT_EQ(menu_item_at(100, 7), 0) << "the gap after the first button";
  EXPECT_EQ(menu_item_at(104, 7), 1);
  EXPECT_EQ(menu_item_at(615, 7), 6);
  EXPECT_EQ(menu_item_at(616, 7), -1);
  EXPECT_EQ(menu_item_at(300, 3), -1) << "300 >= 264: past a three-item row";
  EXPECT_EQ(menu_item_at(263, 3), 2);
}

// Column 104 lies within four of both the play start (100) and the loop start (103), so the order
// of the tests decides there. Column 97 is 3 from the play start but 6 from the loop start, so it
// stays the play start's even with the loop on.
TEST(MarkHitTest, WithinFourColumnsLoopMarksFirst) {
  view.mark_columns[0] = 100;  // play start
  view.mark_columns[1] = 300;  // play end
  view.mark_columns[2] = 103;  // loop start
  view.mark_columns[3] = 500;  // loop end
  marks.loop_count = 0;
  EXPECT_EQ(mark_hit_at(104), MarkHit::play_start) << "loop marks do not count while the loop is off";
  EXPECT_EQ(mark_hit_at(500), MarkHit::none);
  EXPECT_EQ(mark_hit_at(304), MarkHit::play_end);
  EXPECT_EQ(mark_hit_at(305), MarkHit::none) << "column + 5 is not a hit";
  EXPECT_EQ(mark_hit_at(296), MarkHit::play_end);
  EXPECT_EQ(mark_hit_at(295), MarkHit::none);
  marks.loop_count = -1;
  EXPECT_EQ(mark_hit_at(104), MarkHit::loop_start) << "the loop start is tested first";
  EXPECT_EQ(mark_hit_at(97), MarkHit::play_start);
  EXPECT_EQ(mark_hit_at(504), MarkHit::loop_end);
  // There is no fixture here to reset the shared marks and view, so the test puts them back
  // itself.
  marks = MarkSet{};
  view = ViewState{};
}

class DispatchTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    make_current(std::string(100000, '\0'), 1, 8, 3);
  }
  InputEvent key(uint16_t word) { return InputEvent{320, 200, 0, word}; }
  InputEvent click(int16_t x, int16_t y, uint16_t buttons = kLeftButton) {
    return InputEvent{x, y, buttons, kNoKey};
  }
};

TEST_F(DispatchTest, KeysAndRegionsScrollTheView) {
  using namespace pc98::shift_bit;
  struct Case {
    InputEvent event;
    uint16_t shift;
    int32_t view_start;
  };
  // The cases share one view: each starts from the view_start the one before left, so their order
  // matters, and a repeated value means the event did nothing. 80800 is 100000 - 19200, ten steps
  // of 1920 before the end. A click at row 340 maps the column to the whole track instead, 639 *
  // 100000 / 640 = 99843, which may lie beyond 80800.
  const Case cases[] = {
      {key(0x3C00), 0, 1920},
      {key(0x3C00), kCaps, 3840},
      {key(0x3B00), 0, 1920},
      {key(0x3C00), kShift, 80800},
      {key(0x3B00), kShift, 0},
      {key(0x3C00), kCtrl, 0},
      {click(320, 56), 0, 1920},
      {click(320, 56, kRightButton), 0, 1920},
      {click(280, 50, kLeftButton | kRightButton), 0, 1920},
      {click(296, 56), 0, 1920},
      {click(280, 56), 0, 0},
      {click(639, 340), 0, 639 * 12500 / 80},
      {click(0, 343), 0, 0},
      {click(10, 344), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("event at " + std::to_string(c.event.x) + "," + std::to_string(c.event.y) + " key " +
                 std::to_string(c.event.key) + " shift " + std::to_string(c.shift));
    dispatch_input(c.event, c.shift);
    EXPECT_EQ(view.view_start, c.view_start);
  }
}

TEST_F(DispatchTest, TheMenuRowChoosesTheCommandRow) {
  dispatch_input(click(150, 390, kRightButton), 0);
  EXPECT_EQ(current_menu, 1) << "a right click on the menu row selects";
  // x = 16 is no slot, so the row chosen by the click before, (150 - 16) / 88 = 1, stays.
  dispatch_input(click(16, 390), 0);
  EXPECT_EQ(current_menu, 1);
  dispatch_input(click(600, 399), 0);
  EXPECT_EQ(current_menu, 6);
  dispatch_input(click(600, 384), 0);
  EXPECT_EQ(current_menu, 6) << "row 384 is above the menu row";
}

}  // namespace
