// The program's writes to graphics memory: each costs an instruction's time and goes through
// the display (the charger), or to plain memory outside the planes.
#include "machine/vram.hpp"

#include "machine/display.hpp"
#include "machine/machine.hpp"

namespace pc98 {

namespace {
void store(Machine& m, uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t linear = (uint32_t(segment) << 4) + offset;
  if (!m.display().write8(linear, value)) {
    if (uint8_t* p = m.memory().resolve_linear(linear)) *p = value;  // not graphics memory: plain RAM
  }
}
}  // namespace

void vram_write8(uint16_t segment, uint16_t offset, uint8_t value) {
  Machine& m = service_call();
  store(m, segment, offset, value);
}

void vram_write16(uint16_t segment, uint16_t offset, uint16_t value) {
  Machine& m = service_call();  // one instruction
  store(m, segment, offset, uint8_t(value));
  store(m, segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

}  // namespace pc98
