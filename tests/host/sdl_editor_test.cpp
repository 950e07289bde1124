// The editor in a real window under a virtual X server: closing the window asks like 終了,
// and a second close while the question is up ends the editor cleanly, with the exit text,
// status 0 and no track file left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/messages.hpp"
#include "host/common/png_file.hpp"
#include "machine/sjis.hpp"
#include "support/build_tree.hpp"
#include "support/file_bytes.hpp"
#include "support/host_files.hpp"
#include "support/scratch_folder.hpp"
#include "support/virtual_display.hpp"

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kKeysymF12 = 0xFFC9;

using quivar_test::read_all;

std::string wave8(size_t n, char value) {
  return quivar_test::wave_bytes(1, 8, 16540, std::string(n, value));
}

// Real time passes here: poll until `done` or the limit (generous: under the sanitizers on a
// loaded machine the editor takes seconds to start).
template <typename F>
bool wait_for(F done, int limit_ms = 30000) {
  // Real time, not the sum of the sleeps: `done` itself may take long (a screenshot does).
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class SdlEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(x_.start(&error)) << error;
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    bin_ = quivar_test::build_tree();
    ASSERT_TRUE(fs::exists(bin_ / "quivar"));
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    x_.stop();
  }
  void start_editor(const std::string& file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      fs::current_path(dir_);
      ::setenv("DISPLAY", x_.name().c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      // SDL's own software renderer: the GL one of a virtual X server runs a pool of threads
      // per window, which a loaded test machine cannot spare.
      ::setenv("SDL_RENDER_DRIVER", "software", 1);
      // A window of the screen's own size: scaled, a software present onto a virtual server
      // takes about a frame, which a loaded machine turns into seconds of fade.
      ::setenv("PC98_SCALE", "1", 1);
      ::setenv("PC98_HOST", "sdl", 1);
      ::unsetenv("QUIVAR");
      // SDL and Xlib keep allocations for the life of the process: not the editor's leaks.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::freopen("out.txt", "w", stdout);
      std::freopen("err.txt", "w", stderr);
      std::string exe = (bin_ / "quivar").string();
      ::execl(exe.c_str(), exe.c_str(), file.c_str(), nullptr);
      ::_exit(127);
    }
  }
  // The exit status, or -1 if the editor is still running after the limit.
  int wait_for_exit(int limit_ms) {
    int status = 0;
    bool ended = wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit_ms);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  // The program's screen, through its F12 screenshot, which the editor takes when it next
  // waits for input (after the fade, the first time). It names each shot after the first
  // free number, so the shot is whichever new file comes: a tap the server let fall costs
  // that one attempt, not the numbering of every later one.
  bool screenshot(unsigned long window, std::vector<uint8_t>* rgba) {
    std::set<std::string> before = shots();
    x_.focus(window);
    x_.tap_key(kKeysymF12);
    fs::path png;
    bool taken = wait_for(
        [&] {
          for (const std::string& name : shots())
            if (!before.count(name)) png = dir_ / name;
          return !png.empty();
        },
        30000);
    if (!taken) return false;
    // Read once it is written whole.
    return wait_for(
        [&] {
          int w = 0, h = 0;
          std::string error;
          return pc98::read_png(png.string(), rgba, &w, &h, &error) && w == 640 && h == 400;
        },
        5000);
  }
  std::set<std::string> shots() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind("quivar-", 0) == 0 && e.path().extension() == ".png") names.insert(name);
    }
    return names;
  }

  quivar_test::VirtualDisplay x_;
  quivar_test::ScratchFolder scratch_{"quivar-window"};
  fs::path dir_, bin_;
  pid_t pid_ = -1;
};

// Palette entry 2 (013Ah: green 1, red 3, blue 10), each 4-bit part shown as v x 17.
bool is_button_face(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = rgba.data() + 4 * (size_t(y) * 640 + size_t(x));
  return p[0] == 3 * 17 && p[1] == 1 * 17 && p[2] == 10 * 17;
}

TEST_F(SdlEditorTest, ClosingTheWindowAsksAndASecondCloseEndsTheEditorCleanly) {
  // A document of two tracks, whose samples wait in track files while the editor runs.
  std::ofstream(dir_ / "A.WAV", std::ios::binary) << wave8(3000, 0x70);
  std::ofstream(dir_ / "B.WAV", std::ios::binary) << wave8(5000, char(0x90));
  std::string convert =
      "cd '" + dir_.string() + "' && '" + (bin_ / "quivar-convert").string() + "' A.WAV B.WAV SONG.VX";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  start_editor("SONG.VX");

  unsigned long window = 0;
  ASSERT_TRUE(wait_for([&] { return (window = x_.find_window("QUIVAR")) != 0; }))
      << read_all(dir_ / "err.txt");
  // The track files wait in the run's own folder in the start directory.
  auto track_file_there = [&] {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind(".quivar-run-", 0) == 0 && fs::exists(e.path() / "~ZQ~0001.TMP"))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_for(track_file_there)) << "the track files are there";

  std::vector<uint8_t> before, asking;
  ASSERT_TRUE(screenshot(window, &before));
  EXPECT_FALSE(is_button_face(before, 190, 250)) << "the waveform area, black";
  x_.close_window(window);
  auto asked = [&] { return screenshot(window, &asking) && is_button_face(asking, 190, 250); };
  ASSERT_TRUE(wait_for(asked)) << "the question's box comes up; the editor said: "
                               << read_all(dir_ / "err.txt");
  EXPECT_EQ(wait_for_exit(0), -1) << "one close only asks";
  EXPECT_TRUE(is_button_face(asking, 306, 246)) << "with its ＯＫ button";

  x_.close_window(window);
  int status = wait_for_exit(30000);
  EXPECT_EQ(status, 0) << read_all(dir_ / "err.txt");
  std::string sjis = exit_text();
  std::string expected = pc98::sjis_to_utf8(sjis.substr(sjis.find('-'))) +
                         pc98::sjis_to_utf8(error_message(error_code::kNone)) + "\n";
  EXPECT_EQ(read_all(dir_ / "out.txt"), expected);
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_NE(e.path().filename().string().rfind("~ZQ~", 0), 0u) << "left behind: " << e.path();
    EXPECT_NE(e.path().filename().string().rfind(".quivar-run-", 0), 0u) << "left behind: " << e.path();
  }
}

}  // namespace
