/*
 * Sends the end-of-interrupt commands by port writes; a slave interrupt reads back the slave's
 * in-service bits before deciding about the master.
 */
#include "core/interrupt_controllers.hpp"

#include "machine/io.hpp"

namespace pic {

namespace {
constexpr uint16_t kIoWaitPort = 0x5F;
}  // namespace

void io_wait() { pc98::out8(kIoWaitPort, 0); }

void end_master_interrupt(uint8_t eoi) { pc98::out8(kMasterCommand, eoi); }

void end_slave_interrupt(uint8_t eoi, bool io_waits) {
  pc98::out8(kSlaveCommand, eoi);
  if (io_waits) io_wait();
  pc98::out8(kSlaveCommand, kReadIsr);
  if (io_waits) {
    io_wait();
    io_wait();
  }
  // Zero means no slave interrupt is still unfinished.
  if (pc98::in8(kSlaveCommand) == 0) pc98::out8(kMasterCommand, eoi);
}

}  // namespace pic
