// The cut buffer and the gain over a 64 MiB 16-bit stereo track, as the keys and the menu run
// them (screen redraw included): DEL cutting two frames at the start (the whole tail moves
// down), INS pasting them back (the tail moves up), and 全音量縦倍 (one scaling pass over every
// sample). Each against the same bytes moved with memmove, or scaled in one multiply pass,
// in a flat buffer in the same run; the ratios are what to watch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/file_services.hpp"
#include "edit/commands/cut_buffer_commands.hpp"
#include "edit/commands/gain_commands.hpp"
#include "editor_bench.hpp"
#include "host/headless/headless_host.hpp"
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

using editor_bench::scratch_directory;
using editor_bench::seconds_since;

// The same scaling as the gain, on a flat buffer: big-endian words times 128ths, clipped.
void scale_flat(uint8_t* b, size_t n, int32_t factor) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    int32_t s = int16_t(uint16_t((b[i] << 8) | b[i + 1]));
    int32_t r = (s * factor) >> 7;
    r = r > 32767 ? 32767 : r < -32768 ? -32768 : r;
    b[i] = uint8_t(uint16_t(r) >> 8);
    b[i + 1] = uint8_t(r);
  }
}

void BM_CutPasteGainOf64MiBStereoTrack(benchmark::State& state) {
  std::string dir = scratch_directory();
  pc98::Machine m(editor_bench::headless_settings(dir, kPages));
  pc98::CurrentMachine current(m);
  pc98::HeadlessHost host;
  m.set_host(&host);
  editor_bench::start_editor_state();
  // The flat copy gets the same bytes as the track.
  std::vector<uint8_t> flat;
  editor_bench::make_noise_track(m, kLength, &flat);

  double cut_s = 0, paste_s = 0, gain_s = 0, move_down_s = 0, move_up_s = 0, multiply_s = 0;
  for (auto _ : state) {
    marks.play_start = 0;
    marks.play_end = 4;  // two frames, 8 bytes
    auto t = std::chrono::steady_clock::now();
    cut_command(1);
    cut_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    paste_command(1);
    paste_s += seconds_since(t);
    view.vertical_magnification = 128;
    t = std::chrono::steady_clock::now();
    gain_whole_command();
    gain_s += seconds_since(t);

    t = std::chrono::steady_clock::now();
    std::memmove(flat.data(), flat.data() + 8, kLength - 8);
    benchmark::DoNotOptimize(flat.data());
    move_down_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    std::memmove(flat.data() + 8, flat.data(), kLength - 8);
    benchmark::DoNotOptimize(flat.data());
    move_up_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    scale_flat(flat.data(), kLength, 128);
    benchmark::DoNotOptimize(flat.data());
    multiply_s += seconds_since(t);
  }
  if (current_entry().length != kLength) state.SkipWithError("the track did not come back to its length");
  double n = double(state.iterations());
  state.counters["cut_ms"] = 1e3 * cut_s / n;
  state.counters["paste_ms"] = 1e3 * paste_s / n;
  state.counters["gain_ms"] = 1e3 * gain_s / n;
  state.counters["memmove_down_ms"] = 1e3 * move_down_s / n;
  state.counters["memmove_up_ms"] = 1e3 * move_up_s / n;
  state.counters["multiply_ms"] = 1e3 * multiply_s / n;
  state.counters["cut_ratio"] = cut_s / move_down_s;
  state.counters["paste_ratio"] = paste_s / move_up_s;
  state.counters["gain_ratio"] = gain_s / multiply_s;
  reset_program_state();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CutPasteGainOf64MiBStereoTrack)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
