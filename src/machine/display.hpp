// The graphics display as the CRT BIOS switches it (INT 18h 40h on, 41h off, 42h mode).
// The planes, the graphic charger, the palette and the retrace come with the screen work.
#pragma once

#include <cstdint>

namespace pc98 {

class Display {
 public:
  bool graphics_shown() const { return graphics_shown_; }
  void show_graphics(bool on) {
    if (on != graphics_shown_) ++visibility_changes_;
    graphics_shown_ = on;
  }
  // How often the graphics were shown or hidden: a hide and a show is one flash.
  uint32_t visibility_changes() const { return visibility_changes_; }

  uint8_t display_mode() const { return display_mode_; }
  void set_display_mode(uint8_t ch) { display_mode_ = ch; }

 private:
  bool graphics_shown_ = false;
  uint32_t visibility_changes_ = 0;
  uint8_t display_mode_ = 0;
};

}  // namespace pc98
