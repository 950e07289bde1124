/*
 * Models two cascaded interrupt controllers, each as a set of request, mask and in-service bits.
 * Devices latch requests, the program writes masks and commands through four ports, and
 * acknowledge() moves the winning request into service and yields its vector. A slave request is
 * not latched in the master; it is worked out afresh as master input 7 at each query. Delivering
 * one sets an in-service bit in both controllers, so each needs its own end of interrupt.
 */
#include "machine/pic.hpp"

namespace pc98 {

namespace {
constexpr uint8_t kIcw1 = 0x10;  // bit 4 of a command byte: initialisation
constexpr uint8_t kOcw3 = 0x08;  // bit 3 (with bit 4 clear): OCW3
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;

// The master is masked but for the cascade input and inputs 0-1 (timer and keyboard,
// which the BIOS owns); every slave input is masked until a driver enables it.
constexpr uint8_t kMasterInitialMask = 0x7C;
constexpr uint8_t kSlaveInitialMask = 0xFF;
}  // namespace

int Pic8259::deliverable(uint8_t extra_requests) const {
  // The extra requests pass through the mask as well, so masking the master's input 7 silences the
  // whole slave.
  uint8_t pending = uint8_t((irr_ | extra_requests) & ~imr_);
  for (int i = 0; i < 8; ++i) {
    uint8_t bit = uint8_t(1u << i);
    // Tested before the pending bit, so an input cannot interrupt itself. With input 5 in service,
    // 0 to 4 still get through and 5 to 7 wait.
    if (isr_ & bit) return -1;  // equal or higher priority in service
    if (pending & bit) return i;
  }
  return -1;
}

void Pic8259::begin_service(int input) {
  uint8_t bit = uint8_t(1u << input);
  isr_ |= bit;
  // With the request bit free again, a new request during service is latched and delivered after
  // the end of interrupt.
  irr_ &= uint8_t(~bit);
}

// The command names no input, so the lowest set bit is cleared: under full nesting that is the
// service begun last.
void Pic8259::end_of_interrupt_highest() {
  for (int i = 0; i < 8; ++i) {
    uint8_t bit = uint8_t(1u << i);
    if (isr_ & bit) {
      isr_ &= uint8_t(~bit);
      return;
    }
  }
}

uint8_t Pic8259::read_command() { return read_isr_ ? isr_ : irr_; }

void Pic8259::write_command(uint8_t value) {
  // Initialisation drops requests and services and clears the mask, so each input is enabled until
  // a mask is written after the set-up words.
  if (value & kIcw1) {
    irr_ = isr_ = 0;
    imr_ = 0;
    read_isr_ = false;
    icw4_expected_ = value & 0x01;
    // Command 11h leaves three words to come on the mask port, 10h leaves two.
    init_words_left_ = 2 + (icw4_expected_ ? 1 : 0);
    return;
  }
  if (value & kOcw3) {
    // Without the read-register bit, the earlier choice of register stands.
    if (value & kOcw3ReadRegister) read_isr_ = value & kOcw3ReadIsr;
    return;
  }
  if (value & kOcw2Eoi) {
    // The specific form carries the input in its low three bits: 65h ends input 5 whatever else is
    // in service.
    if (value & kOcw2Specific)
      isr_ &= uint8_t(~(1u << (value & 7)));
    else
      end_of_interrupt_highest();
  }
}

void Pic8259::write_mask(uint8_t value) {
  if (init_words_left_ > 0) {
    int total = 2 + (icw4_expected_ ? 1 : 0);
    // The first word gives the vector base, its low three bits dropped because the input number is
    // added there. The later words are only counted.
    if (init_words_left_ == total) vector_base_ = uint8_t(value & 0xF8);  // ICW2
    --init_words_left_;
    return;
  }
  imr_ = value;
}

InterruptControllers::InterruptControllers()
    : master_(0x08, kMasterInitialMask), slave_(0x10, kSlaveInitialMask) {}

void InterruptControllers::attach(PortBus& bus) {
  for (uint16_t p : {kMasterCommand, kMasterMask, kSlaveCommand, kSlaveMask}) bus.attach(p, this);
}

void InterruptControllers::request(int irq) {
  if (irq < 8)
    master_.request(irq);
  else
    slave_.request(irq - 8);
}

void InterruptControllers::cancel(int irq) {
  if (irq < 8)
    master_.cancel(irq);
  else
    slave_.cancel(irq - 8);
}

uint8_t InterruptControllers::cascade_bits() const {
  return slave_.deliverable() >= 0 ? uint8_t(1u << kCascadeInput) : 0;
}

bool InterruptControllers::any_deliverable() const { return master_.deliverable(cascade_bits()) >= 0; }

uint8_t InterruptControllers::acknowledge() {
  uint8_t cascade = cascade_bits();
  int m = master_.deliverable(cascade);
  // Asked with nothing to deliver, an 8259 answers with its input 7's vector (a spurious
  // interrupt) and puts nothing in service.
  if (m < 0) return uint8_t(master_.vector_base() + 7);
  if (m == kCascadeInput && cascade) {
    // While master input 7 is in service, even a higher-priority slave input waits, until the
    // master too has had its end of interrupt.
    master_.begin_service(m);
    int s = slave_.deliverable();
    if (s < 0) return uint8_t(slave_.vector_base() + 7);
    slave_.begin_service(s);
    return uint8_t(slave_.vector_base() + s);
  }
  master_.begin_service(m);
  return uint8_t(master_.vector_base() + m);
}

uint8_t InterruptControllers::in8(uint16_t port) {
  switch (port) {
    case kMasterCommand:
      return master_.read_command();
    case kMasterMask:
      return master_.read_mask();
    case kSlaveCommand:
      return slave_.read_command();
    case kSlaveMask:
      return slave_.read_mask();
  }
  return 0xFF;
}

void InterruptControllers::out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kMasterCommand:
      master_.write_command(value);
      break;
    case kMasterMask:
      master_.write_mask(value);
      break;
    case kSlaveCommand:
      slave_.write_command(value);
      break;
    case kSlaveMask:
      slave_.write_mask(value);
      break;
  }
}

}  // namespace pc98
