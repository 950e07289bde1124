// ems_move over a 64 MiB work area, overlapping by 100 bytes in both directions, against a
// plain memmove of the same bytes; what one page mapping costs, against the remap of a
// memfd page that the frame used to make for each; and what a work area costs in host
// memory. Each on both page stores: "buffer" 0 is the memory file, 1 the one buffer.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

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

pc98::Settings bench_settings(uint16_t pages, int64_t buffer_store) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.ems_pages = pages;
  s.ems_store = buffer_store ? pc98::EmsStoreKind::buffer : pc98::EmsStoreKind::memfd;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_EmsMoveAgainstMemmove(benchmark::State& state) {
  pc98::Machine m(bench_settings(kPages, state.range(0)));
  pc98::CurrentMachine current(m);
  uint16_t h = ems_allocate(kPages);
  std::vector<uint8_t> fill(16384, 0x5A);
  for (uint32_t at = 0; at < kAreaBytes; at += 16384) m.ems()->write(h, at, fill.data(), 16384);
  std::vector<uint8_t> plain(kAreaBytes, 0x5A);
  double ems_s = 0, plain_s = 0;
  for ([[maybe_unused]] auto _ : state) {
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
BENCHMARK(BM_EmsMoveAgainstMemmove)
    ->ArgName("buffer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Every page of a 64 MiB work area mapped into physical page 0 in turn and one byte of it
// changed: the cost of a map (a page written back, the next copied in), against the remap
// ("ratio"). "aliased" maps
// each page into physical pages 0 and 1 at once, where the frame falls back to shared
// views (the memory file) or merges the two copies at each call (the buffer); "remap_us" is
// the mmap(MAP_FIXED|MAP_SHARED|MAP_POPULATE) of a memfd page that each map cost before the
// frame held copies.
void BM_EmsPageMap(benchmark::State& state) {
  bool aliased = state.range(0) != 0;
  pc98::Machine m(bench_settings(kPages, state.range(1)));
  pc98::CurrentMachine current(m);
  uint16_t h = ems_allocate(kPages);
  std::vector<uint8_t> fill(16384, 0x5A);
  for (uint32_t at = 0; at < kAreaBytes; at += 16384) m.ems()->write(h, at, fill.data(), 16384);
  uint8_t* frame = m.ems()->frame();
  double map_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    for (uint16_t p = 0; p < kPages; ++p) {
      ems_map_page(h, p, 0);
      if (aliased) ems_map_page(h, p, 1);
      frame[p & 0x3FFF] ^= 1;
    }
    map_s += seconds_since(t);
  }
  double maps = double(state.iterations()) * kPages * (aliased ? 2 : 1);
  state.counters["per_map_us"] = 1e6 * map_s / maps;

  // The remap, on the same kind of memory.
  int fd = ::memfd_create("bench-remap", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, off_t(kAreaBytes)) != 0) return;
  for (uint32_t p = 0; p < kPages; ++p) (void)!::pwrite(fd, fill.data(), 16384, off_t(p) * 16384);
  uint8_t* at = static_cast<uint8_t*>(
      ::mmap(nullptr, 16384, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  auto t = std::chrono::steady_clock::now();
  for (uint32_t p = 0; p < kPages; ++p) {
    if (::mmap(at, 16384, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd,
               off_t(p) * 16384) == MAP_FAILED) {
      state.SkipWithError("cannot map a page of the memory file");
      break;
    }
    at[p & 0x3FFF] ^= 1;
  }
  double remap_us = 1e6 * seconds_since(t) / kPages;
  state.counters["remap_us"] = remap_us;
  state.counters["ratio"] = 1e6 * map_s / maps / remap_us;
  ::munmap(at, 16384);
  ::close(fd);
}
BENCHMARK(BM_EmsPageMap)
    ->ArgNames({"aliased", "buffer"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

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
  for ([[maybe_unused]] auto _ : state) {
    long before = resident_kb();
    pc98::Machine m(bench_settings(kPages, state.range(0)));
    pc98::CurrentMachine current(m);
    uint16_t h = ems_allocate(ems_free_page_count());
    uint8_t *p0 = nullptr, *p1 = nullptr;
    if (ems_detect(&p0, &p1) != 0) {
      state.SkipWithError("no EMS");
      return;
    }
    ems_map_page(h, 0, 0);
    std::memset(p0, 1, 16384);
    state.counters["process_rss_mb"] = double(resident_kb()) / 1024;
    state.counters["machine_rss_mb"] = double(resident_kb() - before) / 1024;
    state.counters["ems_allocated_kb"] = double(m.ems()->allocated_bytes()) / 1024;
    // Then every page of the work area looked at through the frame, as a view of the whole
    // work area would: pages never written must stay free.
    uint32_t sum = 0;
    for (uint16_t p = 0; p < kPages; ++p) {
      ems_map_page(h, p, 0);
      for (uint32_t i = 0; i < 16384; i += 512) sum += p0[i];
    }
    benchmark::DoNotOptimize(sum);
    state.counters["process_rss_after_walk_mb"] = double(resident_kb()) / 1024;
    state.counters["ems_allocated_after_walk_kb"] = double(m.ems()->allocated_bytes()) / 1024;
    // Against the one page written: 1 when the walk left every other page free.
    state.counters["ratio"] = double(m.ems()->allocated_bytes()) / 16384;
  }
}
BENCHMARK(BM_WorkAreaResidentMemory)->ArgName("buffer")->Arg(0)->Arg(1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
