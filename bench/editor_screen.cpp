// The editor's screen: repainting the main screen for a 64 MiB 16-bit stereo track at the
// largest step (400 frames a column: a new EMS page every ten columns) and composing the
// frame, against one frame of the display (17.7 ms; the goal: under 2 ms in all, a ratio
// of 0.11), with composing alone beside it; and the start-up on the headless host up to the
// first composed frame, against its goal of 100 ms of real time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/file_services.hpp"
#include "editor_bench.hpp"
#include "host/headless/headless_host.hpp"
#include "machine/display.hpp"
#include "machine/display_frame.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "shell/entry.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"

namespace {

using editor_bench::scratch_directory;
using editor_bench::seconds_since;

constexpr double kFrameSeconds = double(pc98::Display::kFramePeriodNs) / 1e9;
constexpr double kStartUpGoalSeconds = 0.1;

void BM_MainScreenOf64MiBStereoTrack(benchmark::State& state) {
  std::string dir = scratch_directory();
  pc98::Machine m(editor_bench::headless_settings(dir, 4096));
  pc98::CurrentMachine current(m);
  pc98::HeadlessHost host;
  m.set_host(&host);
  editor_bench::start_editor_state();
  // Full-scale noise: the worst case for the plot.
  constexpr uint32_t kLength = 64u << 20;
  editor_bench::make_noise_track(m, kLength);
  view.horizontal_magnification = 400;
  view.view_start = int32_t(kLength / 2);

  std::vector<uint8_t> frame(pc98::kFrameRgbaBytes);
  double screen_s = 0, compose_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    draw_main_screen();
    pc98::compose_frame(m, frame.data());
    benchmark::DoNotOptimize(frame.data());
    screen_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    pc98::compose_frame(m, frame.data());
    benchmark::DoNotOptimize(frame.data());
    compose_s += seconds_since(t);
  }
  double n = double(state.iterations());
  state.counters["screen_and_compose_ms"] = 1e3 * screen_s / n;
  state.counters["compose_ms"] = 1e3 * compose_s / n;
  state.counters["compose_ratio"] = compose_s / screen_s;
  state.counters["ratio"] = screen_s / n / kFrameSeconds;
  reset_program_state();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MainScreenOf64MiBStereoTrack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first time the editor waits for input, its first screen is up: compose it and stop.
struct FirstFrame {};
class FirstFrameHost : public pc98::Host {
 public:
  void idle(pc98::Machine& m) override {
    frame = pc98::compose_frame(m);
    throw FirstFrame{};
  }
  std::vector<uint8_t> frame;
};

void BM_StartUpToTheFirstFrame(benchmark::State& state) {
  std::string dir = scratch_directory();
  char name[] = "QUIVAR";
  char* argv[] = {name, nullptr};
  auto started = std::chrono::steady_clock::now();
  for ([[maybe_unused]] auto _ : state) {
    pc98::Settings s;
    s.host = pc98::HostKind::headless;
    s.drives[0] = dir;
    pc98::Machine m(s);
    pc98::CurrentMachine current(m);
    FirstFrameHost host;
    m.set_host(&host);
    reset_program_state();
    try {
      quivar_main(1, argv);
    } catch (const FirstFrame&) {
    }
    benchmark::DoNotOptimize(host.frame.data());
    reset_program_state();
  }
  state.counters["ratio"] = seconds_since(started) / double(state.iterations()) / kStartUpGoalSeconds;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartUpToTheFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
