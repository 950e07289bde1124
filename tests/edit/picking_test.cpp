// Picking positions on the waveform: the address under a column, a click, a drag, the
// cancels, and the scrolling that stays possible while picking.
#include "edit/commands/picking.hpp"

#include <gtest/gtest.h>

#include "machine/keyboard.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"

namespace {

using namespace quivar_test::places;

// Each test queues its mouse and keyboard input first and only then calls the picking function,
// which works through the queue while it waits. A check that must see the screen in the middle of
// a pick therefore goes into a queued look step, between two moves. The track of 100000 one-byte
// frames makes a column worth 30 addresses, so column 100 stands for 3000.
class PickingTest : public view_test::ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    make_current(std::string(100000, '\0'), 1, 8, 3);  // 30 frames a column
  }
};

TEST_F(PickingTest, TheAddressUnderAColumn) {
  EXPECT_EQ(address_under_column(0), 0);
  EXPECT_EQ(address_under_column(100), 3000);
  view.view_start = 99000;
  // 99000 + 33 * 30 = 99990 is still inside the data; one column more gives 100020, which is held
  // at the last frame, 99999.
  EXPECT_EQ(address_under_column(33), 99990);
  EXPECT_EQ(address_under_column(34), 99999) << "past the data: the last frame";
  make_current(std::string(4000, '\0'), 2, 16, 3);
  view.horizontal_magnification = 2;
  // 7 columns * 2 frames * 4 bytes = 56, counted from a view start of 0.
  EXPECT_EQ(address_under_column(7), 56);
  // 639 * 8 = 5112 lies past the 4000 bytes, so the result is the start of the last whole frame,
  // 4000 - 4.
  EXPECT_EQ(address_under_column(639), 3996) << "past the data: the last frame of 4 bytes";
  make_current("", 1, 8, 3);
  EXPECT_EQ(address_under_column(300), 0) << "an empty track";
}

TEST_F(PickingTest, AClickOnTheWaveformTakesItsColumnAndTheCursorFollows) {
  bool cursor_at_100 = false;
  move_to(wave(100));
  // Runs during the pick, so the result is kept in a local and checked after pick_address returns.
  look([&] { cursor_at_100 = pixel(100, 152) == 10 && pixel(100, 248) == 10 && pixel(100, 151) == 0; });
  look([&] { EXPECT_TRUE(shows_text(70, 384, "00003000", 15)) << "the address read-out"; });
  move_to(wave(50));
  look([&] { EXPECT_EQ(pixel(100, 152), 0) << "the old cursor is gone"; });
  // The pointer is at column 50 here: had RETURN taken the pick, the result would be 1500, not
  // 6000.
  key(pc98::key::kReturn, 0x0D);  // RETURN does not take it
  click(wave(200));
  EXPECT_EQ(pick_address(0), 6000);
  EXPECT_TRUE(cursor_at_100);
}

TEST_F(PickingTest, TheRightButtonAndEscCancel) {
  click(wave(200), kRightButton);
  EXPECT_EQ(pick_address(0), kPickCancelled);
  key(pc98::key::kEsc, 0x1B);
  EXPECT_EQ(pick_address(0), kPickCancelled);
}

TEST_F(PickingTest, ScrollingWhilePicking) {
  struct Case {
    const char* name;
    std::function<void(PickingTest&)> user;
    int32_t view_start;
  };
  // An icon or arrow step is 64 columns, 64 * 30 = 1920. With SHIFT the view stops a full screen
  // before the end, 640 * 30 = 19200. The scroll bar maps its 640 columns to the whole track: 321
  // * 100000 / 640 = 50156.
  const Case cases[] = {
      {"the right icon", [](PickingTest& t) { t.click(icon(kScrollRightButton)); }, 1920},
      {"the right arrow", [](PickingTest& t) { t.key(pc98::key::kRight, 0); }, 1920},
      {"SHIFT + right", [](PickingTest& t) { t.key(pc98::key::kRight, 0, true); }, 100000 - 19200},
      // On the scroll bar the view start is not rounded (to a frame of 1 byte here anyway).
      {"the scroll bar", [](PickingTest& t) { t.click(scroll_bar(321)); }, 321 * 12500 / 80},
      {"a click elsewhere", [](PickingTest& t) { t.click(500, 20); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.view_start = 0;
    c.user(*this);
    click(wave(0));
    EXPECT_EQ(pick_address(0), c.view_start) << "column 0 of the scrolled view";
    EXPECT_EQ(view.view_start, c.view_start);
    while (host().pending()) host().idle(m());
  }
}

TEST_F(PickingTest, ADragTakesTheColumnAtTheRelease) {
  // The button is already down when the pick starts, as in a drag.
  mouse_state.buttons = kLeftButton;
  move_to(wave(100));
  move_to(50, 380);  // released below the waveform
  buttons(0);
  EXPECT_EQ(pick_address(1), 1500);
  mouse_state.buttons = kLeftButton;
  // The pointer has not moved since the first drag, so the address is again 50 * 30.
  buttons(kLeftButton | kRightButton);  // another button: not a cancel, the pick is taken
  buttons(0);
  EXPECT_EQ(pick_address(1), 1500);
  mouse_state.buttons = kLeftButton;
  // The left button goes up while the right one is down, and this does cancel.
  buttons(kRightButton);
  buttons(0);
  EXPECT_EQ(pick_address(1), kPickCancelled);
}

TEST_F(PickingTest, ARangeIsOrdered) {
  int32_t start = -5, end = -5;
  click(wave(200));
  click(wave(100));
  EXPECT_EQ(pick_range("範囲", &start, &end), 0);
  EXPECT_EQ(start, 3000);
  EXPECT_EQ(end, 6000);
  click(wave(100));
  click(100, 250);
  EXPECT_EQ(pick_range("範囲", &start, &end), 0);
  EXPECT_EQ(start, end) << "the same frame twice: an empty range";
  click(wave(100));
  click(100, 250, kRightButton);
  EXPECT_EQ(pick_range("範囲", &start, &end), -1);
}

// The ratio grows by 2 for each row away from row 200, up or down: row 150 is 50 rows off and
// gives 100.
TEST_F(PickingTest, TheRatioFollowsThePointersHeight) {
  const std::pair<int16_t, int16_t> rows[] = {{200, 0},  {136, 128}, {264, 128},
                                              {72, 256}, {328, 256}, {150, 100}};
  for (auto [y, expected] : rows) {
    SCOPED_TRACE(y);
    int32_t address = -1;
    int16_t ratio = -1;
    click(10, y);
    ASSERT_EQ(pick_address_and_ratio(&address, &ratio), 0);
    EXPECT_EQ(address, 300);
    EXPECT_EQ(ratio, expected);
  }
  int32_t address = -1;
  int16_t ratio = -1;
  click(wave(10), kRightButton);
  EXPECT_EQ(pick_address_and_ratio(&address, &ratio), -1);
}

}  // namespace
