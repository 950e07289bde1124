// The bus-mouse interface: the 8255's ports, latching, the interrupt at its rate, and the
// counts that bring a program's pointer onto the host's.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/bus_mouse.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

class BusMouseTest : public quivar_test::MachineTest {
 protected:
  pc98::BusMouse& bus() { return *m_.bus_mouse(); }
  // What a program's handler does: latch, read four nibbles, drop the latch.
  struct Report {
    int dx, dy;
    // The whole byte of the final read: the low nibble of y below, the buttons in bits 7 and 5.
    uint8_t last;
  };
  // Raising bit 7 of port C latches the counts, and it stays high through all four reads so that
  // they belong to one sample. Bit 6 picks y over x and bit 5 the high nibble over the low: B0h,
  // 90h, F0h, D0h. Bit 4 keeps the interrupt off meanwhile, and the closing 00h drops the latch
  // and turns it on again.
  Report take() {
    m_.out8(0x7FDD, 0xB0);
    uint8_t xh = uint8_t(m_.in8(0x7FD9) << 4);
    m_.out8(0x7FDD, 0x90);
    uint8_t xl = m_.in8(0x7FD9) & 0x0F;
    m_.out8(0x7FDD, 0xF0);
    uint8_t yh = uint8_t(m_.in8(0x7FD9) << 4);
    m_.out8(0x7FDD, 0xD0);
    uint8_t last = m_.in8(0x7FD9);
    m_.out8(0x7FDD, 0x00);
    // The joined nibbles are a signed byte: Fh and 6h make F6h, which is -10.
    return {int8_t(xh | xl), int8_t(yh | (last & 0x0F)), last};
  }
  // 93h is an 8255 mode byte: ports A and B and the lower half of C are inputs, the upper half of
  // C is output. The 00h then leaves the latch low and the interrupt on.
  void start() {
    m_.out8(0x7FDF, 0x93);
    m_.out8(0x7FDD, 0x00);
  }
};

TEST_F(BusMouseTest, PortCReadsBackItsUpperHalf) {
  m_.out8(0x7FDF, 0x93);
  m_.out8(0x7FDD, 0x10);
  EXPECT_EQ(m_.in8(0x7FDD), 0x10);
  // With bit 7 clear the control port sets or resets one bit of port C: bits 3 to 1 give its
  // number and bit 0 its new value. 0Fh is therefore bit 7 to 1, and 08h below is bit 4 to 0.
  m_.out8(0x7FDF, 0x0F);  // set bit 7
  EXPECT_EQ(m_.in8(0x7FDD), 0x90);
  m_.out8(0x7FDF, 0x08);  // reset bit 4
  EXPECT_EQ(m_.in8(0x7FDD), 0x80);
  EXPECT_EQ(m_.in8(0x7FDB), 0xFF);
}

TEST_F(BusMouseTest, WithoutTheInterfaceThePortsAreOpenBus) {
  pc98::Settings s = settings();
  s.bus_mouse = false;
  pc98::Machine bare(s);
  bare.out8(0x7FDD, 0x10);
  EXPECT_EQ(bare.in8(0x7FDD), 0xFF);
  EXPECT_EQ(bare.bus_mouse(), nullptr);
}

TEST_F(BusMouseTest, ButtonsAreLiveAndLowActive) {
  start();
  const struct {
    bool left, right;
    // The left button is bit 7 and the right bit 5, and a pressed one reads 0, so left alone
    // leaves 20h.
    uint8_t bits;
  } cases[] = {{false, false, 0xA0}, {true, false, 0x20}, {false, true, 0x80}, {true, true, 0x00}};
  for (const auto& c : cases) {
    bus().set_buttons(c.left, c.right);
    EXPECT_EQ(m_.in8(0x7FD9) & 0xA0, c.bits);
  }
}

// A press and its release between two latches: the first latch reports the press (the level
// is up again already), the next, once the program has waited, the release.
TEST_F(BusMouseTest, APressAndReleaseBetweenTwoLatchesAreReportedInTurn) {
  start();
  bus().set_buttons(true, false);
  bus().set_buttons(false, false);
  EXPECT_EQ(take().last & 0xA0, 0x20) << "the press";
  EXPECT_EQ(take().last & 0xA0, 0x20) << "still the press: the program has not waited";
  EXPECT_TRUE(bus().report_pending());
  bus().program_waits();
  EXPECT_EQ(take().last & 0xA0, 0xA0) << "the release";
  EXPECT_FALSE(bus().report_pending());
  EXPECT_EQ(m_.in8(0x7FD9) & 0xA0, 0xA0) << "the level again";
}

