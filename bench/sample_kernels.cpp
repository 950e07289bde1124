// The sample kernels over a 64 MiB work area, page by page on the EMS pages in place, each
// against one memmove of the same number of bytes in a flat buffer, the two interleaved in
// every iteration (the goal: 1.5 or less); and the fade over the whole area against the
// gain over it (the goal: 1.3 or less). "map_touch_ms" is what a walk through the frame alone
// would cost: each page mapped and one byte of each 4 KB changed.
#include "edit/sample_kernels.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "dos/ems_services.hpp"
#include "editor_bench.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint32_t kLength = 64u << 20;
constexpr uint16_t kPages = kLength / kWorkPageBytes;

using editor_bench::seconds_since;

double time_of(const std::function<void()>& f) {
  auto t = std::chrono::steady_clock::now();
  f();
  return seconds_since(t);
}

pc98::Settings kernel_settings(const std::string& dir, pc98::EmsStoreKind store) {
  pc98::Settings s = editor_bench::headless_settings(dir, kPages);
  s.ems_store = store;
  return s;
}

struct KernelBench {
  std::string dir = editor_bench::scratch_directory();
  pc98::Machine machine;
  pc98::CurrentMachine current{machine};
  std::vector<uint8_t> flat = std::vector<uint8_t>(kLength + 64, 0x5A);

  explicit KernelBench(pc98::EmsStoreKind store = pc98::default_ems_store())
      : machine(kernel_settings(dir, store)) {
    reset_program_state();
    allocate_track_store();
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    editor_bench::make_noise_track(machine, kLength);
  }
  ~KernelBench() {
    reset_program_state();
    std::filesystem::remove_all(dir);
  }
  // One memmove of the kernel's bytes, a few bytes along in the flat buffer.
  double memmove_s() {
    return time_of([&] {
      std::memmove(flat.data() + 8, flat.data(), kLength);
      benchmark::DoNotOptimize(flat.data());
      benchmark::ClobberMemory();
    });
  }
  double map_touch_s() {
    return time_of([] {
      for (uint16_t p = 0; p < kPages; ++p) {
        ems_map_page(work_handle, p, 0);
        for (uint32_t i = 0; i < kWorkPageBytes; i += 4096) ems_window0[i] ^= 1;
      }
    });
  }
};

// The kernel and the memmove in turn; the kernel's time against the memmove's.
void against_memmove(benchmark::State& state, const std::function<void()>& kernel,
                     pc98::EmsStoreKind store = pc98::default_ems_store()) {
  KernelBench b(store);
  double kernel_s = 0, memmove_s = 0;
  for (auto _ : state) {
    kernel_s += time_of(kernel);
    memmove_s += b.memmove_s();
  }
  double n = double(state.iterations());
  state.counters["kernel_ms"] = 1e3 * kernel_s / n;
  state.counters["memmove_ms"] = 1e3 * memmove_s / n;
  state.counters["map_touch_ms"] = 1e3 * b.map_touch_s();
  state.counters["ratio"] = kernel_s / memmove_s;
}

// Factor 200 clips some samples and rounds the rest, so no sample is left as it was.
void BM_ScaleSamples8Bit(benchmark::State& s) {
  against_memmove(s, [] { scale_samples(0, kLength, 8, 200); });
}
void BM_ScaleSamples16Bit(benchmark::State& s) {
  against_memmove(s, [] { scale_samples(0, kLength, 16, 200); });
}
// A range that starts and ends inside pages, as a picked range does.
void BM_ScaleRange16Bit(benchmark::State& s) {
  against_memmove(s, [] { scale_samples(1000, kLength - 1000, 16, 200); });
}
// The same on the store of hosts without memory files (the browser's): one buffer.
void BM_ScaleSamples16BitBufferStore(benchmark::State& s) {
  against_memmove(
      s, [] { scale_samples(0, kLength, 16, 200); }, pc98::EmsStoreKind::buffer);
}
void BM_ConvertEncoding8Bit(benchmark::State& s) {
  against_memmove(s, [] { convert_sample_encoding(kLength, 8); });
}
void BM_ConvertEncoding16Bit(benchmark::State& s) {
  against_memmove(s, [] { convert_sample_encoding(kLength, 16); });
}
void BM_Fade16BitStereo(benchmark::State& s) {
  against_memmove(s, [] { fade_samples(0, kLength / 4, 4, 16, 256, 0, kLength); });
}
BENCHMARK(BM_ScaleSamples8Bit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScaleSamples16Bit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScaleRange16Bit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScaleSamples16BitBufferStore)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ConvertEncoding8Bit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ConvertEncoding16Bit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Fade16BitStereo)->Unit(benchmark::kMillisecond)->Iterations(20);

// The fade from x2 to silence over every frame against the gain over the same frames.
void BM_FadeAgainstGain(benchmark::State& state) {
  KernelBench b;
  double fade_s = 0, gain_s = 0;
  for (auto _ : state) {
    fade_s += time_of([] { fade_samples(0, kLength / 4, 4, 16, 256, 0, kLength); });
    gain_s += time_of([] { scale_samples(0, kLength, 16, 200); });
  }
  double n = double(state.iterations());
  state.counters["fade_ms"] = 1e3 * fade_s / n;
  state.counters["gain_ms"] = 1e3 * gain_s / n;
  state.counters["ratio"] = fade_s / gain_s;
}
BENCHMARK(BM_FadeAgainstGain)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
