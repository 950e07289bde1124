#include "support/program_test.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "machine/keyboard.hpp"
#include "shell/program_state.hpp"

namespace quivar_test {

void ScriptedHost::press_key(uint8_t code, uint8_t character) {
  then([code, character](pc98::Machine& m) { m.keyboard().press(code, character); });
  then([code](pc98::Machine& m) { m.keyboard().release(code); });
}

void ScriptedHost::idle(pc98::Machine& m) {
  ++idles_;
  if (!actions_.empty()) {
    Action a = std::move(actions_.front());
    actions_.pop_front();
    a(m);
    return;
  }
  // Nothing left to do: let virtual time pass as the headless host does.
  uint64_t before = m.clock().now_ns();
  m.advance_to_next_event(before + 1'000'000);
  if (m.clock().now_ns() == before) m.clock().advance_by(1'000'000);
  if (idles_ > 200000) throw pc98::MachineStalled("test: the program waits for input the test never gives");
}

void ProgramTest::SetUp() {
  char pattern[] = "/tmp/quivar-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root_ = pattern;
  pc98::Settings s;
  s.host = pc98::HostKind::headless;
  s.drives[0] = root_.string();
  s.ems_pages = 64;
  configure(s);
  machine_ = std::make_unique<pc98::Machine>(s);
  current_ = std::make_unique<pc98::CurrentMachine>(*machine_);
  machine_->console().set_terminal_sink([this](std::string_view t) { terminal_.append(t); });
  machine_->set_host(&host_);
  reset_program_state();
}

void ProgramTest::TearDown() {
  current_.reset();
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void ProgramTest::write_host_file(const std::string& relative, const std::string& bytes) {
  std::filesystem::path p = root_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::optional<std::string> ProgramTest::read_host_file(const std::string& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<int> ProgramTest::run_until_exit(const std::function<void()>& body) {
  try {
    body();
  } catch (const pc98::ProgramExit& e) {
    return e.status;
  }
  return std::nullopt;
}

}  // namespace quivar_test
