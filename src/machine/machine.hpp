// The PC-98 stand-in: one object that owns every device the program touches. The host makes
// it and installs it as the current machine; the program reaches it through machine(), the
// way the original reached the hardware through IN, OUT and INT.
//
// Time and interrupts are cooperative. Every machine call (a port access, a service call)
// costs about a microsecond of virtual time, brings the timed devices up to date and, while
// the interrupt flag is set, delivers pending unmasked interrupts to the code on their
// vectors. A program loop that waits for something a handler or the user does calls idle().
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/bus_mouse.hpp"
#include "machine/clock.hpp"
#include "machine/console.hpp"
#include "machine/cpu.hpp"
#include "machine/display.hpp"
#include "machine/kanji_generator.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"
#include "machine/mouse_driver.hpp"
#include "machine/pic.hpp"
#include "machine/ports.hpp"
#include "machine/settings.hpp"
#include "machine/text_screen.hpp"
#include "machine/types.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

class AudioInput;
class AudioOutput;
class AvDriver;
class Board86;
class Dos;
class Ems;
class Machine;

// Waiting with nothing that could ever end the wait (no host, no device event): a test
// that forgot its input, rather than a hang.
struct MachineStalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a host does for the machine.
class Host {
 public:
  virtual ~Host() = default;
  // The program waits: pump input, present, let time pass (jump it, headless).
  virtual void idle(Machine& m) = 0;
  // The program waits for a device (the retrace, say), not for the user: time passes, but
  // no input is due. By default time jumps to the next device event, as with virtual time.
  virtual void idle_for_device(Machine& m);
};

class Machine final : public ServiceHost {
 public:
  static constexpr uint64_t kStallLimitNs = 600'000'000'000ull;  // ten virtual minutes

  explicit Machine(const Settings& settings, ClockMode clock_mode = ClockMode::virtual_time);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Settings& settings() const { return settings_; }
  Clock& clock() { return clock_; }
  PortBus& ports() { return ports_; }
  InterruptControllers& pic() { return pic_; }
  Cpu& cpu() { return cpu_; }
  MemoryMap& memory() { return memory_; }
  LowMemory& low_memory() { return low_; }
  ConventionalMemory& conventional() { return conventional_; }
  TextScreen& text_screen() { return text_; }
  Console& console() { return console_; }
  Keyboard& keyboard() { return keyboard_; }
  Display& display() { return display_; }
  KanjiGenerator& kanji() { return kanji_; }
  BusMouse* bus_mouse() { return bus_mouse_.get(); }           // nullptr: no interface
  MouseDriver* mouse_driver() { return mouse_driver_.get(); }  // nullptr: no driver
  Dos& dos() { return *dos_; }
  Ems* ems() { return ems_.get(); }                   // nullptr: no EMS driver
  Board86* board86() { return board86_.get(); }       // nullptr: no 86 board
  AvDriver* av_driver() { return av_driver_.get(); }  // nullptr: no AV sound driver

  // Where the sound devices' DAC output goes and their ADC input comes from (the host's;
  // none: played into nothing, recorded from silence).
  void set_audio_output(AudioOutput* out) { audio_.output = out; }
  void set_audio_input(AudioInput* in) { audio_.input = in; }

  void set_host(Host* host) { host_ = host; }
  // How much virtual time idle() may pass without a host before it calls the wait a stall.
  void set_stall_limit_ns(uint64_t limit) { stall_limit_ns_ = limit; }
  Host* host() const { return host_; }

  // --- what the program does ---
  // Inline, with the catch-up and the delivery below: every machine call makes them.
  void begin_call() {
    clock_.on_call();
    catch_up();
  }
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);
  uint16_t in16(uint16_t port);
  void out16(uint16_t port, uint16_t value);
  void cli();
  void sti();
  bool interrupt_flag() const { return cpu_.interrupt_flag(); }
  void idle();
  void wait_for_user() override { idle(); }
  // A wait for a device rather than for the user (see Host::idle_for_device).
  void idle_for_device();
  FarPtr vector(uint8_t n) const { return low_.vector(n); }
  void set_vector(uint8_t n, FarPtr p) { low_.set_vector(n, p); }
  // INT n through the vector table (INT 23h, INT 24h and other hooks).
  void software_interrupt(uint8_t n, Registers& regs) override;
  // A far call of code "as an interrupt" (flags pushed): chaining to a saved vector.
  void call_interrupt_handler(FarPtr target, Registers& regs) { cpu_.call_as_interrupt(target, regs); }
  uint8_t* far_pointer(FarPtr p, uint32_t length = 1) const { return memory_.resolve(p, length); }
  [[noreturn]] void terminate(int status);
  // The host ends the run (its input is used up): the program, when it next waits for
  // input, shuts down as on any other end, and the run's exit status is `status` whatever
  // the program's own.
  void request_end(int status) { end_status_ = status; }
  bool end_requested() const { return end_status_ >= 0; }

  // --- what devices and hosts do ---
  void add_timed_device(TimedDevice* device) { schedule_.add(device); }
  void remove_timed_device(TimedDevice* device) { schedule_.remove(device); }
  void raise_irq(int irq) { pic_.request(irq); }
  // Brings every timed device to the current time and delivers what is pending.
  void catch_up() {
    if (clock_.now_ns() >= schedule_.next_due_ns()) schedule_.advance_all(clock_.now_ns());
    deliver_interrupts();
  }
  // The same, whether or not a device's event is due (before the host reads their output).
  void sync_devices();
  uint64_t next_event_ns() const { return schedule_.next_due_ns(); }
  // Headless: time jumps to the next device event (or `limit`, whichever is first).
  void advance_to_next_event(uint64_t limit_ns);
  // A wait's pass of time: as advance_to_next_event, and on to `limit` when an event due now
  // kept the clock where it was, so that every pass moves time on.
  void pass_time_until(uint64_t limit_ns);
  void deliver_interrupts() {
    if (cpu_.interrupt_flag() && pic_.has_deliverable()) deliver_pending();
  }

 private:
  void deliver_pending();
  void attach_screen_devices();

  Settings settings_;
  Clock clock_;
  DeviceSchedule schedule_;
  PortBus ports_;
  InterruptControllers pic_;
  Cpu cpu_;
  MemoryMap memory_;
  LowMemory low_;
  ConventionalMemory conventional_;
  TextScreen text_;
  Console console_;
  Keyboard keyboard_;
  Display display_;
  KanjiGenerator kanji_;
  std::unique_ptr<BusMouse> bus_mouse_;
  std::unique_ptr<MouseDriver> mouse_driver_;
  uint8_t iret_stub_[16];  // the ROM bytes behind the power-on vectors: IRET
  std::unique_ptr<Ems> ems_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Board86> board86_;
  std::unique_ptr<AvDriver> av_driver_;
  AudioJacks audio_;
  Host* host_ = nullptr;
  uint64_t idle_without_host_ns_ = 0;
  uint64_t stall_limit_ns_ = kStallLimitNs;
  int end_status_ = -1;
  int delivery_depth_ = 0;
};

// The current machine. Undefined to call without one installed.
Machine& machine();
// The current machine, once a service call (an INT of the program) has cost its time.
inline Machine& service_call() {
  Machine& m = machine();
  m.begin_call();
  return m;
}
bool has_machine();
void set_current_machine(Machine* m);

// Installs a machine as current for a scope (hosts and tests).
class CurrentMachine {
 public:
  explicit CurrentMachine(Machine& m);
  ~CurrentMachine();

 private:
  Machine* installed_;
  Machine* previous_;
};

}  // namespace pc98
