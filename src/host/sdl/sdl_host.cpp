#include "host/sdl/sdl_host.hpp"

#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/common/keymap.hpp"
#include "host/common/png_file.hpp"
#include "host/common/pointer_feed.hpp"
#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/display.hpp"
#include "machine/display_frame.hpp"
#include "machine/keyboard.hpp"

namespace pc98 {

namespace {

constexpr uint64_t kMillisecondNs = 1'000'000;
constexpr uint64_t kMaxSleepNs = 2 * kMillisecondNs;
constexpr uint64_t kMaxInputSleepNs = 18 * kMillisecondNs;
constexpr uint64_t kQuietNs = 500 * kMillisecondNs;
constexpr uint64_t kQuietFrameStride = 2;
constexpr int kMaxScreenshots = 10000;

struct ScancodeKey {
  SDL_Scancode scancode;
  Pc98Key key;
};

// Keys that are no text: their key words come from the key press itself.
constexpr ScancodeKey kControlKeys[] = {
    {SDL_SCANCODE_ESCAPE, {key::kEsc, 0x1B}},
    {SDL_SCANCODE_RETURN, {key::kReturn, 0x0D}},
    {SDL_SCANCODE_KP_ENTER, {key::kReturn, 0x0D}},
    {SDL_SCANCODE_BACKSPACE, {key::kBackspace, 0x08}},
    {SDL_SCANCODE_INSERT, {key::kInsert, 0x00}},
    {SDL_SCANCODE_DELETE, {key::kDelete, 0x7F}},
    {SDL_SCANCODE_LEFT, {key::kLeft, 0x08}},
    {SDL_SCANCODE_RIGHT, {key::kRight, 0x0C}},
    {SDL_SCANCODE_UP, {key::kUp, 0x0B}},
    {SDL_SCANCODE_DOWN, {key::kDown, 0x0A}},
    {SDL_SCANCODE_PAGEUP, {key::kRollUp, 0x00}},
    {SDL_SCANCODE_PAGEDOWN, {key::kRollDown, 0x00}},
    {SDL_SCANCODE_TAB, {0x0F, 0x09}},
};

// The shift keys: no key words, only the shift state and the bitmap.
constexpr ScancodeKey kShiftKeys[] = {
    {SDL_SCANCODE_LSHIFT, {key::kShift, 0}},  {SDL_SCANCODE_RSHIFT, {key::kShift, 0}},
    {SDL_SCANCODE_LCTRL, {key::kCtrl, 0}},    {SDL_SCANCODE_RCTRL, {key::kCtrl, 0}},
    {SDL_SCANCODE_LALT, {key::kGrph, 0}},     {SDL_SCANCODE_RALT, {key::kGrph, 0}},
    {SDL_SCANCODE_CAPSLOCK, {key::kCaps, 0}},
};

const Pc98Key* find_key(const ScancodeKey* table, size_t n, SDL_Scancode s) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].scancode == s) return &table[i].key;
  return nullptr;
}

// The PC-98 key of a key that types text (a letter, digit, sign or space), by the US-layout
// character on its cap; 0xFF for none.
uint8_t text_key_code(SDL_Scancode s) {
  SDL_Keycode k = SDL_GetKeyFromScancode(s);
  if (k < 0x20 || k > 0x7E) return 0xFF;
  std::optional<TypedKey> t = key_for_character(uint8_t(k));
  return t ? t->code : 0xFF;
}

// The window's contents were lost or now fill another size: the frame is shown again now.
bool window_contents_lost(uint8_t window_event) {
  switch (window_event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      return true;
  }
  return false;
}

// A key of the PC-98 keyboard pressed. A shift key held down repeats nothing; a text key
// gives its key word here only with CTRL or GRPH, else its text comes as text input.
void press_key(Keyboard& kb, SDL_Scancode s, bool repeat) {
  if (const Pc98Key* k = find_key(kShiftKeys, std::size(kShiftKeys), s)) {
    if (!repeat) kb.press(k->code, 0);
    return;
  }
  if (const Pc98Key* k = find_key(kControlKeys, std::size(kControlKeys), s)) {
    kb.press(k->code, k->character);
    return;
  }
  uint8_t code = text_key_code(s);
  uint8_t shifts = kb.shift_state();
  if (code != 0xFF && (shifts & (shift_bit::kCtrl | shift_bit::kGrph))) {
    Pc98Key k{code, 0};
    kb.press(code, key_character(k, shifts & shift_bit::kShift, shifts & shift_bit::kCtrl,
                                 shifts & shift_bit::kGrph));
  }
}

void release_key(Keyboard& kb, SDL_Scancode s) {
  if (const Pc98Key* k = find_key(kShiftKeys, std::size(kShiftKeys), s))
    kb.release(k->code);
  else if (const Pc98Key* k2 = find_key(kControlKeys, std::size(kControlKeys), s))
    kb.release(k2->code);
  else if (uint8_t code = text_key_code(s); code != 0xFF)
    kb.release(code);
}

}  // namespace

