// What the editor's benchmarks share: real time since a moment, a scratch directory for
// drive A:, the track store and the screen up on a machine, and a 16-bit stereo track of
// noise written through the EMS driver's coherent path (a raw pointer to the pages would
// turn the frame into shared views and measure something else); a user who clicks and
// types when the program waits; and `cp`, the baseline of the file benchmarks.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/options.hpp"
#include "machine/ems.hpp"
#include "machine/keyboard.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"

extern char** environ;

namespace editor_bench {

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline std::string scratch_directory() {
  char pattern[] = "/tmp/quivar-bench-XXXXXX";
  return ::mkdtemp(pattern) ? std::string(pattern) : std::string("/tmp");
}

inline pc98::Settings headless_settings(const std::string& dir, uint16_t ems_pages) {
  pc98::Settings s;
  s.host = pc98::HostKind::headless;
  s.drives[0] = dir;
  s.ems_pages = ems_pages;
  return s;
}

// As start-up leaves the program, with one new track and the screen on.
inline void start_editor_state() {
  reset_program_state();
  allocate_track_store();
  record_start_directory();
  start_graphics();
  text_style = kTextBold;
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
}

// The current track becomes `length` bytes of 16-bit stereo noise at 44100 Hz; the same
// bytes go to *flat when given.
inline void make_noise_track(pc98::Machine& m, uint32_t length, std::vector<uint8_t>* flat = nullptr) {
  std::vector<uint8_t> page(kWorkPageBytes);
  if (flat) flat->resize(length);
  uint32_t x = 1;
  for (uint32_t at = 0; at < length; at += kWorkPageBytes) {
    for (uint8_t& b : page) {
      x = x * 1103515245u + 12345u;
      b = uint8_t(x >> 24);
    }
    m.ems()->write(work_handle, at, page.data(), kWorkPageBytes);
    if (flat) std::copy(page.begin(), page.end(), flat->begin() + at);
  }
  TrackEntry& e = current_entry();
  e.length = length;
  e.channels = 2;
  e.bits = 16;
  e.rate_index = 0;
  prepare_track(0);
}

// `cp from to`, as a user copies a file (the destination removed first, outside the
// time); its seconds, or a negative number when cp failed.
inline double cp_seconds(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  std::string name = "cp";
  char* argv[] = {name.data(), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()), nullptr};
  auto t = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t);
}

// The user: one action each time the program waits; virtual time passes in between.
class UserHost : public pc98::Host {
 public:
  void then(std::function<void(pc98::Machine&)> a) { actions_.push_back(std::move(a)); }
  void idle(pc98::Machine& m) override {
    if (!actions_.empty()) {
      auto a = std::move(actions_.front());
      actions_.pop_front();
      a(m);
      return;
    }
    m.pass_time_until(m.clock().now_ns() + 1'000'000);
  }
  void click(int16_t x, int16_t y) {
    then([x, y](pc98::Machine&) {
      mouse_state.x = x;
      mouse_state.y = y;
    });
    then([](pc98::Machine&) { mouse_state.buttons = kLeftButton; });
    then([](pc98::Machine&) { mouse_state.buttons = 0; });
  }
  void key_return() {
    then([](pc98::Machine& m) { m.keyboard().press(pc98::key::kReturn, 0x0D); });
    then([](pc98::Machine& m) { m.keyboard().release(pc98::key::kReturn); });
  }

 private:
  std::deque<std::function<void(pc98::Machine&)>> actions_;
};

}  // namespace editor_bench
