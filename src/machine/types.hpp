// Types shared by every device: real-mode addresses and the register image that
// software interrupts and called handlers see.
#pragma once

#include <cstdint>

namespace pc98 {

// A real-mode segment:offset address (what a vector or a far pointer holds).
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr uint32_t linear() const { return (uint32_t(segment) << 4) + offset; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// The registers a handler is called with and may change (INT 24h returns AL, the INT 33h
// event handler receives BX, CX, DX).
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;

  uint8_t al() const { return uint8_t(ax); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
};

// Code the machine calls as an interrupt handler: with the registers, or without.
using HandlerFn = void (*)(Registers&);
using PlainHandlerFn = void (*)();

// What a service call returns when DOS or a driver reports through the carry flag and AX.
struct CarryResult {
  bool carry = false;
  uint16_t ax = 0;
};

}  // namespace pc98
