// What the editor's benchmarks share: real time since a moment, a scratch directory for
// drive A:, the track store and the screen up on a machine, and a 16-bit stereo track of
// noise written through the EMS driver's coherent path (a raw pointer to the pages would
// turn the frame into shared views and measure something else).
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/options.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/text.hpp"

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

}  // namespace editor_bench
