// The PC-9801's two interrupt controllers, as the program's own interrupt handlers (the
// bus mouse, the 86 board) drive them: the ports, the commands and the end of interrupt.
#pragma once

#include <cstdint>

namespace pic {

constexpr uint16_t kMasterCommand = 0x00, kMasterMask = 0x02, kSlaveCommand = 0x08, kSlaveMask = 0x0A;
constexpr uint8_t kEoi = 0x20;         // non-specific end of interrupt
constexpr uint8_t kReadIsr = 0x0B;     // the next read of the command port gives the in-service bits
constexpr uint8_t kCascadeBit = 0x80;  // the slave's input on the master's mask

// One write to port 5Fh: a short fixed delay between accesses to slow devices.
void io_wait();

// Ends an interrupt of a master line.
void end_master_interrupt(uint8_t eoi);
// Ends an interrupt of a slave line: the slave gets `eoi`, and the master too, unless the
// slave still has another interrupt in service. With `io_waits`, the writes are spaced out
// as a driver does for a fast machine.
void end_slave_interrupt(uint8_t eoi, bool io_waits);

}  // namespace pic
