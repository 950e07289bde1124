// Composing one frame (the planes through the palette, the driver's pointer, the text
// layer) against one frame of the display (17.7 ms): presenting must stay far below a
// frame's time (the goal is under 1 ms, a ratio of 0.056) so that it never costs the sound
// its time. Copying the 640 x 400 RGBA bytes it fills runs beside it ("copy_ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "machine/display.hpp"
#include "machine/display_frame.hpp"
#include "machine/machine.hpp"
#include "ui/test_screen.hpp"
#include "ui/ui_state.hpp"

namespace {

pc98::Settings bench_settings() {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.ems_pages = std::nullopt;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The test screen; with `full_text`, every text cell holds a kanji as well (the worst case:
// the program itself keeps the text layer blank).
void compose_against_copy(benchmark::State& state, bool full_text) {
  reset_ui_state();
  pc98::Machine m(bench_settings());
  pc98::CurrentMachine current(m);
  draw_test_screen(0);
  if (full_text) {
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col + 1 < 80; col += 2) {
        m.text_screen().put(row, col, 0x2204, 0xE1);  // あ, both halves
        m.text_screen().put(row, col + 1, 0x2284, 0xE1);
      }
  }
  std::vector<uint8_t> frame(pc98::kFrameRgbaBytes), source(pc98::kFrameRgbaBytes, 0x5A),
      copy(pc98::kFrameRgbaBytes);
  double compose_s = 0, copy_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), source.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    copy_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    pc98::compose_frame(m, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    compose_s += seconds_since(t);
  }
  double n = double(state.iterations());
  state.counters["ratio"] = compose_s / n / (double(pc98::Display::kFramePeriodNs) / 1e9);
  state.counters["copy_ratio"] = compose_s / copy_s;
  state.counters["compose_us"] = 1e6 * compose_s / n;
  state.counters["copy_us"] = 1e6 * copy_s / n;
  reset_ui_state();
}

void BM_ComposeFrameAgainstCopy(benchmark::State& state) { compose_against_copy(state, false); }
void BM_ComposeFrameFullTextAgainstCopy(benchmark::State& state) { compose_against_copy(state, true); }
BENCHMARK(BM_ComposeFrameAgainstCopy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ComposeFrameFullTextAgainstCopy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