TEST_F(BusMouseTest, InterruptsComeAtTheRateWhileEnabled) {
  const struct {
    uint8_t code;
    uint32_t hz;
  } rates[] = {{0, 120}, {1, 60}, {2, 30}, {3, 15}};
  for (const auto& r : rates) {
    start();
    // Each step of the code halves the rate, from 120 Hz at 0 to 15 Hz at 3.
    m_.out8(0xBFDB, r.code);
    EXPECT_EQ(bus().rate_hz(), r.hz);
    uint64_t before = bus().interrupts_raised();
    uint64_t t0 = m_.clock().now_ns();
    while (m_.clock().now_ns() < t0 + 1'000'000'000) m_.advance_to_next_event(t0 + 1'000'000'000);
    uint64_t n = bus().interrupts_raised() - before;
    // The second measured need not line up with the periods, so one interrupt fewer than the rate
    // is accepted, but none more.
    EXPECT_GE(n, r.hz - 1) << r.hz;
    EXPECT_LE(n, r.hz) << r.hz;
  }
  m_.out8(0x7FDD, 0x10);  // interrupt off
  uint64_t before = bus().interrupts_raised();
  m_.clock().advance_by(1'000'000'000);
  m_.catch_up();
  EXPECT_EQ(bus().interrupts_raised(), before);
  // With the interrupt off the device reports no next event, so it gives idling code nothing to
  // stop at.
  EXPECT_EQ(bus().timing().next_event_ns(), UINT64_MAX);
}

TEST_F(BusMouseTest, TheIrqReachesVector15h) {
  int calls = 0;
  m_.set_vector(0x15, m_.cpu().install([&](pc98::Registers&) {
    ++calls;
    // The request comes through the slave, so both controllers need their end of interrupt before
    // the next one can be delivered.
    m_.out8(0x08, 0x20);
    m_.out8(0x00, 0x20);
  }));
  m_.out8(0x0A, m_.in8(0x0A) & ~0x20);
  start();
  // A period at 120 Hz is about 8.33 ms, so 20 ms hold two. They are caught up in one go and merge
  // into one request; the 9 ms below reach the third, due at 25 ms.
  m_.clock().advance_by(20'000'000);
  m_.catch_up();
  EXPECT_EQ(calls, 1) << "two periods passed, one request kept";
  m_.clock().advance_by(9'000'000);
  m_.catch_up();
  EXPECT_EQ(calls, 2);
}

// The interface never sees the program's x and y. It can still hit the target from any start,
// because large counts first drive the pointer into a corner, where clamping makes its position
// known. At -128 a latch, x goes 639, 511, 383, 255, 127, 0.
TEST_F(BusMouseTest, CountsBringAClampingPointerOntoTheHostsPointer) {
  start();
  // A program's pointer, starting anywhere, adding the counts and clamping to the screen.
  for (auto start_at : {std::pair{320, 200}, std::pair{0, 0}, std::pair{639, 399}}) {
    m_.out8(0x7FDF, 0x93);  // the program starts again
    m_.out8(0x7FDD, 0x00);
    int x = start_at.first, y = start_at.second;
    for (auto target : {std::pair{100, 50}, std::pair{639, 399}, std::pair{0, 0}, std::pair{500, 7}}) {
      bus().set_pointer(target.first, target.second);
      int latches = 0;
      // The limit of 50 turns a report that never ends into a failed check instead of a hang.
      while (bus().report_pending() && latches < 50) {
        Report r = take();
        ASSERT_GE(r.dx, -128);
        ASSERT_LE(r.dx, 127);
        x = std::clamp(x + r.dx, 0, 639);
        y = std::clamp(y + r.dy, 0, 399);
        ++latches;
      }
      EXPECT_EQ(x, target.first);
      EXPECT_EQ(y, target.second);
      // The interface's own idea of the program's pointer must agree with it, since later counts
      // start from there.
      EXPECT_EQ(bus().reported_x(), target.first);
      EXPECT_EQ(bus().reported_y(), target.second);
      Report none = take();
      EXPECT_EQ(none.dx, 0) << "nothing more once there";
      EXPECT_EQ(none.dy, 0);
    }
  }
}

TEST_F(BusMouseTest, PositionsOutsideTheScreenAreClamped) {
  start();
  bus().set_pointer(-50, 9999);
  int x = 300, y = 300;
  for (int i = 0; i < 50 && bus().report_pending(); ++i) {
    Report r = take();
    x = std::clamp(x + r.dx, 0, 639);
    y = std::clamp(y + r.dy, 0, 399);
  }
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 399);
}

TEST_F(BusMouseTest, OnlyARisingLatchEdgeTakesTheCounts) {
  start();
  bus().set_pointer(10, 10);
  // Bit 7 rises here and the counts are taken; bits 6 and 5 are clear, which selects the low
  // nibble of x.
  m_.out8(0x7FDD, 0x80);
  m_.out8(0x7FDD, 0x90);  // still high: no new latch
  EXPECT_EQ(m_.in8(0x7FD9) & 0x0F, 0x00) << "-128: low nibble 0";
  // Only the nibble selection changes, so this reads the other half of the same latched -128
  // (80h).
  m_.out8(0x7FDD, 0xB0);
  EXPECT_EQ(m_.in8(0x7FD9) & 0x0F, 0x08) << "-128: high nibble 8";
  EXPECT_FALSE(bus().report_pending()) << "bit 4 set: its interrupt is off while it is read";
  m_.out8(0x7FDD, 0x00);
  EXPECT_TRUE(bus().report_pending()) << "one latch is not the corner yet";
}

TEST_F(BusMouseTest, NotInUseNothingIsPending) {
  bus().set_pointer(10, 10);
  bus().set_buttons(true, false);
  EXPECT_FALSE(bus().in_use());
  EXPECT_FALSE(bus().report_pending());
  // The position and button set before the program started are kept, and become a pending report
  // once it programs the ports.
  start();
  EXPECT_TRUE(bus().report_pending());
}

}  // namespace
