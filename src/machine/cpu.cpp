/*
 * Maps far addresses to C++ functions and runs them on request. The map is keyed by linear
 * address, so different segment and offset pairs for the same byte find the same code;
 * address_of() remembers plain functions, while install() takes a new address each time.
 */
#include "machine/cpu.hpp"

#include <stdexcept>

namespace pc98 {

FarPtr Cpu::next_address() {
  // Stopping here keeps the 16-bit offset from wrapping round to addresses already handed out.
  if (next_offset_ >= 0xFFF0) throw std::length_error("machine: code area full");
  FarPtr p{next_offset_, kCodeSegment};
  next_offset_ = uint16_t(next_offset_ + 4);
  return p;
}

FarPtr Cpu::address_of(HandlerFn fn) {
  auto key = reinterpret_cast<const void*>(fn);
  if (auto it = by_function_.find(key); it != by_function_.end()) return it->second;
  FarPtr p = install([fn](Registers& r) { fn(r); });
  by_function_[key] = p;
  return p;
}

FarPtr Cpu::address_of(PlainHandlerFn fn) {
  auto key = reinterpret_cast<const void*>(fn);
  if (auto it = by_function_.find(key); it != by_function_.end()) return it->second;
  FarPtr p = install([fn](Registers&) { fn(); });
  by_function_[key] = p;
  return p;
}

FarPtr Cpu::install(CodeFn fn) {
  FarPtr p = next_address();
  code_[p.linear()] = std::move(fn);
  return p;
}

void Cpu::install_at(FarPtr where, CodeFn fn) { code_[where.linear()] = std::move(fn); }

bool Cpu::has_code(FarPtr where) const { return code_.count(where.linear()) != 0; }

void Cpu::call_as_interrupt(FarPtr target, Registers& regs) {
  auto it = code_.find(target.linear());
  if (it == code_.end()) return;
  // The caller's flag comes back afterwards, whatever the handler did to it.
  bool saved_if = if_;
  if_ = false;
  // Copy: the handler may install code and so change the map it runs from.
  CodeFn fn = it->second;
  fn(regs);
  if_ = saved_if;
}

}  // namespace pc98
