// A virtual X server of a test's own (Debian's Xvfb), and the X calls that make input
// through it and find, focus and close windows. Xlib is reached at run time (dlopen), so no
// test links to X.
#pragma once

#include <sys/types.h>

#include <string>

namespace quivar_test {

class VirtualDisplay {
 public:
  // Starts Xvfb and connects; false with the reason.
  bool start(std::string* error);
  void stop();
  const std::string& name() const { return name_; }
  void move_pointer(int x, int y);
  void tap_key(unsigned long keysym);
  // Presses and releases a mouse button (1 = left) in the same instant, as a quick tap does.
  void tap_button(unsigned button);
  // The top-level window whose name is `title` (0: none yet).
  unsigned long find_window(const std::string& title);
  void focus(unsigned long window);
  // What a window manager does when the user clicks the window's close button.
  void close_window(unsigned long window);

 private:
  bool fail(std::string* error, const std::string& why);
  bool load(std::string* error);

  pid_t pid_ = -1;
  std::string name_;
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  struct Calls;
  Calls* x_ = nullptr;
};

}  // namespace quivar_test
