// The window host: a window titled QUIVAR showing the composed frame at a whole-number
// scale (nearest neighbour), presented at the machine's retrace when it changed; real time. The window
// opens when the program switches the graphics on (or first waits for input). F11 toggles
// full screen, F12 writes a PNG screenshot into the current directory.
//
// Input: PC keys become PC-98 keys (Esc, letters, Return, Backspace, Insert, Delete, the
// arrows, Page Up = ROLL UP, Page Down = ROLL DOWN, Shift, Ctrl, Alt = GRPH, Caps Lock);
// typed text arrives as Shift-JIS; the pointer is fed to the program's mouse so that its
// pointer is the host's (no grab), and the host's cursor is hidden over the window while the
// program runs a mouse and so draws its own. The close button presses STOP (key 60h), held
// down until an input wait (idle) has returned with it down: the program decides how to
// end, so nothing is lost behind its back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace pc98 {

class SdlHost : public Host {
 public:
  static constexpr uint8_t kStopKey = 0x60;
  static constexpr int kNoDisplayStatus = 2;

  explicit SdlHost(uint32_t scale);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window when the machine's graphics come on.
  void attach(Machine& m);
  void idle(Machine& m) override;
  void idle_for_device(Machine& m) override;

  // Opens the window now; false with a message (naming the headless host and xvfb-run).
  bool open_window(std::string* error);
  bool window_open() const { return window_ != nullptr; }
  SDL_Window* window() const { return window_; }
  uint64_t frames_presented() const { return frames_presented_; }
  const std::string& last_screenshot() const { return last_screenshot_; }
  // Pumps events and presents a due frame that changed, without sleeping (tests drive it).
  void service(Machine& m);

 private:
  void ensure_window(Machine& m);
  void handle(Machine& m, const SDL_Event& e);
  void press_stop(Machine& m);
  // The window lost what it showed: the frame is sent again at the next retrace.
  void show_again();
  void handle_button(Machine& m, uint8_t button, bool down, int x, int y);
  void handle_key_down(Machine& m, const SDL_Event& e);
  void toggle_full_screen();
  bool present(Machine& m);
  void screenshot(Machine& m);
  void sleep_until_next_event(Machine& m, bool for_input);
  // Nothing but the retrace and the mouse's timer can be due: no sound device runs, no
  // button is held and no pointer report waits to be delivered.
  bool only_clocks_due(Machine& m) const;
  void update_cursor(Machine& m);

  uint32_t scale_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  uint64_t last_frame_ = UINT64_MAX;
  uint64_t frames_presented_ = 0;
  // The frame of this retrace, and the one the window shows; the window is sent a frame
  // only when the two differ or its contents were lost (present_due_).
  std::vector<uint8_t> composed_, shown_;
  bool present_due_ = true;
  uint64_t last_activity_ns_ = 0;  // the last input or change on the screen
  bool left_ = false, right_ = false;
  bool cursor_hidden_ = false;
  bool stop_down_ = false;
  bool stop_seen_by_input_wait_ = false;
  // F12 was pressed: the shot is taken at the next wait for input, so that its encoding
  // never delays a wait for a device (the retrace of a fade, say).
  bool screenshot_due_ = false;
  std::string last_screenshot_;
};

}  // namespace pc98
