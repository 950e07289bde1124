// quivar-convert on a 64 MiB 16-bit stereo WAVE file, to WAVE and to VX and the VX back to
// WAVE, streaming and through the work area (QUIVAR_CONVERT_STREAM=0), against sox converting
// the same file to WAVE, cp copying it and a streaming loop that reads, swaps and writes it,
// with the converter's peak resident memory against the samples' size; and on a 64 MiB 48 kHz 24-bit stereo
// recording resampled to 16540 Hz 16-bit, against sox doing the same (the goal: within 1.2
// times sox's time). Each runs as a user runs it, in the same run. Skipped, with a message,
// where sox is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/wave_file.hpp"

extern char** environ;

namespace {

constexpr uint32_t kDataBytes = 64u << 20;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The converter measured: the build's, or the one QUIVAR_BENCH_CONVERTER names (to measure
// another build's in the same run).
std::string converter() {
  const char* other = std::getenv("QUIVAR_BENCH_CONVERTER");
  return other && *other ? other : QUIVAR_CONVERT_PATH;
}

// Runs a program by its path or PATH name, without a shell and without its output; true when
// it exits 0. *peak_kib (when given) receives its peak resident memory; `env` ("NAME=value")
// is added to the environment.
bool run(std::vector<std::string> argv, long* peak_kib = nullptr, std::vector<std::string> env = {}) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  for (std::string& e : env) environment.push_back(e.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY,
                                   0);  // notes and sox's clip counts
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  if (peak_kib) *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A WAVE file of `data_bytes` bytes of noise after a 44-byte header of the given format
// (a 24-bit file is one the editor's reader refuses and libsndfile reads).
void write_noise_wave(const std::string& path, uint16_t channels, uint16_t bits, uint32_t rate_hz,
                      uint32_t data_bytes) {
  std::vector<uint8_t> header(44);
  encode_wave_header(channels, bits, rate_hz, data_bytes, header.data());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), f);
  std::vector<uint8_t> chunk(1 << 20);
  uint32_t x = 12345;
  for (uint32_t at = 0; at < data_bytes; at += uint32_t(chunk.size())) {
    for (uint8_t& b : chunk) {
      x = x * 1103515245u + 12345u;
      b = uint8_t(x >> 24);
    }
    std::fwrite(chunk.data(), 1, std::min<size_t>(chunk.size(), data_bytes - at), f);
  }
  std::fclose(f);
}

bool sox_missing(benchmark::State& state) {
  if (have("sox")) return false;
  state.SkipWithError("sox is not installed (scripts/install-deps.sh installs it): nothing to compare with");
  return true;
}

// Every side starts with no dirty pages of the one before it to write back: the disk's
// writeback of the last 64 MiB otherwise lands on whichever command comes next.
void settle() { ::sync(); }

// Runs the command that makes `out` (removed first) and adds its time to `total`.
void timed(benchmark::State& state, double* total, std::vector<std::string> argv, const std::string& out,
           long* peak_kib = nullptr, std::vector<std::string> env = {}) {
  std::filesystem::remove(out);
  settle();
  auto t = std::chrono::steady_clock::now();
  bool ok = run(std::move(argv), peak_kib, std::move(env));
  *total += seconds_since(t);
  if (!ok) state.SkipWithError(("failed: " + out).c_str());
}

