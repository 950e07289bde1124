// The file commands on a 64 MiB track, driven through the file selector as a user drives
// them (the type button, the action button, RETURN): saving and loading it as a WAVE file
// and as a VX document, each against `cp` of the same file in the same run (the goal: 1.3
// or less), and against a plain read/write loop copying it ("ratio_copy_loop").
#include "formats/commands/file_commands.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_services.hpp"
#include "editor_bench.hpp"
#include "machine/keyboard.hpp"
#include "ui/dialogs/file_selector.hpp"
#include "ui/input.hpp"

namespace {

constexpr uint32_t kLength = 64u << 20;

using editor_bench::seconds_since;

// The user, who in the selector chooses the type, the action button, and RETURN in the
// confirmation.
class UserHost : public editor_bench::UserHost {
 public:
  void choose(uint8_t type) {
    click(int16_t(70 + 48 * type), 388);
    click(544, 388);
    then([](pc98::Machine&) {
      mouse_state.x = 639;
      mouse_state.y = 399;
    });
    key_return();
  }
};

// The second baseline: the file copied through a 128 KiB buffer, as cp does without the
// kernel's copy shortcuts.
void copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(128 << 10);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (::write(out, buffer.data(), size_t(n)) != n) break;
  }
  ::close(in);
  ::close(out);
}

struct Editor {
  std::string dir;
  std::unique_ptr<pc98::Machine> machine;
  std::unique_ptr<pc98::CurrentMachine> current;
  UserHost host;

  Editor() : dir(editor_bench::scratch_directory()) {
    // The 64 MiB track and a few pages to spare.
    machine = std::make_unique<pc98::Machine>(editor_bench::headless_settings(dir, 4100));
    current = std::make_unique<pc98::CurrentMachine>(*machine);
    machine->set_host(&host);
    machine->console().set_terminal_sink([](std::string_view) {});  // the repaints' clear-screen
    editor_bench::start_editor_state();
    disk_error_prompt_enabled = 0;
    editor_bench::make_noise_track(*machine, kLength);
  }
  ~Editor() {
    reset_program_state();
    current.reset();
    machine.reset();
    std::filesystem::remove_all(dir);
  }
  // Runs the command through the selector on the file of the type; its seconds.
  double run(void (*command)(), uint8_t type, const char* name) {
    std::strcpy(current_file_name, name);
    host.choose(type);
    auto t = std::chrono::steady_clock::now();
    command();
    return seconds_since(t);
  }
  double cp(const char* name) { return editor_bench::cp_seconds(dir + "/" + name, dir + "/CP.BIN"); }
  double copy(const char* name) {
    auto t = std::chrono::steady_clock::now();
    copy_file(dir + "/" + name, dir + "/COPY.BIN");
    return seconds_since(t);
  }
};

// Each iteration: the command, then cp of the file it wrote or read, then the loop's copy.
void run_file_command(benchmark::State& state, void (*command)(), uint8_t type, const char* name,
                      bool save_first) {
  Editor editor;
  if (save_first) editor.run(save_command, type, name);
  double command_s = 0, cp_s = 0, copy_s = 0;
  for ([[maybe_unused]] auto _ : state) {
    command_s += editor.run(command, type, name);
    double c = editor.cp(name);
    if (c < 0) state.SkipWithError("cp failed");
    cp_s += c;
    copy_s += editor.copy(name);
  }
  double n = double(state.iterations());
  state.counters["command_ms"] = 1e3 * command_s / n;
  state.counters["cp_ms"] = 1e3 * cp_s / n;
  state.counters["copy_loop_ms"] = 1e3 * copy_s / n;
  state.counters["ratio"] = command_s / cp_s;
  state.counters["ratio_copy_loop"] = command_s / copy_s;
  if (current_entry().length != kLength) state.SkipWithError("the track did not survive the command");
}

void BM_SaveWave64MiB(benchmark::State& s) { run_file_command(s, save_command, kTypeWav, "BIG.WAV", false); }
void BM_LoadWave64MiB(benchmark::State& s) { run_file_command(s, load_command, kTypeWav, "BIG.WAV", true); }
void BM_SaveVx64MiB(benchmark::State& s) { run_file_command(s, save_command, kTypeVx, "BIG.VX", false); }
void BM_LoadVx64MiB(benchmark::State& s) { run_file_command(s, load_command, kTypeVx, "BIG.VX", true); }

BENCHMARK(BM_SaveWave64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadWave64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveVx64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadVx64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
