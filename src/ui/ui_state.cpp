/*
 * Resets mouse, menu and text style together; bold goes off.
 */
#include "ui/ui_state.hpp"

#include "ui/input.hpp"
#include "ui/menus.hpp"
#include "ui/text.hpp"

void reset_ui_state() {
  reset_mouse_state();
  reset_menu_state();
  text_style = 0;
}