SdlHost::SdlHost(uint32_t scale) : scale_(scale < 1 ? 1 : scale) {
  // Sleeps end when asked, not up to 50 us later: the sound board's interrupt is due then.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

SdlHost::~SdlHost() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlHost::attach(Machine& m) {
  m.display().set_graphics_on_hook([this, &m] { ensure_window(m); });
}

bool SdlHost::open_window(std::string* error) {
  if (window_) return true;
  auto failed = [&](const char* what) {
    *error =
        std::string(what) + ": " + SDL_GetError() +
        ". Without a display, run with PC98_HOST=headless, or under a virtual X server: xvfb-run -a quivar";
    return false;
  };
  if (!sdl_started_) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return failed("cannot open a window (SDL video)");
    sdl_started_ = true;
    // With no display SDL falls back to a window nobody can see; only take one if asked to.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(asked && std::strcmp(asked, driver) == 0)) {
      SDL_SetError("no display found (SDL would only draw off screen)");
      return failed("cannot open a window");
    }
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Made for OpenGL from the start where it can be: the renderer needs it (the software one
  // too, on X11), and SDL would otherwise destroy the first window and make another, which
  // the user sees flicker and which takes a close sent to the first window with it.
  auto make = [&](Uint32 flags) {
    return SDL_CreateWindow("QUIVAR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            int(kFrameWidth * scale_), int(kFrameHeight * scale_), flags);
  };
  window_ = make(SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
  if (!window_) window_ = make(SDL_WINDOW_RESIZABLE);
  if (!window_) return failed("cannot open a window");
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) return failed("cannot draw in the window");
  // Whole-number scaling in the window and in full screen; SDL also maps the pointer back.
  SDL_RenderSetLogicalSize(renderer_, kFrameWidth, kFrameHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                               kFrameHeight);
  if (!texture_) return failed("cannot make the screen texture");
  SDL_StartTextInput();
  return true;
}

void SdlHost::ensure_window(Machine& m) {
  if (window_) return;
  std::string error;
  if (!open_window(&error)) {
    std::fprintf(stderr, "quivar: %s\n", error.c_str());
    m.terminate(kNoDisplayStatus);
  }
}

bool SdlHost::present(Machine& m) {
  composed_.resize(kFrameRgbaBytes);
  compose_frame(m, composed_.data());
  // A frame like the one on show is not sent again: the window keeps it, and an editor
  // waiting for the user costs the renderer nothing.
  if (!present_due_ && composed_ == shown_) return false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
  for (int y = 0; y < kFrameHeight; ++y)
    std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch),
                composed_.data() + size_t(y) * kFrameWidth * 4, size_t(kFrameWidth) * 4);
  SDL_UnlockTexture(texture_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  shown_.swap(composed_);
  present_due_ = false;
  ++frames_presented_;
  return true;
}

void SdlHost::screenshot(Machine& m) {
  std::vector<uint8_t> frame = compose_frame(m);
  for (int n = 1; n < kMaxScreenshots; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "quivar-%04d.png", n);
    bool exists = false;
    std::string error;
    if (write_png_new(name, frame.data(), kFrameWidth, kFrameHeight, &exists, &error)) {
      last_screenshot_ = name;
      std::fprintf(stderr, "quivar: screenshot %s\n", name);
      return;
    }
    if (!exists) {
      std::fprintf(stderr, "quivar: no screenshot: %s\n", error.c_str());
      return;
    }
  }
  std::fprintf(stderr, "quivar: no screenshot: quivar-0001.png .. quivar-9999.png all exist\n");
}

void SdlHost::update_cursor(Machine& m) {
  bool hide = mouse_in_use(m);
  if (hide != cursor_hidden_) {
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    cursor_hidden_ = hide;
  }
}

void SdlHost::handle(Machine& m, const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      press_stop(m);
      return;
    case SDL_WINDOWEVENT:
      if (window_contents_lost(e.window.event)) show_again();
      return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      show_again();
      return;
    case SDL_MOUSEMOTION:
      feed_pointer(m, e.motion.x, e.motion.y);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handle_button(m, e.button.button, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
      return;
    case SDL_KEYDOWN:
      handle_key_down(m, e);
      return;
    case SDL_KEYUP:
      release_key(m.keyboard(), e.key.keysym.scancode);
      return;
    case SDL_TEXTINPUT:
      type_text(m.keyboard(), e.text.text);
      return;
  }
}

void SdlHost::press_stop(Machine& m) {
  if (stop_down_) return;  // a second close before the first was seen is the same close
  m.keyboard().press(kStopKey, 0);
  stop_down_ = true;
  stop_seen_by_input_wait_ = false;
}

void SdlHost::show_again() {
  present_due_ = true;
  last_frame_ = UINT64_MAX;
}

