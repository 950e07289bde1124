/*
 * Runs program code in a test against a headless machine built anew by SetUp. Whenever that code
 * waits, idle takes the next queued action or, with none left, advances the virtual clock. File
 * helpers resolve names through host_path, so tests reach track files and ordinary files alike.
 */
#include "support/program_test.hpp"

#include <algorithm>
#include <fstream>

#include "machine/dos.hpp"
#include "machine/keyboard.hpp"
#include "shell/program_state.hpp"
#include "support/host_files.hpp"

namespace quivar_test {

// Queues two actions, so pending() grows by 2 and anything queued later runs after the release.
void ScriptedHost::press_key(uint8_t code, uint8_t character) {
  then([code, character](pc98::Machine& m) { m.keyboard().press(code, character); });
  then([code](pc98::Machine& m) { m.keyboard().release(code); });
}

void ScriptedHost::idle(pc98::Machine& m) {
  ++idles_;
  if (!actions_.empty()) {
    // Off the queue before it runs, so an action can itself call then().
    Action a = std::move(actions_.front());
    actions_.pop_front();
    a(m);
    return;
  }
  // Nothing left to do: let virtual time pass as the headless host does.
  m.pass_time_until(m.clock().now_ns() + 1'000'000);
  // Waits that ran actions count too, but only an empty queue can throw.
  if (idles_ > 200000) throw pc98::MachineStalled("test: the program waits for input the test never gives");
}

void ProgramTest::SetUp() {
  ASSERT_FALSE(root_.path().empty());
  pc98::Settings s;
  s.host = pc98::HostKind::headless;
  s.drives[0] = root_.path().string();
  s.ems_pages = 64;
  // Called after the defaults are set, so an override can replace them.
  configure(s);
  machine_ = std::make_unique<pc98::Machine>(s);
  current_ = std::make_unique<pc98::CurrentMachine>(*machine_);
  machine_->console().set_terminal_sink([this](std::string_view t) { terminal_.append(t); });
  machine_->set_host(&host_);
  reset_program_state();
}

void ProgramTest::TearDown() {
  // Refers to *machine_, so it goes first.
  current_.reset();
  machine_.reset();
}

std::filesystem::path ProgramTest::host_path(const std::string& relative) const {
  // The track files are the run's own: where DOS keeps them.
  bool track_file =
      relative.size() == 12 && relative.rfind("~ZQ~", 0) == 0 && relative.compare(8, 4, ".TMP") == 0 &&
      std::all_of(relative.begin() + 4, relative.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
  // "~ZQ~0012.TMP" matches (4 + 4 + 4 characters); "~ZQ~12.TMP" stays under root_.
  if (track_file) return machine_->dos().host_path_of("A:\\" + relative);
  return root_.path() / relative;
}

std::vector<std::string> ProgramTest::drive_a_files() const {
  std::vector<std::string> names;
  const std::string& run_folder = machine_->dos().run_folder_path();
  for (const auto& e : std::filesystem::directory_iterator(root_.path())) {
    // With an empty run_folder no entry matches, so none is skipped.
    if (e.path() == run_folder) continue;
    names.push_back(e.path().filename().string());
  }
  if (!run_folder.empty()) {
    for (const auto& e : std::filesystem::directory_iterator(run_folder))
      names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ProgramTest::write_host_file(const std::string& relative, const std::string& bytes) {
  std::filesystem::path p = host_path(relative);
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, flushing the bytes before the
  // program can read them.
  std::ofstream(p, std::ios::binary) << bytes;
}

std::optional<std::string> ProgramTest::read_host_file(const std::string& relative) const {
  return read_all_if_any(host_path(relative));
}

// Exceptions other than ProgramExit pass through to the caller.
std::optional<int> ProgramTest::run_until_exit(const std::function<void()>& body) {
  try {
    body();
  } catch (const pc98::ProgramExit& e) {
    return e.status;
  }
  return std::nullopt;
}

}  // namespace quivar_test
