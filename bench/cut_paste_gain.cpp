// The cut buffer, the gains and the fade over a 64 MiB 16-bit stereo track, as the keys and
// the menu run them (the picks clicked, the screen redrawn): DEL cutting two frames at the
// start (the whole tail moves down), INS pasting them back (the tail moves up), 全音量縦倍
// (one scaling pass over every sample), 領域音縦倍 over all but the ends of the track, and
// フェード from x2 to silence over the same range. Each against one memmove of the same bytes
// in a flat buffer in the same run (the gains' goal: 1.5 or less), and the fade against the
// whole-track gain (its goal: 1.3 or less); the ratios are what to watch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/file_services.hpp"
#include "edit/commands/cut_buffer_commands.hpp"
#include "edit/commands/gain_commands.hpp"
#include "editor_bench.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/text.hpp"

namespace {

constexpr uint32_t kLength = 64u << 20;
constexpr uint16_t kPages = 4096 + 8;  // room to paste into a full 64 MiB track
constexpr uint16_t kFramesPerColumn = 400;
// The first column of the waveform shows the track's start when the view starts there, the
// last one the track's last 400 frames when the view starts this far from the end.
constexpr int32_t kLastViewStart = int32_t(kLength) - 640 * kFramesPerColumn * 4;

using editor_bench::scratch_directory;
using editor_bench::seconds_since;

// The user picks the track's first frame (at `first_y`) and, after scrolling to the end,
// a frame 400 frames before its last (at `second_y`).
void pick_the_ends(editor_bench::UserHost& host, int16_t first_y, int16_t second_y) {
  host.then([](pc98::Machine&) { view.view_start = 0; });
  host.click(0, first_y);
  host.then([](pc98::Machine&) { view.view_start = kLastViewStart; });
  host.click(639, second_y);
}

void BM_CutPasteGainOf64MiBStereoTrack(benchmark::State& state) {
  std::string dir = scratch_directory();
  pc98::Machine m(editor_bench::headless_settings(dir, kPages));
  pc98::CurrentMachine current(m);
  editor_bench::UserHost host;
  m.set_host(&host);
  editor_bench::start_editor_state();
  // The flat copy gets the same bytes as the track.
  std::vector<uint8_t> flat;
  editor_bench::make_noise_track(m, kLength, &flat);
  view.horizontal_magnification = kFramesPerColumn;

  double cut_s = 0, paste_s = 0, gain_s = 0, range_s = 0, fade_s = 0, move_down_s = 0, move_up_s = 0;
  auto timed = [](auto f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return seconds_since(t);
  };
  for ([[maybe_unused]] auto _ : state) {
    marks.play_start = 0;
    marks.play_end = 4;  // two frames, 8 bytes
    cut_s += timed([] { cut_command(1); });
    move_down_s += timed([&] {
      std::memmove(flat.data(), flat.data() + 8, kLength - 8);
      benchmark::DoNotOptimize(flat.data());
    });
    paste_s += timed([] { paste_command(1); });
    move_up_s += timed([&] {
      std::memmove(flat.data() + 8, flat.data(), kLength - 8);
      benchmark::DoNotOptimize(flat.data());
    });
    // x1.5: every sample changes, some clip.
    view.vertical_magnification = 192;
    gain_s += timed([] { gain_whole_command(); });
    view.vertical_magnification = 192;
    pick_the_ends(host, 200, 200);
    range_s += timed([] { gain_range_command(); });
    pick_the_ends(host, 72, 200);  // x2 down to silence
    fade_s += timed([] { fade_command(); });
    // The fade's last frame is scaled by 1/128: a check that the picks took.
    uint8_t last[4];
    m.ems()->read(work_handle, uint32_t(kLength) - kFramesPerColumn * 4 - 4, last, 4);
    if (std::abs(int16_t(uint16_t(last[0] << 8 | last[1]))) > 256)
      state.SkipWithError("the fade did not take");
    // The samples now fade out: noise again for the next round.
    editor_bench::make_noise_track(m, kLength);
    view.horizontal_magnification = kFramesPerColumn;
  }
  if (current_entry().length != kLength) state.SkipWithError("the track did not come back to its length");
  double n = double(state.iterations());
  state.counters["cut_ms"] = 1e3 * cut_s / n;
  state.counters["paste_ms"] = 1e3 * paste_s / n;
  state.counters["gain_ms"] = 1e3 * gain_s / n;
  state.counters["range_gain_ms"] = 1e3 * range_s / n;
  state.counters["fade_ms"] = 1e3 * fade_s / n;
  state.counters["memmove_down_ms"] = 1e3 * move_down_s / n;
  state.counters["memmove_up_ms"] = 1e3 * move_up_s / n;
  state.counters["cut_ratio"] = cut_s / move_down_s;
  state.counters["paste_ratio"] = paste_s / move_up_s;
  state.counters["gain_ratio"] = gain_s / move_up_s;
  state.counters["range_gain_ratio"] = range_s / move_up_s;
  state.counters["fade_to_gain_ratio"] = fade_s / gain_s;
  reset_program_state();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CutPasteGainOf64MiBStereoTrack)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
