// The window host under a virtual X server (Debian's Xvfb): it opens its window, the
// program's pointer follows a pointer motion made through the X server, a key pressed there
// arrives as the PC-98 key, and the F12 screenshot equals the headless frame of the same
// drawing. The X test extension is reached at run time, so nothing links to X here.
#include "host/sdl/sdl_host.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/png_file.hpp"
#include "host/common/pointer_feed.hpp"
#include "machine/display_frame.hpp"
#include "machine/io.hpp"
#include "support/scratch_folder.hpp"
#include "support/virtual_display.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/test_screen.hpp"
#include "ui/ui_state.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// SDL, D-Bus and Xlib keep allocations for the life of the process (some in libraries SDL
// unloads again): not ours to free, so the leak checker does not count what they make here.
struct ForeignAllocations {
  ForeignAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~ForeignAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

using quivar_test::VirtualDisplay;

// A real-time machine with the window host installed, for one test's window.
struct WindowRun {
  explicit WindowRun(const pc98::Settings& settings)
      : m(settings, pc98::ClockMode::real_time), current(m), host(2) {
    host.attach(m);
    m.set_host(&host);
  }
  ForeignAllocations sdl;
  pc98::Machine m;
  pc98::CurrentMachine current;
  pc98::SdlHost host;
};

constexpr unsigned long kKeysymE = 0x0065, kKeysymF12 = 0xFFC9;

class SdlHostTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  static void SetUpTestSuite() {
    started_ = x_.start(&start_error_);
    if (started_) {
      ::setenv("DISPLAY", x_.name().c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
    }
  }
  static void TearDownTestSuite() { x_.stop(); }

  void SetUp() override {
    ASSERT_TRUE(started_) << start_error_;
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);  // where F12 writes
    reset_ui_state();
  }
  void TearDown() override {
    reset_ui_state();
    fs::current_path(old_cwd_);
  }

  static pc98::Settings settings() {
    pc98::Settings s;
    s.ems_pages = std::nullopt;
    s.drives[0] = "/tmp";
    s.scale = 2;
    return s;
  }
  // Lets the window host run until `done` or a few seconds pass.
  template <typename F>
  bool run_until(F done) {
    // (No <chrono>: this file's literals are Shift-JIS.)
    Uint64 limit = SDL_GetTicks64() + 10'000;
    while (!done()) {
      if (SDL_GetTicks64() > limit) return false;
      pc98::idle();
    }
    return true;
  }

  // Lets the window host run for `ms` milliseconds.
  void run_for(Uint64 ms) {
    Uint64 until = SDL_GetTicks64() + ms;
    while (SDL_GetTicks64() < until) pc98::idle();
  }

  static VirtualDisplay x_;
  static bool started_;
  static std::string start_error_;
  quivar_test::ScratchFolder scratch_{"quivar-sdl"};
  fs::path dir_, old_cwd_;
};

VirtualDisplay SdlHostTest::x_;
bool SdlHostTest::started_ = false;
std::string SdlHostTest::start_error_;

TEST_P(SdlHostTest, FollowsThePointerTakesKeysAndItsScreenshotIsTheHeadlessFrame) {
  const uint8_t use_driver = GetParam();
  std::vector<uint8_t> screenshot;
  {
    WindowRun run(settings());
    pc98::SdlHost& host = run.host;
    ASSERT_EQ(draw_test_screen(use_driver), 0);
    ASSERT_TRUE(host.window_open()) << "the window opens with the graphics";
    EXPECT_STREQ(SDL_GetWindowTitle(host.window()), "QUIVAR");
    int w = 0, h = 0;
    SDL_GetWindowSize(host.window(), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    ASSERT_TRUE(run_until([&] { return host.frames_presented() >= 1; })) << "the frame is presented";
    SDL_SetWindowInputFocus(host.window());

    int wx = 0, wy = 0;
    SDL_GetWindowPosition(host.window(), &wx, &wy);
    x_.move_pointer(wx + 2 * 100 + 1, wy + 2 * 50 + 1);
    ASSERT_TRUE(run_until([] { return mouse_state.x == 100 && mouse_state.y == 50; }))
        << "the program's pointer is at " << mouse_state.x << "," << mouse_state.y;
    x_.move_pointer(wx + 2 * 613, wy + 2 * 377);
    ASSERT_TRUE(run_until([] { return mouse_state.x == 613 && mouse_state.y == 377; }))
        << "the program's pointer is at " << mouse_state.x << "," << mouse_state.y;
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the program draws the pointer";

    x_.tap_key(kKeysymE);
    uint16_t key = kNoKey;
    ASSERT_TRUE(run_until([&] { return (key = read_key()) != kNoKey; }));
    EXPECT_EQ(key, 0x1265) << "the E key with its character";

    x_.tap_key(kKeysymF12);
    ASSERT_TRUE(run_until([&] { return !host.last_screenshot().empty(); }));
    std::string error;
    int sw = 0, sh = 0;
    ASSERT_TRUE(pc98::read_png(host.last_screenshot(), &screenshot, &sw, &sh, &error)) << error;
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 400);
    EXPECT_EQ(fs::path(host.last_screenshot()).parent_path(), fs::path()) << "in the current directory";
  }

  // The same drawing with the pointer at the same place, on a headless machine.
  reset_ui_state();
  pc98::Machine headless(settings(), pc98::ClockMode::virtual_time);
  pc98::CurrentMachine current(headless);
  ASSERT_EQ(draw_test_screen(use_driver), 0);
  pc98::feed_pointer(headless, 613, 377);
  for (int i = 0; i < 100 && pc98::mouse_report_pending(headless); ++i) headless.idle();
  ASSERT_EQ(mouse_state.x, 613);
  EXPECT_EQ(pc98::compose_frame(headless), screenshot);
}

