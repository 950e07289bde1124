/*
 * Routes port accesses to the attached devices through a table with one entry for each 16-bit port
 * number.
 */
#include "machine/ports.hpp"

namespace pc98 {

PortBus::PortBus() : table_(std::make_unique<std::array<PortDevice*, 65536>>()), owners_(*table_) {
  owners_.fill(nullptr);
}

// A later device replaces the earlier one at the same port.
void PortBus::attach(uint16_t port, PortDevice* device) { owners_[port] = device; }
void PortBus::detach(uint16_t port) { owners_[port] = nullptr; }

uint8_t PortBus::in8(uint16_t port) {
  PortDevice* d = owners_[port];
  return d ? d->in8(port) : 0xFF;
}

void PortBus::out8(uint16_t port, uint8_t value) {
  if (PortDevice* d = owners_[port]) d->out8(port, value);
}

uint16_t PortBus::in16(uint16_t port) {
  uint8_t lo = in8(port);
  // The port number wraps: a word at FFFFh takes its high byte from port 0.
  uint8_t hi = in8(uint16_t(port + 1));
  return uint16_t(lo | (hi << 8));
}

void PortBus::out16(uint16_t port, uint16_t value) {
  out8(port, uint8_t(value));
  out8(uint16_t(port + 1), uint8_t(value >> 8));
}

}  // namespace pc98
