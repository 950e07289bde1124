/*
 * Passes pointer and button changes to each mouse device the machine has, and combines what the
 * devices report; a null device is skipped.
 */
#include "host/common/pointer_feed.hpp"

#include "machine/machine.hpp"

namespace pc98 {

void feed_pointer(Machine& m, int x, int y) {
  if (BusMouse* b = m.bus_mouse()) b->set_pointer(x, y);
  if (MouseDriver* d = m.mouse_driver()) d->set_pointer(x, y);
}

void feed_buttons(Machine& m, bool left, bool right) {
  if (BusMouse* b = m.bus_mouse()) b->set_buttons(left, right);
  if (MouseDriver* d = m.mouse_driver()) d->set_buttons(left, right);
}

bool mouse_in_use(Machine& m) {
  return (m.bus_mouse() && m.bus_mouse()->in_use()) || (m.mouse_driver() && m.mouse_driver()->in_use());
}

// One device with a change still to report is enough.
bool mouse_report_pending(Machine& m) {
  return (m.bus_mouse() && m.bus_mouse()->report_pending()) ||
         (m.mouse_driver() && m.mouse_driver()->report_pending());
}

}  // namespace pc98
