// The interrupt model the sound board and the bus mouse stand on: delivery at machine calls
// only while the flag is set, masks, in-service nesting, the cascade, chaining.
#include <gtest/gtest.h>

#include <vector>

#include "machine/io.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

using pc98::FarPtr;
using pc98::Machine;
using pc98::Registers;

class InterruptTest : public quivar_test::MachineTest {
 protected:
  // A handler on `vector` that logs `tag` and, if asked, sends the end of interrupt.
  void hook(uint8_t vector, int tag, bool eoi_master, bool eoi_slave = false) {
    m_.set_vector(vector, m_.cpu().install([this, tag, eoi_master, eoi_slave](Registers&) {
      log_.push_back(tag);
      flag_inside_.push_back(m_.interrupt_flag());
      if (eoi_slave) m_.out8(0x08, 0x20);
      if (eoi_master) m_.out8(0x00, 0x20);
    }));
  }
  void unmask_master(uint8_t bit) { m_.out8(0x02, uint8_t(m_.in8(0x02) & ~bit)); }
  void unmask_slave(uint8_t bit) { m_.out8(0x0A, uint8_t(m_.in8(0x0A) & ~bit)); }

  std::vector<int> log_;
  std::vector<bool> flag_inside_;
};

TEST_F(InterruptTest, DeliveredAtTheNextMachineCallOnlyWhileTheFlagIsSet) {
  hook(0x0B, 3, true);
  unmask_master(0x08);
  m_.cli();
  m_.raise_irq(3);
  m_.in8(0x5F);
  m_.in8(0x5F);
  EXPECT_TRUE(log_.empty()) << "delivered with the interrupt flag clear";
  m_.sti();  // the pending request is taken at once
  EXPECT_EQ(log_, std::vector<int>{3});
  ASSERT_EQ(flag_inside_.size(), 1u);
  EXPECT_FALSE(flag_inside_[0]) << "a handler runs with the flag clear";
  EXPECT_TRUE(m_.interrupt_flag()) << "IRET restores the flag";
}

TEST_F(InterruptTest, MaskedLineWaitsUntilUnmasked) {
  hook(0x0B, 3, true);
  m_.out8(0x02, uint8_t(m_.in8(0x02) | 0x08));
  m_.raise_irq(3);
  m_.in8(0x5F);
  EXPECT_TRUE(log_.empty());
  unmask_master(0x08);
  EXPECT_EQ(log_, std::vector<int>{3});
}