// The window is sent a frame when the screen changed, once, and not again while it stays.
TEST_P(SdlHostTest, SendsAFrameOnlyWhenTheScreenChanged) {
  WindowRun run(settings());
  pc98::SdlHost& host = run.host;
  ASSERT_EQ(draw_test_screen(GetParam()), 0);
  ASSERT_TRUE(run_until([&] { return host.frames_presented() >= 1; }));
  run_for(300);  // the window's first exposure may ask for the frame again
  uint64_t shown = host.frames_presented();
  run_for(600);  // some 34 frames of the same screen
  EXPECT_EQ(host.frames_presented(), shown) << "an unchanged frame is sent again";
  fill_rect(0, 0, 99, 99, 4);
  ASSERT_TRUE(run_until([&] { return host.frames_presented() > shown; })) << "a change is not sent";
  run_for(300);
  EXPECT_EQ(host.frames_presented(), shown + 1) << "the change is sent more than once";
}

// A press and its release sent in the same instant reach the program as a click every time,
// in both mouse modes.
TEST_P(SdlHostTest, EveryQuickClickIsSeen) {
  WindowRun run(settings());
  ASSERT_EQ(draw_test_screen(GetParam()), 0);
  ASSERT_TRUE(run_until([&] { return run.host.frames_presented() >= 1; }));
  SDL_SetWindowInputFocus(run.host.window());
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(run.host.window(), &wx, &wy);
  x_.move_pointer(wx + 2 * 200, wy + 2 * 100);
  ASSERT_TRUE(run_until([] { return mouse_state.x == 200 && mouse_state.y == 100; }));
  int seen = 0;
  constexpr int kClicks = 12;
  for (int i = 0; i < kClicks; ++i) {
    x_.tap_button(1);
    bool pressed = run_until([] { return mouse_state.buttons == kLeftButton; });
    if (pressed) ++seen;
    ASSERT_TRUE(run_until([] { return mouse_state.buttons == 0; }));
  }
  EXPECT_EQ(seen, kClicks);
}

// SDL remakes a window whose renderer needs OpenGL when it was not made for it: the first
// window is hidden and destroyed, and a close the user (or a window manager) sent to it is
// lost. The host's window is the one for the whole run.
TEST_P(SdlHostTest, ItsWindowIsMadeOnceForTheWholeRun) {
  WindowRun run(settings());
  std::string error;
  ASSERT_TRUE(run.host.open_window(&error)) << error;
  std::vector<int> events;
  Uint64 until = SDL_GetTicks64() + 500;
  while (SDL_GetTicks64() < until) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1)
      events.push_back(e.window.event);
    SDL_Delay(10);
  }
  ASSERT_FALSE(events.empty()) << "the window was shown";
  for (int ev : events) EXPECT_NE(ev, SDL_WINDOWEVENT_HIDDEN) << "the window was hidden to be made again";
}

INSTANTIATE_TEST_SUITE_P(BothMouseModes, SdlHostTest, ::testing::Values(uint8_t(0), uint8_t(1)),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                           return i.param ? std::string("Driver") : std::string("BusMouse");
                         });

TEST(SdlHostWithoutDisplay, SaysHowToRunWithoutOne) {
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":97531", 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ForeignAllocations sdl;
  pc98::SdlHost host(1);
  std::string error;
  EXPECT_FALSE(host.open_window(&error));
  EXPECT_NE(error.find("PC98_HOST=headless"), std::string::npos) << error;
  EXPECT_NE(error.find("xvfb-run"), std::string::npos) << error;
  if (saved.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
