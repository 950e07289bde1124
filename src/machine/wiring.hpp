// The parts of the machine a device is wired to, each on its own: the schedule of timed
// devices, an interrupt request line, the sound jacks, and what a resident service asks of
// the machine it runs on. A device takes only those it uses (with the clock, the ports or
// the memory map), so that it can be built and tested without a whole machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/pic.hpp"
#include "machine/types.hpp"

namespace pc98 {

class AudioInput;
class AudioOutput;

// The program ended (INT 21h 4Ch): unwinds to the host, which returns the status.
struct ProgramExit {
  int status;
};

// A device whose state moves with time (retrace, mouse rate, FIFO levels).
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  virtual void advance_to(uint64_t now_ns) = 0;
  // When the device next changes on its own; UINT64_MAX for never.
  virtual uint64_t next_event_ns() const = 0;
};

// The timed devices and when the first of them is next due. A device that changes its next
// event (after a port write, say) reschedules.
class DeviceSchedule {
 public:
  void add(TimedDevice* device) {
    devices_.push_back(device);
    reschedule();
  }
  void remove(TimedDevice* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    reschedule();
  }
  void reschedule() {
    uint64_t due = UINT64_MAX;
    for (TimedDevice* d : devices_) due = std::min(due, d->next_event_ns());
    next_due_ns_ = due;
  }
  // Every device brought to `now_ns`, whether or not its event is due.
  void advance_all(uint64_t now_ns) {
    for (TimedDevice* d : devices_) d->advance_to(now_ns);
    reschedule();
  }
  // Inline: every machine call asks.
  uint64_t next_due_ns() const { return next_due_ns_; }

 private:
  std::vector<TimedDevice*> devices_;
  uint64_t next_due_ns_ = UINT64_MAX;
};

// One interrupt request input of the cascaded controllers (IRQ 0..15).
class InterruptLine {
 public:
  InterruptLine(InterruptControllers& controllers, int irq) : controllers_(&controllers), irq_(irq) {}
  void raise() const { controllers_->request(irq_); }
  int irq() const { return irq_; }

 private:
  InterruptControllers* controllers_;
  int irq_;
};

// Where the sound devices' DAC output goes and their ADC input comes from. The host plugs
// them in after the devices are built; unplugged, output plays into nothing and input
// records silence.
struct AudioJacks {
  AudioOutput* output = nullptr;
  AudioInput* input = nullptr;
};

// What a resident service (DOS) asks of the machine it runs on.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Nothing to do until the user acts: the host pumps input and time passes.
  virtual void wait_for_user() = 0;
  // INT n through the vector table (INT 23h, INT 24h and other hooks).
  virtual void software_interrupt(uint8_t n, Registers& regs) = 0;
};

}  // namespace pc98
