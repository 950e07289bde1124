#include "machine/machine.hpp"

#include <algorithm>

#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/dos.hpp"
#include "machine/ems.hpp"

namespace pc98 {

namespace {
Machine* g_current = nullptr;
constexpr uint64_t kIdleStepNs = 1'000'000;  // an idle pass with nothing scheduled: 1 ms
constexpr int kMaxDeliveryDepth = 16;
}  // namespace

Machine& machine() { return *g_current; }
bool has_machine() { return g_current != nullptr; }
void set_current_machine(Machine* m) { g_current = m; }

CurrentMachine::CurrentMachine(Machine& m) : installed_(&m), previous_(g_current) { g_current = &m; }
// Only undoes its own installation: a scope replaced by a newer one leaves that one current.
CurrentMachine::~CurrentMachine() {
  if (g_current == installed_) g_current = previous_;
}

Machine::Machine(const Settings& settings, ClockMode clock_mode)
    : settings_(settings),
      clock_(clock_mode),
      conventional_(settings.conventional_kb),
      console_(text_),
      keyboard_(low_),
      display_(clock_),
      kanji_(KanjiFont::standard()) {
  pic_.attach(ports_);
  memory_.add(0, LowMemory::kSize, low_.data());
  memory_.add(uint32_t(ConventionalMemory::kFirstSegment) << 4, conventional_.size_bytes(),
              conventional_.data());
  memory_.add(uint32_t(TextScreen::kSegment) << 4, TextScreen::kSize, text_.data());
  std::fill(std::begin(iret_stub_), std::end(iret_stub_), uint8_t(0xCF));
  memory_.add(Cpu::kIretStub.linear(), sizeof iret_stub_, iret_stub_);
  for (int n = 0; n < 256; ++n) low_.set_vector(uint8_t(n), Cpu::kIretStub);
  if (settings.ems_pages)
    ems_ = std::make_unique<Ems>(memory_, low_, *settings.ems_pages, settings.ems_store);
  attach_screen_devices();
  dos_ = std::make_unique<Dos>(*this, cpu_, low_, keyboard_, console_, settings_);
  if (settings.board86_id) {
    uint8_t line = settings.board86_irq_setting & 3;
    board86_ = std::make_unique<Board86>(clock_, schedule_, InterruptLine(pic_, Board86::kIrqOfSetting[line]),
                                         audio_, *settings.board86_id, line);
    board86_->attach(ports_);
  }
  if (settings.av_driver)
    av_driver_ = std::make_unique<AvDriver>(clock_, schedule_, memory_, low_, audio_, ems_.get());
}

Machine::~Machine() {
  // Devices leave the schedule before the machine's own parts go.
  av_driver_.reset();
  board86_.reset();
  if (g_current == this) g_current = nullptr;
}

void Machine::sync_devices() {
  schedule_.advance_all(clock_.now_ns());
  deliver_interrupts();
}

void Machine::deliver_pending() {
  // A handler that enables interrupts may be interrupted in turn, as on the real CPU, but
  // never without bound.
  if (delivery_depth_ >= kMaxDeliveryDepth) return;
  while (cpu_.interrupt_flag() && pic_.has_deliverable()) {
    uint8_t vec = pic_.acknowledge();
    Registers regs;
    ++delivery_depth_;
    try {
      cpu_.call_as_interrupt(low_.vector(vec), regs);
    } catch (...) {
      --delivery_depth_;
      throw;
    }
    --delivery_depth_;
  }
}

// An access may raise or unmask a request (a mask write, an EOI): like the CPU between two
// instructions, the machine delivers it right after the access as well.
uint8_t Machine::in8(uint16_t port) {
  begin_call();
  uint8_t v = ports_.in8(port);
  deliver_interrupts();
  return v;
}

void Machine::out8(uint16_t port, uint8_t value) {
  begin_call();
  ports_.out8(port, value);
  deliver_interrupts();
}

uint16_t Machine::in16(uint16_t port) {
  begin_call();
  uint16_t v = ports_.in16(port);
  deliver_interrupts();
  return v;
}

void Machine::out16(uint16_t port, uint16_t value) {
  begin_call();
  ports_.out16(port, value);
  deliver_interrupts();
}

void Machine::cli() {
  clock_.on_call();
  cpu_.set_interrupt_flag(false);
}

void Machine::sti() {
  cpu_.set_interrupt_flag(true);
  begin_call();
}

void Machine::advance_to_next_event(uint64_t limit_ns) {
  uint64_t target = std::min(schedule_.next_due_ns(), limit_ns);
  if (target != UINT64_MAX) clock_.advance_to(target);
  catch_up();
}

void Machine::pass_time_until(uint64_t limit_ns) {
  uint64_t before = clock_.now_ns();
  advance_to_next_event(limit_ns);
  if (clock_.now_ns() == before) {
    clock_.advance_to(limit_ns);
    catch_up();
  }
}

void Machine::idle() {
  // The mice hand over at most one change of the buttons per wait, so none goes unseen.
  if (bus_mouse_) bus_mouse_->program_waits();
  if (mouse_driver_) mouse_driver_->program_waits();
  if (host_) {
    host_->idle(*this);
    catch_up();
    return;
  }
  // No host (unit tests): time jumps to the next device event, at most a millisecond.
  uint64_t before = clock_.now_ns();
  pass_time_until(before + kIdleStepNs);
  idle_without_host_ns_ += clock_.now_ns() - before;
  if (idle_without_host_ns_ > stall_limit_ns_)
    throw MachineStalled("machine: the program waits for input that no host will give");
}

void Machine::attach_screen_devices() {
  if (settings_.screen) {
    display_.attach(ports_);
    memory_.add(uint32_t(Display::kPlaneSegments[0]) << 4, 3 * Display::kPlaneBytes, display_.low_planes());
    memory_.add(uint32_t(Display::kPlaneSegments[3]) << 4, Display::kPlaneBytes, display_.fourth_plane());
    add_timed_device(&display_.timing());
    kanji_.attach(ports_);
  }
  if (settings_.bus_mouse) {
    bus_mouse_ = std::make_unique<BusMouse>(clock_, schedule_, InterruptLine(pic_, BusMouse::kIrq));
    bus_mouse_->attach(ports_);
  }
  if (settings_.mouse_driver) mouse_driver_ = std::make_unique<MouseDriver>(cpu_, low_, pic_, ports_);
}

void Host::idle_for_device(Machine& m) { m.pass_time_until(m.clock().now_ns() + kIdleStepNs); }

void Machine::idle_for_device() {
  if (host_) {
    host_->idle_for_device(*this);
    catch_up();
    return;
  }
  idle();
}

void Machine::software_interrupt(uint8_t n, Registers& regs) {
  begin_call();
  cpu_.call_as_interrupt(low_.vector(n), regs);
}

void Machine::terminate(int status) { throw ProgramExit{end_requested() ? end_status_ : status}; }

}  // namespace pc98
