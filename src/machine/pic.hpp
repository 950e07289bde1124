// The PC-9801's two 8259A interrupt controllers, cascaded.
//
//   master  port 00h  write: ICW1 / OCW2 (EOI) / OCW3 (select IRR or ISR for reading)
//                     read:  IRR or ISR, as OCW3 chose (IRR after reset)
//           port 02h  read/write: IMR (bit n = input n masked); ICW2..4 during set-up
//           inputs IRQ 0..7 -> vectors 08h..0Fh; input 7 is the slave's output
//   slave   port 08h / 0Ah, the same registers; inputs IRQ 8..15 -> vectors 10h..17h
//
// Edge-triggered, fixed priority (input 0 highest), fully nested: an input is delivered
// only while no input of equal or higher priority is in service.
#pragma once

#include <cstdint>

#include "machine/ports.hpp"

namespace pc98 {

class PortBus;

class Pic8259 {
 public:
  explicit Pic8259(uint8_t vector_base, uint8_t initial_mask)
      : vector_base_(vector_base), imr_(initial_mask) {}

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }
  uint8_t vector_base() const { return vector_base_; }

  void request(int input) { irr_ |= uint8_t(1u << input); }
  void cancel(int input) { irr_ &= uint8_t(~(1u << input)); }
  // The input that would be delivered now (given the extra request bits), or -1.
  int deliverable(uint8_t extra_requests = 0) const;
  void begin_service(int input);

  uint8_t read_command();
  void write_command(uint8_t value);
  uint8_t read_mask() const { return imr_; }
  void write_mask(uint8_t value);

 private:
  void end_of_interrupt_highest();

  uint8_t vector_base_;
  uint8_t irr_ = 0, isr_ = 0, imr_;
  bool read_isr_ = false;
  int init_words_left_ = 0;  // ICW2..ICW4 still expected on the mask port
  bool icw4_expected_ = false;
};

class InterruptControllers : public PortDevice {
 public:
  static constexpr uint16_t kMasterCommand = 0x00, kMasterMask = 0x02;
  static constexpr uint16_t kSlaveCommand = 0x08, kSlaveMask = 0x0A;
  static constexpr int kCascadeInput = 7;

  InterruptControllers();
  void attach(PortBus& bus);

  // A device line rose (IRQ 0..15) or its request was withdrawn before delivery.
  void request(int irq);
  void cancel(int irq);
  // Asked on every machine call: nothing requested and unmasked is the usual answer.
  bool has_deliverable() const {
    if (!(slave_.irr() & ~slave_.imr()) && !(master_.irr() & ~master_.imr())) return false;
    return any_deliverable();
  }
  // Accepts the deliverable request (sets its in-service bit) and returns its vector.
  uint8_t acknowledge();

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

 private:
  uint8_t cascade_bits() const;
  bool any_deliverable() const;

  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace pc98
