// Thirty real seconds of looped 16-bit stereo 44100 Hz playback through the window host with
// SDL's dummy audio driver, while the main program does EMS work: how often the board ran
// dry, how often the audio callback did, and whether the device got every second of sound
// ("ratio": the device's seconds of sound against the real ones, 1 at best).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "dos/ems_services.hpp"
#include "host/sdl/sdl_audio.hpp"
#include "host/sdl/sdl_host.hpp"
#include "machine/board86.hpp"
#include "machine/ems.hpp"
#include "machine/io.hpp"
#include "shell/program_state.hpp"
#include "sound/pcm_device.hpp"

namespace {

void BM_RealTimePlaybackThroughSdl(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const double seconds = double(state.range(0));
  for ([[maybe_unused]] auto _ : state) {
    pc98::Settings s;
    s.drives[0] = "/tmp";
    s.ems_pages = 512;
    pc98::Machine m(s, pc98::ClockMode::real_time);
    pc98::CurrentMachine current(m);
    pc98::SdlHost host(2);
    host.attach(m);
    m.set_host(&host);
    pc98::SdlAudio audio(m);
    if (!audio.open().empty()) {
      state.SkipWithError("no SDL audio");
      return;
    }
    m.set_audio_output(&audio);
    reset_program_state();
    uint16_t h = ems_allocate(512);
    std::vector<uint8_t> mem(4 * 1048576);
    for (uint32_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 31);
    m.ems()->write(h, 0, mem.data(), uint32_t(mem.size()));
    pcm_open(0, 8192);
    pcm_set_volume(MixerOutput::pcm_direct, 0);
    pcm_play(h, 0, 176400, 0, 16, 2, 1);
    pcm_set_loop(kLoopEndless, 176400, 352800, 352800);
    uint64_t end = m.clock().now_ns() + uint64_t(seconds * 1e9);
    while (m.clock().now_ns() < end) {
      ems_move(h, 5 * 1048576, h, 4 * 1048576, 65536);
      pc98::idle_for_device();
    }
    pcm_stop();
    state.counters["board_underrun_frames"] = double(m.board86()->underrun_frames());
    state.counters["late_refill_frames"] = double(m.board86()->stalled_frames());
    state.counters["callback_gaps"] = double(audio.gaps());
    state.counters["device_seconds"] = double(audio.frames_played()) / audio.device_rate_hz();
    state.counters["ratio"] = double(audio.frames_played()) / audio.device_rate_hz() / seconds;
    state.counters["frames_dropped"] = double(audio.frames_dropped());
    state.counters["drift_frames"] = double(audio.drift_frames());
  }
}
BENCHMARK(BM_RealTimePlaybackThroughSdl)->Arg(30)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
