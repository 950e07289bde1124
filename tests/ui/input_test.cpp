// The mouse in both modes (set-up, the pointer following the host, the pointer's drawing
// and save area at the screen edges) and the keyboard side of wait_input.
#include "ui/input.hpp"

#include <gtest/gtest.h>

#include "host/common/pointer_feed.hpp"
#include "machine/bus_mouse.hpp"
#include "machine/io.hpp"
#include "machine/keyboard.hpp"
#include "machine/mouse_driver.hpp"
#include "ui/graphics.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_test::UiTest;

class InputTest : public UiTest {
 protected:
  // Dereferences the pointer unchecked, so the helpers built on it need a machine that has a bus
  // mouse.
  pc98::BusMouse& bus() { return *m().bus_mouse(); }
  // The host moves its pointer; time passes until the program has it.
  void move_host(int x, int y) {
    bus().set_pointer(x, y);
    settle();
  }
  void buttons_host(bool left, bool right) {
    bus().set_buttons(left, right);
    settle();
  }
  // Idles until the program has taken the report, with a limit so that a lost interrupt fails
  // instead of hanging. A failed ASSERT here leaves only this helper; the calling test carries on.
  void settle() {
    for (int i = 0; i < 1000 && bus().report_pending(); ++i) m().idle();
    ASSERT_FALSE(bus().report_pending()) << "the program never took the mouse's report";
  }
  // What show_cursor must leave at pointer pixel (px, py) over a background colour.
  static int expected_pointer_pixel(int row, int col, uint8_t background) {
    // Bit 15 is the leftmost column, so column 1 tests 4000h.
    uint16_t bit = uint16_t(0x8000 >> col);
    // The screen mask decides first: a set bit keeps the background whatever the cursor mask
    // holds. Where it is clear, the cursor mask chooses white (7) or black (0).
    if (kArrowCursor.screen_mask(row) & bit) return background;
    return (kArrowCursor.cursor_mask(row) & bit) ? 7 : 0;
  }
};

TEST_F(InputTest, OwnModeHooksTheMouseInterruptAndFollowsTheHost) {
  // Read before init_mouse so that the hooked vector can be compared with it, and the restored one
  // after shutdown. Vector 15h belongs to IRQ 13, which is input 5 of the slave controller, hence
  // the mask bit 20h.
  pc98::FarPtr before = m().vector(0x15);
  ASSERT_EQ(init_mouse(0), 0);
  EXPECT_EQ(mouse_state.mode, kMouseOwnMode);
  EXPECT_EQ(mouse_state.hooked, 1);
  EXPECT_EQ(mouse_state.saved_vector, before);
  EXPECT_NE(m().vector(0x15), before);
  EXPECT_EQ(m().pic().slave().imr() & 0x20, 0) << "IRQ 13 unmasked";
  EXPECT_TRUE(m().interrupt_flag());
  EXPECT_EQ(mouse_state.shown, 0) << "init leaves the pointer hidden";
  EXPECT_EQ(mouse_state.x, 320);
  EXPECT_EQ(mouse_state.y, 200);

  const int targets[][2] = {{100, 50}, {639, 399}, {0, 0}, {321, 201}, {5, 398}, {600, 3}};
  for (const auto& t : targets) {
    move_host(t[0], t[1]);
    EXPECT_EQ(mouse_state.x, t[0]);
    EXPECT_EQ(mouse_state.y, t[1]);
  }
  // The buttons go down and up one at a time, overlapping, so that a change in one must leave the
  // other's bit as it was.
  buttons_host(true, false);
  EXPECT_EQ(mouse_state.buttons, kLeftButton);
  buttons_host(true, true);
  EXPECT_EQ(mouse_state.buttons, kLeftButton | kRightButton);
  buttons_host(false, true);
  EXPECT_EQ(mouse_state.buttons, kRightButton);
  buttons_host(false, false);
  EXPECT_EQ(mouse_state.buttons, 0);

  shutdown_mouse();
  EXPECT_EQ(m().vector(0x15), before);
  EXPECT_EQ(mouse_state.hooked, 0);
  EXPECT_EQ(m().pic().slave().imr() & 0x20, 0x20) << "IRQ 13 masked again";
  EXPECT_FALSE(bus().in_use());
}

