// The processor as far as the program sees it: the interrupt flag and code. Code here is a
// C++ function installed at a far address; an interrupt vector or a far call that names the
// address runs the function. An address with no function behaves as a lone IRET.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "machine/types.hpp"

namespace pc98 {

using CodeFn = std::function<void(Registers&)>;

class Cpu {
 public:
  // Where installed code gets its addresses (a ROM-like area nothing else uses).
  static constexpr uint16_t kCodeSegment = 0xF800;
  // What every vector holds at power-on: an address with no code (IRET).
  static constexpr FarPtr kIretStub{0x0000, 0xFD80};

  bool interrupt_flag() const { return if_; }
  void set_interrupt_flag(bool on) { if_ = on; }

  // The address of a plain function's code, the same for every call with that function.
  FarPtr address_of(HandlerFn fn);
  FarPtr address_of(PlainHandlerFn fn);
  // Installs code with state (a lambda) at a new address.
  FarPtr install(CodeFn fn);
  // Installs code at a chosen address (a driver's entry point inside its own segment).
  void install_at(FarPtr where, CodeFn fn);
  bool has_code(FarPtr where) const;

  // Runs the code at `target` as an interrupt handler: the flags are pushed, the interrupt
  // flag is cleared while it runs, and IRET restores the flags. Unknown code does nothing.
  void call_as_interrupt(FarPtr target, Registers& regs);

 private:
  FarPtr next_address();

  bool if_ = true;
  uint16_t next_offset_ = 0;
  std::map<uint32_t, CodeFn> code_;
  std::map<const void*, FarPtr> by_function_;
};

}  // namespace pc98
