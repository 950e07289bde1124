// What the program uses instead of IN, OUT, CLI, STI and far pointers: short calls on the
// current machine. The program's door to the machine besides the service headers (int21,
// int67, int33, intd9, bios, vram): it sees no device class through it.
#pragma once

#include <cstdint>

#include "machine/types.hpp"

namespace pc98 {

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
uint16_t in16(uint16_t port);
void out16(uint16_t port, uint16_t value);
void cli();
void sti();
bool interrupts_enabled();
// The program waits for the user (the host runs: input, time, the window).
void idle();
// A wait for a device (the board, the retrace) rather than for the user.
void idle_for_device();
// The host ends the run: the program is to shut down (its exit status is then the host's).
bool end_requested();
// The host memory behind seg:off (nullptr where the machine has none).
uint8_t* far_pointer(uint16_t segment, uint16_t offset, uint32_t length = 1);
// The seg:off of host memory inside the machine's conventional memory or EMS frame (the
// other way round); FFFFh:FFFFh for memory the machine does not have.
FarPtr far_address_of(const uint8_t* pointer, uint32_t length = 1);
uint8_t* low_memory();
// The machine's time, as a timer would give it: for the time limits of device waits.
uint64_t machine_time_ns();
// The far address of a handler function, to put on a vector (the same for every call).
FarPtr code_address(HandlerFn fn);
FarPtr code_address(PlainHandlerFn fn);
// A far call of the code at a saved vector, as an interrupt (chaining).
void call_interrupt_handler(FarPtr target);

}  // namespace pc98