// A press and its release that both come before the mouse reports again (a tap, synthetic
// input): the program still sees the button go down, then up, in either mouse mode.
TEST_F(InputTest, APressAndReleaseBetweenTwoReportsAreBothSeen) {
  for (uint8_t driver : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(driver ? "driver mode" : "own mode");
    ASSERT_EQ(init_mouse(driver), 0);
    for (int click = 0; click < 3; ++click) {
      // Press and release are fed in the same host step, so the program gets no chance to run
      // between them.
      host().then([](pc98::Machine& mm) {
        pc98::feed_buttons(mm, true, false);
        pc98::feed_buttons(mm, false, false);
      });
      InputEvent e = wait_input();
      EXPECT_EQ(e.buttons, kLeftButton) << "click " << click;
      wait_release();
      EXPECT_EQ(mouse_state.buttons, 0);
      // Nothing may be left over, or the next click would begin with an old report.
      EXPECT_FALSE(pc98::mouse_report_pending(m()));
    }
    shutdown_mouse();
  }
}

TEST_F(InputTest, DriverModeTakesTheDriversEvents) {
  ASSERT_EQ(init_mouse(1), 0);
  EXPECT_EQ(mouse_state.mode, kMouseDriverMode);
  pc98::MouseDriver& drv = *m().mouse_driver();
  EXPECT_EQ(drv.hot_x(), 1);
  EXPECT_EQ(drv.hot_y(), 1);
  EXPECT_EQ(drv.screen_mask(0), 0x3FFF);
  EXPECT_EQ(drv.cursor_mask(13), 0x41C0);
  drv.set_pointer(77, 88);
  drv.set_buttons(false, true);
  for (int i = 0; i < 10 && drv.report_pending(); ++i) m().idle();
  EXPECT_EQ(mouse_state.x, 77);
  EXPECT_EQ(mouse_state.y, 88);
  EXPECT_EQ(mouse_state.buttons, kRightButton);
  EXPECT_FALSE(drv.pointer_shown());
  show_cursor();
  EXPECT_TRUE(drv.pointer_shown());
  // Show and hide do not nest: after two shows a single hide is enough to remove the pointer.
  show_cursor();
  hide_cursor();
  EXPECT_FALSE(drv.pointer_shown()) << "unbalanced calls change nothing";
  shutdown_mouse();
  EXPECT_FALSE(drv.in_use());
}

TEST_F(InputTest, NoMouseIsReported) {
  struct NoMouse : InputTest {};
  pc98::Settings s = m().settings();
  s.bus_mouse = false;
  s.mouse_driver = false;
  pc98::Machine bare(s);
  // Makes the bare machine the one init_mouse talks to. It is declared after the machine, so it is
  // destroyed before it.
  pc98::CurrentMachine current(bare);
  EXPECT_EQ(init_mouse(0), -1) << "port 7FDDh reads FFh";
  EXPECT_EQ(init_mouse(1), -1) << "the driver's reset gives AX = 0";
}

TEST_F(InputTest, ThePointerIsDrawnAndRemovedExactly) {
  paint(2);
  ASSERT_EQ(init_mouse(0), 0);
  move_host(203, 117);
  // Taken after the move, while the pointer is still hidden, so it holds pure background.
  std::vector<uint8_t> background = planes();
  show_cursor();
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      ASSERT_EQ(pixel(203 - 1 + c, 117 - 1 + r), expected_pointer_pixel(r, c, 2)) << r << "," << c;
  EXPECT_EQ(count_pixels(2), 640 * 400 - (count_pixels(7) + count_pixels(0)));
  EXPECT_EQ(display().charger_mode(), 0) << "the charger is left off";
  hide_cursor();
  EXPECT_EQ(planes(), background);
}

