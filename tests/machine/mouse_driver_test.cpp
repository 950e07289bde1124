// The INT 33h driver: reset, the event handler with its conditions, show and hide.
#include "machine/mouse_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

// Plays both sides of the mouse: a test moves the host's mouse through drv() and calls the INT 33h
// services as the program would. The installed handler only records what it was given, so the
// checks run after delivery, outside the interrupt.
class MouseDriverTest : public quivar_test::MachineTest {
 protected:
  struct Event {
    uint16_t ax, bx, cx, dx;
    bool flag;
  };
  void install_handler(uint16_t mask) {
    pc98::FarPtr h = m_.cpu().install([this](pc98::Registers& r) {
      // The interrupt flag is sampled during the call, since the caller's state could differ once
      // the interrupt has returned.
      events_.push_back({r.ax, r.bx, r.cx, r.dx, m_.interrupt_flag()});
    });
    pc98::int33_set_event_handler(mask, h);
  }
  // The program waits (the driver may hand over its next change), then any machine call
  // takes the interrupt.
  void deliver() {
    m_.idle();
    m_.in8(0x5F);
  }
  pc98::MouseDriver& drv() { return *m_.mouse_driver(); }
  std::vector<Event> events_;
};

TEST_F(MouseDriverTest, ResetReportsTheDriver) {
  pc98::MouseResetResult r = pc98::int33_reset();
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(r.bx, 2);
  // 0x20 is bit 5 of the slave controller's mask register; a clear bit lets that line through.
  EXPECT_EQ(m_.pic().slave().imr() & 0x20, 0) << "its interrupt line is unmasked";
  EXPECT_FALSE(drv().pointer_shown());
  EXPECT_EQ(drv().x(), 320);
  EXPECT_EQ(drv().y(), 200);
}

TEST_F(MouseDriverTest, WithoutADriverResetGivesZero) {
  pc98::Settings s = settings();
  s.mouse_driver = false;
  pc98::Machine bare(s);
  // The INT 33h calls take no machine argument and reach the current one, so the machine without a
  // driver has to be made current first.
  pc98::CurrentMachine current(bare);
  EXPECT_EQ(pc98::int33_reset().ax, 0);
  pc98::int33_show_cursor();  // harmless
}

TEST_F(MouseDriverTest, EventsReachTheHandlerAsInterrupts) {
  pc98::int33_reset();
  install_handler(0xFFFF);
  drv().set_pointer(30, 40);
  EXPECT_TRUE(drv().report_pending());
  deliver();
  drv().set_buttons(true, false);
  deliver();
  // One call changes both buttons, so a single event carries two bits, left up and right down, and
  // bx is 2 for the right button alone.
  drv().set_buttons(false, true);
  deliver();
  // No wait separates the move from the release, so both arrive in one call with cx already 31 and
  // bx 0.
  drv().set_pointer(31, 40);
  drv().set_buttons(false, false);
  deliver();
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[0].ax, pc98::mouse_event::kMoved);
  EXPECT_EQ(events_[0].cx, 30);
  EXPECT_EQ(events_[0].dx, 40);
  EXPECT_EQ(events_[1].ax, pc98::mouse_event::kLeftDown);
  EXPECT_EQ(events_[1].bx, 1);
  EXPECT_EQ(events_[2].ax, pc98::mouse_event::kLeftUp | pc98::mouse_event::kRightDown);
  EXPECT_EQ(events_[2].bx, 2);
  EXPECT_EQ(events_[3].ax, pc98::mouse_event::kMoved | pc98::mouse_event::kRightUp)
      << "events between two deliveries combine";
  EXPECT_EQ(events_[3].cx, 31);
  EXPECT_EQ(events_[3].bx, 0);
  for (const Event& e : events_) EXPECT_FALSE(e.flag) << "called inside the interrupt";
  EXPECT_FALSE(drv().report_pending());
  // The slave's interrupts pass through the master, so both in-service registers must be empty; a
  // bit left set would hold back later interrupts of the same or lower priority.
  EXPECT_EQ(m_.pic().slave().isr(), 0) << "end of interrupt given";
  EXPECT_EQ(m_.pic().master().isr(), 0);
}

// A press and a release before the handler was called: two calls, in order, each with the
// buttons after its change, the second only after the program has waited again.
TEST_F(MouseDriverTest, EachChangeOfTheButtonsIsACallOfItsOwn) {
  pc98::int33_reset();
  install_handler(0xFFFF);
  drv().set_buttons(true, false);
  drv().set_buttons(false, false);
  // A bare port read, without idle(), is enough for the first change, but the same read below does
  // not bring the second.
  m_.in8(0x5F);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].ax, pc98::mouse_event::kLeftDown);
  EXPECT_EQ(events_[0].bx, 1);
  m_.in8(0x5F);
  EXPECT_EQ(events_.size(), 1u) << "the release waits until the program has looked";
  EXPECT_TRUE(drv().report_pending());
  deliver();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].ax, pc98::mouse_event::kLeftUp);
  EXPECT_EQ(events_[1].bx, 0);
  EXPECT_FALSE(drv().report_pending());
}

TEST_F(MouseDriverTest, TheMaskSelectsTheEvents) {
  pc98::int33_reset();
  install_handler(pc98::mouse_event::kLeftDown);
  drv().set_pointer(5, 5);
  // A masked-out move raises no report, yet the position is kept: the later press delivers cx 5,
  // without the moved bit in ax.
  EXPECT_FALSE(drv().report_pending());
  deliver();
  EXPECT_TRUE(events_.empty());
  drv().set_buttons(true, false);
  deliver();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].ax, pc98::mouse_event::kLeftDown);
  EXPECT_EQ(events_[0].cx, 5);
}

TEST_F(MouseDriverTest, NothingIsDeliveredWhileInterruptsAreOff) {
  pc98::int33_reset();
  install_handler(0xFFFF);
  m_.cli();
  drv().set_pointer(1, 2);
  deliver();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(drv().report_pending());
  m_.sti();
  // sti() itself takes the waiting interrupt; no further port read is needed.
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(MouseDriverTest, ShowAndHideCount) {
  pc98::int33_reset();
  pc98::int33_show_cursor();
  EXPECT_TRUE(drv().pointer_shown());
  // As a count that shows the pointer at 0 and starts at -1 after reset: show gives 0, this second
  // show stays at 0, hide gives -1, hide -2, show -1 and the last show 0.
  pc98::int33_show_cursor();
  pc98::int33_hide_cursor();
  EXPECT_FALSE(drv().pointer_shown()) << "show stops counting at shown";
  pc98::int33_hide_cursor();
  pc98::int33_show_cursor();
  EXPECT_FALSE(drv().pointer_shown()) << "two hides need two shows";
  pc98::int33_show_cursor();
  EXPECT_TRUE(drv().pointer_shown());
}

TEST_F(MouseDriverTest, AResetKeepsTheHostsPosition) {
  drv().set_pointer(600, 10);
  pc98::int33_reset();
  EXPECT_EQ(drv().x(), 600);
  EXPECT_EQ(drv().y(), 10);
  // Positions outside the screen are clamped, not refused: -5 becomes 0 and 1000 becomes 399, the
  // last line.
  drv().set_pointer(-5, 1000);
  EXPECT_EQ(drv().x(), 0);
  EXPECT_EQ(drv().y(), 399);
}

}  // namespace
