#include "view/commands/view_controls.hpp"

// Not built yet: these controls do nothing.
void enter_horizontal_magnification() {}
void decrease_horizontal_magnification() {}
void increase_horizontal_magnification() {}
void enter_vertical_magnification() {}
void decrease_vertical_magnification() {}
void increase_vertical_magnification() {}
void zoom_to_range() {}
void zoom_out() {}
void choose_display_channel() {}