TEST_F(InputTest, TheShownPointerMovesWithTheInterrupt) {
  paint(5);
  ASSERT_EQ(init_mouse(0), 0);
  std::vector<uint8_t> background = planes();
  show_cursor();
  move_host(400, 300);
  EXPECT_EQ(pixel(400, 300), 7) << "the arrow's white tip is at the hot spot";
  // The pointer starts at 320,200, so 319,199 is the top left pixel of the block it first covered.
  EXPECT_EQ(pixel(319, 199), 5) << "the old place is restored";
  hide_cursor();
  EXPECT_EQ(planes(), background);
}

TEST_F(InputTest, AtTheEdgesNothingOutsideTheScreenIsDrawnOrSaved) {
  ASSERT_EQ(init_mouse(0), 0);
  struct Edge {
    int x, y;
  };
  // The four places on the border where the block is cut, plus one at the middle of the top edge;
  // at 639 only two of its 16 columns are visible.
  for (Edge e : {Edge{0, 0}, Edge{639, 200}, Edge{639, 399}, Edge{0, 399}, Edge{320, 0}}) {
    // Sentinels everywhere: the invisible part of each segment and the whole next row.
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 0x8000; ++i) display().plane(k)[i] = uint8_t(0x5A ^ (i * 13) ^ k);
    // The pointer is hidden here, so the move that follows draws nothing and this copy stays valid
    // as the background.
    std::vector<uint8_t> before = planes();
    move_host(e.x, e.y);
    show_cursor();
    std::vector<uint8_t> shown = planes();
    int changed_outside = 0, changed = 0;
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 0x8000; ++i) {
        // planes() returns the four planes one after another, 8000h bytes each.
        size_t at = size_t(k) * 0x8000 + size_t(i);
        if (shown[at] == before[at]) continue;
        ++changed;
        int row = i / 80, column = i % 80;
        // Rows y - 1 to y + 14 are the 16 rows of the block; the column range leaves a byte of
        // slack. At x = 639 it is 78 to 81, so a byte that wrapped into column 0 of the next row
        // counts as outside.
        bool inside = i < 32000 && row >= e.y - 1 && row <= e.y + 14 && column >= (e.x - 1) / 8 - 1 &&
                      column <= (e.x - 1) / 8 + 2;
        if (!inside) ++changed_outside;
      }
    }
    // Without this, a pointer that was not drawn at all would pass.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(changed_outside, 0) << "at " << e.x << "," << e.y;
    hide_cursor();
    EXPECT_EQ(planes(), before) << "at " << e.x << "," << e.y;
  }
}

TEST_F(InputTest, AtTheRightEdgeOnlyTheFirstByteIsDrawn) {
  paint(0);
  ASSERT_EQ(init_mouse(0), 0);
  move_host(639, 100);
  show_cursor();
  // The block starts at x = 638, which is 79 * 8 + 6: byte column 79, shifted by 6.
  EXPECT_EQ(mouse_state.draw_column, 79);
  EXPECT_EQ(mouse_state.draw_shift, 6);
  EXPECT_EQ(pixel(639, 100), 7);
  // The block covers rows 99 to 114. A byte written past column 79 would land in column 0 one row
  // lower, hence rows 100 to 115.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(pixel(0, 100 + r), 0) << "nothing wraps into the next row";
  hide_cursor();
}

TEST_F(InputTest, HidingTwiceRestoresTheBackgroundOnce) {
  paint(3);
  ASSERT_EQ(init_mouse(0), 0);
  show_cursor();
  hide_cursor();
  // A second restore would put the saved colour 3 back over this rectangle, and the plane
  // comparison would fail.
  fill_rect(300, 180, 340, 220, 9);  // the program draws where the pointer was
  std::vector<uint8_t> drawn = planes();
  hide_cursor();
  EXPECT_EQ(planes(), drawn);
  EXPECT_EQ(mouse_state.shown, 0);
}

