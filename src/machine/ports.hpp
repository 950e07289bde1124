// The I/O port bus: each port belongs to at most one device. Unowned ports read FFh, as an
// open bus does, and ignore writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace pc98 {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in8(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;
};

class PortBus {
 public:
  PortBus();
  void attach(uint16_t port, PortDevice* device);
  void detach(uint16_t port);
  PortDevice* owner(uint16_t port) const { return owners_[port]; }

  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);
  // An 8-bit bus: a word access is two byte accesses, low byte at the port itself.
  uint16_t in16(uint16_t port);
  void out16(uint16_t port, uint16_t value);

 private:
  std::unique_ptr<std::array<PortDevice*, 65536>> table_;
  std::array<PortDevice*, 65536>& owners_;
};

}  // namespace pc98