// The streaming baseline: 128 KiB at a time read, each 16-bit sample's bytes exchanged (the
// work a conversion of encodings does), written; the header as it is.
void swap_copy(benchmark::State& state, double* total, const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  settle();
  auto t = std::chrono::steady_clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<uint8_t> buffer(128 << 10);
  bool ok =
      in >= 0 && out >= 0 && ::read(in, buffer.data(), 44) == 44 && ::write(out, buffer.data(), 44) == 44;
  for (ssize_t n = 0; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    for (ssize_t i = 0; i + 1 < n; i += 2) std::swap(buffer[size_t(i)], buffer[size_t(i) + 1]);
    ok = ::write(out, buffer.data(), size_t(n)) == n;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  *total += seconds_since(t);
  if (!ok) state.SkipWithError("the streaming copy failed");
}

// The converter with every conversion through the work area, as it converted before it
// streamed: measured beside the streaming one in the same run.
const std::vector<std::string> kThroughWorkArea = {"QUIVAR_CONVERT_STREAM=0"};

void BM_ConvertAgainstSoxAndCp(benchmark::State& state) {
  if (sox_missing(state)) return;
  char pattern[] = "/tmp/quivar-convert-bench-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  std::string in = dir + "/in.wav";
  write_noise_wave(in, 2, 16, 44100, kDataBytes);
  double wav_s = 0, vx_s = 0, vx_wav_s = 0, sox_s = 0, cp_s = 0, stream_s = 0;
  double area_wav_s = 0, area_vx_s = 0, area_vx_wav_s = 0;
  long peak_kib = 0, area_peak_kib = 0;
  auto convert = [&](double* total, const std::string& from, const std::string& to, long* most,
                     std::vector<std::string> env = {}) {
    long peak = 0;
    timed(state, total, {converter(), from, to}, to, &peak, std::move(env));
    *most = std::max(*most, peak);
  };
  for (auto _ : state) {
    convert(&wav_s, in, dir + "/out.wav", &peak_kib);
    timed(state, &sox_s, {"sox", in, dir + "/sox.wav"}, dir + "/sox.wav");
    convert(&area_wav_s, in, dir + "/area.wav", &area_peak_kib, kThroughWorkArea);
    convert(&vx_s, in, dir + "/out.vx", &peak_kib);
    swap_copy(state, &stream_s, in, dir + "/stream.wav");
    convert(&area_vx_s, in, dir + "/area.vx", &area_peak_kib, kThroughWorkArea);
    convert(&vx_wav_s, dir + "/out.vx", dir + "/back.wav", &peak_kib);
    timed(state, &cp_s, {"cp", in, dir + "/cp.wav"}, dir + "/cp.wav");
    convert(&area_vx_wav_s, dir + "/out.vx", dir + "/area-back.wav", &area_peak_kib, kThroughWorkArea);
  }
  double n = double(state.iterations());
  state.counters["wav_ms"] = 1000 * wav_s / n;
  state.counters["vx_ms"] = 1000 * vx_s / n;
  state.counters["vx_wav_ms"] = 1000 * vx_wav_s / n;
  state.counters["sox_ms"] = 1000 * sox_s / n;
  state.counters["cp_ms"] = 1000 * cp_s / n;
  state.counters["stream_ms"] = 1000 * stream_s / n;
  state.counters["wav_to_sox"] = wav_s / sox_s;  // the goals: 0.6, and 1.5 of the stream
  state.counters["wav_to_stream"] = wav_s / stream_s;
  state.counters["vx_to_sox"] = vx_s / sox_s;  // the goals: 0.8
  state.counters["vx_wav_to_sox"] = vx_wav_s / sox_s;
  state.counters["peak_to_track"] = double(peak_kib) * 1024 / kDataBytes;  // the goal: 1.2
  state.counters["wav_to_cp"] = wav_s / cp_s;
  state.counters["vx_to_cp"] = vx_s / cp_s;
  // The same through the work area.
  state.counters["area_wav_to_sox"] = area_wav_s / sox_s;
  state.counters["area_wav_to_stream"] = area_wav_s / stream_s;
  state.counters["area_vx_to_sox"] = area_vx_s / sox_s;
  state.counters["area_vx_wav_to_sox"] = area_vx_wav_s / sox_s;
  state.counters["area_peak_to_track"] = double(area_peak_kib) * 1024 / kDataBytes;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ConvertAgainstSoxAndCp)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 48 kHz 24-bit stereo recording to 16540 Hz 16-bit: libsndfile, libsoxr (high quality),
// TPDF dither, the editor's reader and writer, against `sox in.wav -r 16540 -b 16 out.wav`
// (sox's rate effect at its default high quality, and its dither).
void BM_ResampleAgainstSox(benchmark::State& state) {
  if (sox_missing(state)) return;
  char pattern[] = "/tmp/quivar-convert-bench-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  std::string in = dir + "/rec48k.wav";
  constexpr uint32_t kFrameBytes = 6;
  write_noise_wave(in, 2, 24, 48000, kDataBytes / kFrameBytes * kFrameBytes);
  double ours_s = 0, sox_s = 0;
  for (auto _ : state) {
    timed(state, &ours_s, {converter(), "--rate", "16540", in, dir + "/out.wav"}, dir + "/out.wav");
    timed(state, &sox_s, {"sox", in, "-r", "16540", "-b", "16", dir + "/sox.wav"}, dir + "/sox.wav");
  }
  double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours_s / n;
  state.counters["sox_ms"] = 1000 * sox_s / n;
  state.counters["ours_to_sox"] = ours_s / sox_s;  // the goal: at most 1.2
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ResampleAgainstSox)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
