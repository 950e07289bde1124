// ems_move over a 64 MiB work area, overlapping by 100 bytes in both directions, against a
// plain memmove of the same bytes; and what such a work area costs in host memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/ems_services.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"

namespace {

constexpr uint16_t kPages = 4096;
constexpr uint32_t kAreaBytes = uint32_t(kPages) * 16384;
constexpr uint32_t kShift = 100;
constexpr uint32_t kMoveBytes = kAreaBytes - kShift;

pc98::Settings bench_settings(uint16_t pages) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.ems_pages = pages;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_EmsMoveAgainstMemmove(benchmark::State& state) {
  pc98::Machine m(bench_settings(kPages));
  pc98::CurrentMachine current(m);
  uint16_t h = ems_allocate(kPages);
  std::memset(m.ems()->handle_memory(h, 0, kAreaBytes), 0x5A, kAreaBytes);
  std::vector<uint8_t> plain(kAreaBytes, 0x5A);
  double ems_s = 0, plain_s = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    std::memmove(plain.data() + kShift, plain.data(), kMoveBytes);
    std::memmove(plain.data(), plain.data() + kShift, kMoveBytes);
    plain_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    ems_move(h, kShift, h, 0, kMoveBytes);  // upward: pieces from the top down
    ems_move(h, 0, h, kShift, kMoveBytes);  // downward: pieces from the bottom up
    ems_s += seconds_since(t);
    benchmark::DoNotOptimize(plain.data());
  }
  state.counters["ratio"] = ems_s / plain_s;
  state.counters["ems_ms"] = 1000 * ems_s / double(state.iterations());
  state.counters["memmove_ms"] = 1000 * plain_s / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kMoveBytes);
}
BENCHMARK(BM_EmsMoveAgainstMemmove)->Unit(benchmark::kMillisecond)->MinTime(2.0);

long resident_kb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
  }
  return kb;
}

// A 4096-page work area holding one 16 KB track: only the touched page costs memory.
void BM_WorkAreaResidentMemory(benchmark::State& state) {
  for (auto _ : state) {
    long before = resident_kb();
    pc98::Machine m(bench_settings(kPages));
    pc98::CurrentMachine current(m);
    uint16_t h = ems_allocate(ems_free_page_count());
    uint8_t *p0 = nullptr, *p1 = nullptr;
    ems_detect(&p0, &p1);
    ems_map_page(h, 0, 0);
    std::memset(p0, 1, 16384);
    state.counters["process_rss_mb"] = double(resident_kb()) / 1024;
    state.counters["machine_rss_mb"] = double(resident_kb() - before) / 1024;
    state.counters["ems_allocated_kb"] = double(m.ems()->allocated_bytes()) / 1024;
  }
}
BENCHMARK(BM_WorkAreaResidentMemory)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
