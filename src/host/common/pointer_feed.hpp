// The host's pointer and buttons, handed to whichever mouse the program uses: the bus
// mouse turns them into counts, the driver takes them as they are.
#pragma once

namespace pc98 {

class Machine;

void feed_pointer(Machine& m, int x, int y);
void feed_buttons(Machine& m, bool left, bool right);
// The program runs a mouse (so it draws a pointer and the host's should not show).
bool mouse_in_use(Machine& m);
// The program has not yet been told the host's latest position or buttons.
bool mouse_report_pending(Machine& m);

}  // namespace pc98