TEST_F(InterruptTest, WithoutEndOfInterruptTheSameLineIsNotDeliveredAgain) {
  hook(0x0B, 3, false);
  unmask_master(0x08);
  m_.raise_irq(3);
  m_.in8(0x5F);
  m_.raise_irq(3);
  m_.in8(0x5F);
  EXPECT_EQ(log_.size(), 1u);
  m_.out8(0x00, 0x0B);  // OCW3: read the in-service register
  EXPECT_EQ(m_.in8(0x00), 0x08);
  m_.out8(0x00, 0x20);  // EOI: the second request is delivered at once
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(InterruptTest, HigherPriorityFirstAndSlaveThroughTheCascade) {
  hook(0x0B, 3, true);         // IRQ 3, master input 3
  hook(0x15, 13, true, true);  // IRQ 13, slave input 5
  unmask_master(0x08);
  unmask_slave(0x20);
  m_.cli();
  m_.raise_irq(13);
  m_.raise_irq(3);
  m_.sti();
  EXPECT_EQ(log_, (std::vector<int>{3, 13}));
}

TEST_F(InterruptTest, SlaveNeedsTheCascadeInputUnmaskedOnTheMaster) {
  hook(0x12, 10, true, true);
  unmask_slave(0x04);
  m_.out8(0x02, uint8_t(m_.in8(0x02) | 0x80));
  m_.raise_irq(10);
  m_.in8(0x5F);
  EXPECT_TRUE(log_.empty());
  unmask_master(0x80);
  EXPECT_EQ(log_, std::vector<int>{10});
}

TEST_F(InterruptTest, SlaveInServiceReadDecidesTheMasterEoi) {
  // The documented sequence: EOI to the slave, read its ISR, EOI the master only when 0.
  m_.set_vector(0x15, m_.cpu().install([this](Registers&) {
    m_.out8(0x08, 0x20);
    m_.out8(0x08, 0x0B);
    if (m_.in8(0x08) == 0) m_.out8(0x00, 0x20);
    log_.push_back(13);
  }));
  unmask_slave(0x20);
  m_.raise_irq(13);
  m_.in8(0x5F);
  m_.out8(0x00, 0x0B);
  EXPECT_EQ(m_.in8(0x00), 0) << "the master's cascade input is still in service";
  m_.raise_irq(13);
  m_.in8(0x5F);
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(InterruptTest, ChainingCallsThePreviousVectorsCode) {
  hook(0x0B, 1, false);
  FarPtr previous = m_.vector(0x0B);
  m_.set_vector(0x0B, m_.cpu().install([this, previous](Registers&) {
    log_.push_back(2);
    pc98::call_interrupt_handler(previous);
    m_.out8(0x00, 0x20);
  }));
  unmask_master(0x08);
  m_.raise_irq(3);
  m_.in8(0x5F);
  EXPECT_EQ(log_, (std::vector<int>{2, 1}));
  EXPECT_FALSE(flag_inside_.at(0)) << "the chained code also runs with the flag clear";
}

TEST_F(InterruptTest, PowerOnVectorIsALoneIret) {
  unmask_master(0x08);
  m_.raise_irq(3);
  m_.in8(0x5F);  // nothing installed: delivered to an IRET, no crash
  m_.out8(0x00, 0x0B);
  EXPECT_EQ(m_.in8(0x00), 0x08) << "nobody sent the end of interrupt";
}

TEST_F(InterruptTest, SameFunctionGetsTheSameAddress) {
  static int calls = 0;
  auto handler = +[] { ++calls; };
  FarPtr a = pc98::code_address(handler);
  FarPtr b = pc98::code_address(handler);
  EXPECT_EQ(a, b);
  Registers r;
  m_.call_interrupt_handler(a, r);
  EXPECT_EQ(calls, 1);
}

// A device that raises IRQ 3 every 100 us of machine time.
class Ticker : public pc98::TimedDevice {
 public:
  explicit Ticker(Machine& m) : m_(m) {}
  void advance_to(uint64_t now) override {
    while (next_ <= now) {
      m_.raise_irq(3);
      next_ += 100'000;
    }
  }
  uint64_t next_event_ns() const override { return next_; }

 private:
  Machine& m_;
  uint64_t next_ = 100'000;
};

TEST_F(InterruptTest, VirtualTimeAdvancesInASpinLoopAndIdleJumpsToTheNextEvent) {
  Ticker ticker(m_);
  m_.add_timed_device(&ticker);
  int ticks = 0;
  m_.set_vector(0x0B, m_.cpu().install([&](Registers&) {
    ++ticks;
    m_.out8(0x00, 0x20);
  }));
  unmask_master(0x08);
  // A loop that only polls a port sees time pass at about a microsecond a call.
  uint64_t start = m_.clock().now_ns();
  while (ticks < 3) m_.in8(0x5F);
  EXPECT_GE(m_.clock().now_ns() - start, 290'000u);
  EXPECT_LT(m_.clock().now_ns() - start, 400'000u);
  // A loop that idles jumps from event to event.
  while (ticks < 6) m_.idle();
  EXPECT_EQ(ticks, 6);
  m_.remove_timed_device(&ticker);
}

TEST_F(InterruptTest, IdleWithNothingToWaitForIsAStallNotAHang) {
  m_.set_stall_limit_ns(50'000'000);
  EXPECT_THROW(
      {
        for (;;) m_.idle();
      },
      pc98::MachineStalled);
}

}  // namespace

namespace {

TEST(CurrentMachineScope, AReplacedScopeLeavesTheNewerMachineCurrent) {
  quivar_test::ScratchDrive drive;
  pc98::Settings s = quivar_test::scratch_settings(drive, std::nullopt);
  pc98::Machine a(s), b(s);
  auto first = std::make_unique<pc98::CurrentMachine>(a);
  auto second = std::make_unique<pc98::CurrentMachine>(b);
  first.reset();  // the older scope ends first, as when a fixture is set up again
  EXPECT_EQ(&pc98::machine(), &b);
}

TEST(CurrentMachineScope, ADestroyedMachineIsNoLongerCurrent) {
  quivar_test::ScratchDrive drive;
  pc98::Settings s = quivar_test::scratch_settings(drive, std::nullopt);
  auto m = std::make_unique<pc98::Machine>(s);
  pc98::set_current_machine(m.get());
  m.reset();
  EXPECT_FALSE(pc98::has_machine());
}

}  // namespace