void SdlHost::handle_button(Machine& m, uint8_t button, bool down, int x, int y) {
  if (button == SDL_BUTTON_LEFT) left_ = down;
  if (button == SDL_BUTTON_RIGHT) right_ = down;
  feed_pointer(m, x, y);
  feed_buttons(m, left_, right_);
}

void SdlHost::handle_key_down(Machine& m, const SDL_Event& e) {
  SDL_Scancode s = e.key.keysym.scancode;
  bool repeat = e.key.repeat != 0;
  if (s == SDL_SCANCODE_F11) {
    if (!repeat) toggle_full_screen();
    return;
  }
  if (s == SDL_SCANCODE_F12) {
    if (!repeat) screenshot_due_ = true;
    return;
  }
  press_key(m.keyboard(), s, repeat);
}

void SdlHost::toggle_full_screen() {
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlHost::service(Machine& m) {
  if (!window_) return;
  // STOP goes up only after an input wait has seen it down: the program looks for a close
  // when it waits for the user, and a close pumped during a wait for the retrace must last.
  if (stop_down_ && stop_seen_by_input_wait_) {
    m.keyboard().release(kStopKey);
    stop_down_ = false;
  }
  SDL_Event e;
  uint64_t now = m.clock().now_ns();
  while (SDL_PollEvent(&e)) {
    handle(m, e);
    last_activity_ns_ = now;  // what the user does may change the screen
  }
  update_cursor(m);
  uint64_t frame = m.display().frame_number(now);
  if (frame != last_frame_) {
    last_frame_ = frame;
    // After a quiet while (no input, no change on the screen) only every other
    // frame is composed to look for a change: an idle editor costs little, and the first
    // change the program makes by itself shows at most a frame late. Input makes
    // every frame count again.
    bool quiet = now - last_activity_ns_ > kQuietNs;
    if (!quiet || present_due_ || frame % kQuietFrameStride == 0) {
      if (present(m)) last_activity_ns_ = now;
    }
  }
}

bool SdlHost::only_clocks_due(Machine& m) const {
  return !left_ && !right_ && !mouse_report_pending(m) &&
         (!m.board86() || m.board86()->next_event_ns() == UINT64_MAX) &&
         (!m.av_driver() || m.av_driver()->next_event_ns() == UINT64_MAX);
}

void SdlHost::sleep_until_next_event(Machine& m, bool for_input) {
  uint64_t now = m.clock().now_ns();
  uint64_t next = m.next_event_ns();
  // With no sound running, no button held and no pointer report on its way, the events
  // due are the retrace's edges and the mouse's timer, which change nothing a program
  // waiting for the user looks at: it sleeps on to the next frame (or the user's next
  // event), and the devices catch up when it wakes.
  if (for_input && only_clocks_due(m))
    next = std::max(next, (m.display().frame_number(now) + 1) * Display::kFramePeriodNs);
  uint64_t wait_ns = next > now ? next - now : 0;
  // Waiting for the user, the host sleeps in SDL's wait for the window's events, which a key
  // or the pointer ends at once, up to the last millisecond before the machine's next event
  // (at most a frame ahead: the next frame is composed then). Otherwise, and for that last
  // piece, it sleeps to the event itself, not to the next millisecond: the board's FIFO
  // interrupt has well under a millisecond of sound left when it comes.
  if (for_input) {
    wait_ns = std::min(wait_ns, kMaxInputSleepNs);
    if (wait_ns >= 2 * kMillisecondNs) {
      if (SDL_WaitEventTimeout(nullptr, int(wait_ns / kMillisecondNs) - 1) == 1) return;
      now = m.clock().now_ns();
      wait_ns = next > now ? std::min(next - now, kMaxSleepNs) : 0;
    }
  } else {
    wait_ns = std::min(wait_ns, kMaxSleepNs);
  }
  if (wait_ns > 0) {
    timespec ts{time_t(wait_ns / 1'000'000'000), long(wait_ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);  // the timer slack is set to its least by the constructor
  }
}

void SdlHost::idle(Machine& m) {
  ensure_window(m);  // the program wants input: the user needs a window to give it
  service(m);
  if (screenshot_due_) {
    screenshot_due_ = false;
    screenshot(m);
  }
  if (stop_down_) stop_seen_by_input_wait_ = true;
  m.sync_devices();  // the sound devices' output streams on, not only at their events
  sleep_until_next_event(m, true);
}

void SdlHost::idle_for_device(Machine& m) {
  // The program waits for the next device event (a retrace edge, say). When the host's own
  // work (a screenshot, a slow present) outlasts it, the event has come: sleeping on to the
  // one after would show the program the state it waits to see end, and a wait for the
  // retrace to pass would then never see it pass.
  uint64_t awaited = m.next_event_ns();
  service(m);
  m.sync_devices();
  if (m.clock().now_ns() < awaited) sleep_until_next_event(m, false);
}

}  // namespace pc98
