// The file commands on a 64 MiB track, driven through the file selector as a user drives
// them (the type button, the action button, RETURN): saving and loading it as a WAVE file
// and as a VX document, each against `cp` of the same file in the same run (the goal: 1.3
// or less), and against a plain read/write loop copying it ("ratio_copy_loop").
//
// A load that replaces the current track must be able to bring it back when its read fails
// midway. Each load runs over a track whose file already holds it (the file is then the copy)
// and over a track edited since ("AfterEdit"). After an edit, a WAV load with room in the
// work area for the file's samples past the track ("WithRoom") reads them there and moves
// them down, and without that room stores the track first (its time part of the command's);
// a VX load writes the new document's track files before it touches the work area. A VX save
// writes the current track from the work area, edited or not, and stores it first only when
// it has no file yet ("WithoutTrackFile", a new recording's first save). Which case it is is
// set up outside the time.
#include "formats/commands/file_commands.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_services.hpp"
#include "editor_bench.hpp"
#include "machine/keyboard.hpp"
#include "tracks/track_store.hpp"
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

  explicit Editor(uint16_t ems_pages) : dir(editor_bench::scratch_directory()) {
    machine = std::make_unique<pc98::Machine>(editor_bench::headless_settings(dir, ems_pages));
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

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The current track: in its file as it is (as after opening a document, switching tracks or
// saving); edited since it was last stored; or never stored, with no file yet (a new
// recording).
enum class Track : uint8_t { in_its_file, edited, without_file };
// The work area: the 64 MiB track and a few pages to spare, or room for a second track.
enum class Room : uint16_t { track = 4100, two_tracks = 8200 };

// Each iteration: the command, then cp of the file it wrote or read, then the loop's copy.
void run_file_command(benchmark::State& state, void (*command)(), uint8_t type, const char* name,
                      bool save_first, Track track, Room room = Room::track) {
  Editor editor{uint16_t(room)};
  if (save_first) editor.run(save_command, type, name);
  if (track != Track::without_file && store_track(current_track) != error_code::kNone)
    state.SkipWithError("the track could not be stored");
  double command_s = 0, cp_s = 0, copy_s = 0;
  std::vector<double> commands, cps;
  for ([[maybe_unused]] auto _ : state) {
    if (track == Track::without_file) dos_delete_quietly(track_file_name(current_track));
    if (track != Track::in_its_file) {
      mark_work_area_changed();
    } else if (store_track_unless_stored(current_track) != error_code::kNone) {
      state.SkipWithError("the track could not be stored");
    }
    commands.push_back(editor.run(command, type, name));
    command_s += commands.back();
    double c = editor.cp(name);
    if (c < 0) state.SkipWithError("cp failed");
    cp_s += c;
    cps.push_back(c);
    copy_s += editor.copy(name);
  }
  double n = double(state.iterations());
  state.counters["command_ms"] = 1e3 * command_s / n;
  state.counters["cp_ms"] = 1e3 * cp_s / n;
  state.counters["copy_loop_ms"] = 1e3 * copy_s / n;
  state.counters["ratio"] = command_s / cp_s;
  state.counters["ratio_copy_loop"] = command_s / copy_s;
  // On a shared machine a few iterations of either side can take several times as long
  // (the kernel's writeback, other jobs): the medians' ratio is not moved by them.
  state.counters["ratio_of_medians"] = median(commands) / median(cps);
  if (current_entry().length != kLength) state.SkipWithError("the track did not survive the command");
}

constexpr Track kInFile = Track::in_its_file, kEdited = Track::edited, kNoFile = Track::without_file;

#define FILE_COMMAND(name, ...) \
  BENCHMARK_CAPTURE(run_file_command, name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->Iterations(5)

FILE_COMMAND(SaveWave64MiB, save_command, kTypeWav, "BIG.WAV", false, kEdited);
FILE_COMMAND(LoadWave64MiB, load_command, kTypeWav, "BIG.WAV", true, kInFile);
FILE_COMMAND(LoadWaveAfterEdit64MiB, load_command, kTypeWav, "BIG.WAV", true, kEdited);
FILE_COMMAND(LoadWaveAfterEditWithRoom64MiB, load_command, kTypeWav, "BIG.WAV", true, kEdited,
             Room::two_tracks);
FILE_COMMAND(SaveVx64MiB, save_command, kTypeVx, "BIG.VX", false, kInFile);
FILE_COMMAND(SaveVxAfterEdit64MiB, save_command, kTypeVx, "BIG.VX", false, kEdited);
FILE_COMMAND(SaveVxWithoutTrackFile64MiB, save_command, kTypeVx, "BIG.VX", false, kNoFile);
FILE_COMMAND(LoadVx64MiB, load_command, kTypeVx, "BIG.VX", true, kInFile);
FILE_COMMAND(LoadVxAfterEdit64MiB, load_command, kTypeVx, "BIG.VX", true, kEdited);

}  // namespace

BENCHMARK_MAIN();
