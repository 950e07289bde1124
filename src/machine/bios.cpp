/*
 * Each service gets the machine from service_call() and hands the request to its keyboard or
 * display; the key read alone loops, idling the machine until a key is there, so take() is reached
 * only with one queued.
 */
#include "machine/bios.hpp"

#include "machine/machine.hpp"

namespace pc98 {

uint16_t int18_read_key() {
  Machine& m = service_call();
  while (!m.keyboard().has_key()) m.idle();
  return m.keyboard().take();
}

KeySense int18_sense_key() {
  Machine& m = service_call();
  if (!m.keyboard().has_key()) return {};
  return {true, m.keyboard().peek()};
}

uint8_t int18_shift_state() {
  Machine& m = service_call();
  return m.keyboard().shift_state();
}

void int18_graphics_on() {
  Machine& m = service_call();
  m.display().show_graphics(true);
}

void int18_graphics_off() {
  Machine& m = service_call();
  m.display().show_graphics(false);
}

void int18_graphics_mode(uint8_t ch) {
  Machine& m = service_call();
  m.display().set_display_mode(ch);
}

}  // namespace pc98