TEST_F(InputTest, PointerCallsLeaveTheInterruptFlagAsTheyFoundIt) {
  ASSERT_EQ(init_mouse(0), 0);
  for (bool enabled : {true, false}) {
    if (enabled)
      m().sti();
    else
      m().cli();
    show_cursor();
    EXPECT_EQ(m().interrupt_flag(), enabled);
    // A repeated show, with the pointer already visible, must preserve the flag too.
    show_cursor();
    EXPECT_EQ(m().interrupt_flag(), enabled);
    hide_cursor();
    EXPECT_EQ(m().interrupt_flag(), enabled);
  }
  // The last pass left interrupts disabled, so they are turned on again.
  m().sti();
}

TEST_F(InputTest, EscArrivesAsTheRightButton) {
  ASSERT_EQ(init_mouse(0), 0);
  m().keyboard().press(pc98::key::kEsc, 0x1B);
  InputEvent e = wait_input();
  EXPECT_EQ(e.buttons, kRightButton);
  // Esc is used up by the translation and is not also returned as a key.
  EXPECT_EQ(e.key, kNoKey);
  EXPECT_EQ(e.x, 320);
  EXPECT_EQ(e.y, 200);
}

TEST_F(InputTest, AKeyWhileAButtonIsHeldReturnsBoth) {
  ASSERT_EQ(init_mouse(0), 0);
  buttons_host(true, false);
  m().keyboard().press(pc98::key::kE, 'e');
  InputEvent e = wait_input();
  EXPECT_EQ(e.buttons, kLeftButton);
  // The high byte is the key code and the low byte the character: 12h for the E key, 65h for 'e'.
  EXPECT_EQ(e.key, 0x1265);
  InputEvent again = wait_input();
  EXPECT_EQ(again.buttons, kLeftButton) << "a held button returns at once";
  EXPECT_EQ(again.key, kNoKey);
}

TEST_F(InputTest, WaitInputWaitsForAKeyOrAClick) {
  ASSERT_EQ(init_mouse(0), 0);
  // The pointer moves first and the key comes in a later step; the move alone must not end the
  // wait.
  host().then([](pc98::Machine& mm) { mm.bus_mouse()->set_pointer(10, 20); });
  host().then([](pc98::Machine& mm) { mm.keyboard().press(pc98::key::kReturn, 0x0D); });
  InputEvent e = wait_input();
  EXPECT_EQ(e.key, 0x1C0D);
  EXPECT_EQ(e.buttons, 0);
  EXPECT_GT(host().idles(), 1) << "it waited, calling idle";
}

TEST_F(InputTest, KeysAndShiftState) {
  EXPECT_EQ(read_key(), kNoKey);
  m().keyboard().press(pc98::key::kShift, 0);
  m().keyboard().press(pc98::key::kGrph, 0);
  // Shift is bit 0 and GRPH bit 3, together 09h. Neither puts a code in the buffer, so the first
  // key read afterwards is the left arrow.
  EXPECT_EQ(read_shift_state(), 0x09);
  m().keyboard().press(pc98::key::kLeft, 0x08);
  m().keyboard().press(pc98::key::kDelete, 0x7F);
  EXPECT_EQ(read_key(), 0x3B08);
  EXPECT_EQ(read_key(), 0x397F);
  EXPECT_EQ(read_key(), kNoKey);
  for (int i = 0; i < 5; ++i) m().keyboard().press(pc98::key::kQ, 'q');
  flush_keyboard();
  EXPECT_EQ(read_key(), kNoKey);
  EXPECT_EQ(m().keyboard().buffered(), 0u);
}

TEST_F(InputTest, WaitReleaseReturnsOnceTheButtonsAreUp) {
  ASSERT_EQ(init_mouse(0), 0);
  buttons_host(true, true);
  // Only the left button goes up in the first step, so the wait must go on until the second. No
  // pending steps at the end shows that both ran.
  host().then([](pc98::Machine& mm) { mm.bus_mouse()->set_buttons(false, true); });
  host().then([](pc98::Machine& mm) { mm.bus_mouse()->set_buttons(false, false); });
  wait_release();
  EXPECT_EQ(mouse_state.buttons, 0);
  EXPECT_EQ(host().pending(), 0u);
}

}  // namespace
