// INT 33h: each call costs its time and reaches the mouse driver, when one is resident.
#include "machine/int33.hpp"

#include "machine/machine.hpp"
#include "machine/mouse_driver.hpp"

namespace pc98 {

namespace {
MouseDriver* driver_call() { return service_call().mouse_driver(); }
}  // namespace

MouseResetResult int33_reset() {
  MouseDriver* d = driver_call();
  return d ? d->reset() : MouseResetResult{};
}

void int33_show_cursor() {
  if (MouseDriver* d = driver_call()) d->show();
}

void int33_hide_cursor() {
  if (MouseDriver* d = driver_call()) d->hide();
}

void int33_set_graphics_cursor(int16_t hot_x, int16_t hot_y, const uint16_t masks[MouseDriver::kMaskWords]) {
  if (MouseDriver* d = driver_call()) d->set_graphics_cursor(hot_x, hot_y, masks);
}

void int33_set_event_handler(uint16_t condition_mask, FarPtr handler) {
  if (MouseDriver* d = driver_call()) d->set_event_handler(condition_mask, handler);
}

}  // namespace pc98
