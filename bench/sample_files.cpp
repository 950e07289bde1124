// The track store and the file formats at full size: a 64 MiB document saved and loaded
// as VX, a 64 MiB WAVE file loaded and 1 MiB through the PVI codec, each against a plain
// pass over the same bytes in the same run. (The kernels: bench/sample_kernels.cpp.)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/ems_services.hpp"
#include "dos/file_services.hpp"
#include "editor_bench.hpp"
#include "formats/adpcm.hpp"
#include "formats/pvi_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint16_t kPages = 4096;
constexpr uint32_t kDocumentBytes = uint32_t(kPages) * 16384;  // 64 MiB
constexpr uint32_t kChunk = 16384;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void fill(uint8_t* p, size_t n, uint32_t seed = 12345) {
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = uint8_t(x >> 24);
  }
}

// A machine with the track store up, drive A: a fresh host directory.
class Bench {
 public:
  Bench() {
    char pattern[] = "/tmp/quivar-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    pc98::Settings s;
    s.host = pc98::HostKind::headless;
    s.drives[0] = dir_;
    s.ems_pages = kPages;
    machine_ = std::make_unique<pc98::Machine>(s);
    current_ = std::make_unique<pc98::CurrentMachine>(*machine_);
    reset_program_state();
    allocate_track_store();
    record_start_directory();
    disk_error_prompt_enabled = 0;
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }
  ~Bench() {
    current_.reset();
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The work area filled as the program's own pages would be, through the driver's coherent
  // access.
  void fill_work(uint32_t length) {
    std::vector<uint8_t> chunk(kChunk);
    for (uint32_t at = 0; at < length; at += kChunk) {
      uint32_t n = std::min(kChunk, length - at);
      fill(chunk.data(), n, at);
      machine_->ems()->write(work_handle, at, chunk.data(), n);
    }
  }
  void put_work(const uint8_t* data, uint32_t length) {
    machine_->ems()->write(work_handle, 0, data, length);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::unique_ptr<pc98::Machine> machine_;
  std::unique_ptr<pc98::CurrentMachine> current_;
};

// Host file traffic in 16 KB pieces.
void write_file(const std::string& path, const uint8_t* data, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t at = 0; at < n; at += kChunk) (void)!::write(fd, data + at, std::min<size_t>(kChunk, n - at));
  ::close(fd);
}
void read_file(const std::string& path, uint8_t* data, size_t n) {
  int fd = ::open(path.c_str(), O_RDONLY);
  for (size_t at = 0; at < n; at += kChunk) (void)!::read(fd, data + at, std::min<size_t>(kChunk, n - at));
  ::close(fd);
}

// Save then load a one-track 64 MiB document, against one `cp` of the document (the two
// file commands through the selector: bench/file_commands.cpp).
void BM_VxSaveLoad64MiB(benchmark::State& state) {
  Bench b;
  b.fill_work(kDocumentBytes);
  current_entry().length = kDocumentBytes;
  double vx_s = 0, cp_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = Clock::now();
    if (write_vx_file("BENCH.VX") != error_code::kNone || read_vx_file("BENCH.VX") != error_code::kNone)
      state.SkipWithError("VX failed");
    vx_s += seconds_since(t);
    double c = editor_bench::cp_seconds(b.path("BENCH.VX"), b.path("copy.vx"));
    if (c < 0) state.SkipWithError("cp failed");
    cp_s += c;
  }
  state.counters["ratio"] = vx_s / cp_s;
  state.counters["vx_ms"] = 1000 * vx_s / double(state.iterations());
  state.counters["cp_ms"] = 1000 * cp_s / double(state.iterations());
}
BENCHMARK(BM_VxSaveLoad64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 64 MiB 16-bit stereo WAVE file loaded, against `cp` of it, and against reading it
// into memory and swapping its bytes ("ratio_read_swap").
void BM_WaveLoad64MiB(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> file(44 + size_t(kDocumentBytes));
  encode_wave_header(2, 16, 44100, kDocumentBytes, file.data());
  fill(file.data() + 44, kDocumentBytes);
  write_file(b.path("BIG.WAV"), file.data(), file.size());
  double wave_s = 0, cp_s = 0, read_swap_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = Clock::now();
    if (read_wave_file("BIG.WAV") != error_code::kNone) state.SkipWithError("WAVE failed");
    wave_s += seconds_since(t);
    double c = editor_bench::cp_seconds(b.path("BIG.WAV"), b.path("copy.wav"));
    if (c < 0) state.SkipWithError("cp failed");
    cp_s += c;
    t = Clock::now();
    read_file(b.path("BIG.WAV"), file.data(), file.size());
    for (size_t i = 44; i + 1 < file.size(); i += 2) std::swap(file[i], file[i + 1]);
    read_swap_s += seconds_since(t);
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["ratio"] = wave_s / cp_s;
  state.counters["ratio_read_swap"] = wave_s / read_swap_s;
  state.counters["wave_ms"] = 1000 * wave_s / double(state.iterations());
  state.counters["cp_ms"] = 1000 * cp_s / double(state.iterations());
}
BENCHMARK(BM_WaveLoad64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1 MiB of 8-bit samples through the codec as the PVI writer and reader use it: resampled
// in 8270-byte blocks and encoded, then decoded at 16540 Hz, against the time they play
// for. "file_ms" is the whole bank written and read back.
void BM_PviEncodeDecode1MiB(benchmark::State& state) {
  constexpr uint32_t kBytes = 1 << 20;
  std::vector<uint8_t> samples(kBytes), resampled(2 * 8270), adpcm(kBytes / 2 + 32), decoded(2 * kBytes);
  fill(samples.data(), samples.size());
  double codec_s = 0, encode_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto t = Clock::now();
    adpcm_reset(16540, 16540);
    uint32_t adpcm_bytes = 0;
    for (uint32_t at = 0; at < kBytes; at += 8270) {
      uint32_t n = std::min<uint32_t>(8270, kBytes - at);
      uint32_t m = resample_copy(samples.data() + at, n, 16540, 16000, resampled.data());
      adpcm_encode_block(resampled.data(), m, adpcm.data() + adpcm_bytes);
      adpcm_bytes += m / 2;
    }
    encode_s += seconds_since(t);
    adpcm_reset(16000, 16540);
    uint16_t position = 0;
    uint32_t out = 0;
    for (uint32_t at = 0; at < adpcm_bytes; at += 16384) {
      uint32_t piece = std::min<uint32_t>(16384, adpcm_bytes - at);
      position = 0;
      out += adpcm_decode_piece(adpcm.data() + at, &position, piece, decoded.data() + out,
                                uint32_t(decoded.size() - out));
    }
    codec_s += seconds_since(t);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.counters["codec_ms"] = 1000 * codec_s / double(state.iterations());
  // Against the time the samples play for (8-bit mono at 16540 Hz).
  state.counters["ratio"] = codec_s / double(state.iterations()) / (double(kBytes) / 16540);
  state.counters["encode_ms"] = 1000 * encode_s / double(state.iterations());

  Bench b;
  b.put_work(samples.data(), kBytes);
  current_entry().length = kBytes;
  auto t = Clock::now();
  if (write_pvi_file("BENCH.PVI") != error_code::kNone || read_pvi_file("BENCH.PVI") != error_code::kNone)
    state.SkipWithError("PVI failed");
  state.counters["file_ms"] = 1000 * seconds_since(t);
}
BENCHMARK(BM_PviEncodeDecode1MiB)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
