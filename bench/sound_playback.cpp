// Looped playback of a 16-bit stereo 44100 Hz segment through the 86 board for ten minutes
// of virtual time, while the main program keeps the machine busy with EMS moves: the
// board must never run dry (underruns counted), and the run shows what it costs in real time
// ("ratio": real seconds for each virtual one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "dos/ems_services.hpp"
#include "machine/board86.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "sound/pcm_device.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

constexpr uint64_t kVirtualRunNs = 600ull * 1'000'000'000ull;

void BM_LoopedPlaybackUnderEmsWork(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    pc98::Settings s;
    s.drives[0] = "/tmp";
    s.ems_pages = 512;
    pc98::Machine m(s);
    pc98::CurrentMachine current(m);
    m.set_stall_limit_ns(UINT64_MAX);
    reset_program_state();
    uint16_t h = ems_allocate(512);
    std::vector<uint8_t> mem(4 * 1048576);
    for (uint32_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 31);
    m.ems()->write(h, 0, mem.data(), uint32_t(mem.size()));
    pcm_open(0, 8192);
    // A 2 s loop (352800 bytes) after a 1 s lead-in.
    pcm_play(h, 0, 176400, 0, 16, 2, 1);
    pcm_set_loop(kLoopEndless, 176400, 352800, 352800);
    uint64_t moves = 0;
    while (m.clock().now_ns() < kVirtualRunNs) {
      // Busy with EMS work between waits: shuffle 64 KB blocks far from the played range.
      ems_move(h, 5 * 1048576 + uint32_t(moves % 3) * 1000, h, 4 * 1048576, 65536);
      ems_move(h, 4 * 1048576, h, 5 * 1048576 + 7, 65536 - 7);
      ++moves;
      m.idle();
    }
    uint32_t pos, rem;
    state.counters["still_playing"] = pcm_status(&pos, &rem) == PcmState::playing;
    pcm_stop();
    state.counters["underrun_frames"] = double(m.board86()->underrun_frames());
    state.counters["ems_moves"] = double(moves);
    state.counters["virtual_s"] = double(m.clock().now_ns()) / 1e9;
    state.counters["ratio"] = seconds_since(started) / (double(m.clock().now_ns()) / 1e9);
  }
}
BENCHMARK(BM_LoopedPlaybackUnderEmsWork)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
