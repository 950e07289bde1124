// What the program uses instead of IN, OUT, CLI, STI and far pointers: short calls on the
// current machine.
#pragma once

#include <cstdint>

#include "machine/machine.hpp"

namespace pc98 {

inline uint8_t in8(uint16_t port) { return machine().in8(port); }
inline void out8(uint16_t port, uint8_t value) { machine().out8(port, value); }
inline uint16_t in16(uint16_t port) { return machine().in16(port); }
inline void out16(uint16_t port, uint16_t value) { machine().out16(port, value); }
inline void cli() { machine().cli(); }
inline void sti() { machine().sti(); }
inline bool interrupts_enabled() { return machine().interrupt_flag(); }
inline void idle() { machine().idle(); }
// A wait for a device (the board, the retrace) rather than for the user.
inline void idle_for_device() { machine().idle_for_device(); }
// The host memory behind seg:off (nullptr where the machine has none).
inline uint8_t* far_pointer(uint16_t segment, uint16_t offset, uint32_t length = 1) {
  return machine().far_pointer(FarPtr{offset, segment}, length);
}
inline uint8_t* low_memory() { return machine().low_memory().data(); }
// The machine's time, as a timer would give it: for the time limits of device waits.
inline uint64_t machine_time_ns() { return machine().clock().now_ns(); }
// The far address of a handler function, to put on a vector (the same for every call).
inline FarPtr code_address(HandlerFn fn) { return machine().cpu().address_of(fn); }
inline FarPtr code_address(PlainHandlerFn fn) { return machine().cpu().address_of(fn); }
// A far call of the code at a saved vector, as an interrupt (chaining).
inline void call_interrupt_handler(FarPtr target) {
  Registers regs;
  machine().call_interrupt_handler(target, regs);
}

}  // namespace pc98
