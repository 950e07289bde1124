/*
 * Forwards the program's machine access to whichever machine is current at the moment of the call
 * and keeps nothing between calls. Port accesses and sti() can run pending interrupt handlers
 * before they return, while cli() clears the flag without delivering any first.
 */
#include "machine/io.hpp"

#include "machine/machine.hpp"

namespace pc98 {

uint8_t in8(uint16_t port) { return machine().in8(port); }
void out8(uint16_t port, uint8_t value) { machine().out8(port, value); }
uint16_t in16(uint16_t port) { return machine().in16(port); }
void out16(uint16_t port, uint16_t value) { machine().out16(port, value); }
void cli() { machine().cli(); }
void sti() { machine().sti(); }
bool interrupts_enabled() { return machine().interrupt_flag(); }
void idle() { machine().idle(); }
void idle_for_device() { machine().idle_for_device(); }

uint8_t* far_pointer(uint16_t segment, uint16_t offset, uint32_t length) {
  return machine().far_pointer(FarPtr{offset, segment}, length);
}

FarPtr far_address_of(const uint8_t* pointer, uint32_t length) {
  // A zero length is looked up as one byte, so an empty range still asks for its start.
  return machine().memory().far_of(pointer, length ? length : 1).value_or(FarPtr{0xFFFF, 0xFFFF});
}

uint8_t* low_memory() { return machine().low_memory().data(); }
uint64_t machine_time_ns() { return machine().clock().now_ns(); }
bool end_requested() { return machine().end_requested(); }
FarPtr code_address(HandlerFn fn) { return machine().cpu().address_of(fn); }
FarPtr code_address(PlainHandlerFn fn) { return machine().cpu().address_of(fn); }

void call_interrupt_handler(FarPtr target) {
  Registers regs;
  // The handler starts from default registers, and what it leaves in them is dropped.
  machine().call_interrupt_handler(target, regs);
}

}  // namespace pc98
