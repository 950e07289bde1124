// A fresh machine and fresh program state for each test: drive A: is a new temporary
// directory, the terminal is captured, and a scripted host can feed input.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "machine/machine.hpp"
#include "support/scratch_folder.hpp"

// A code in a failure message: its number, as the documents give it.
inline std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << code_number(code); }

namespace quivar_test {

// Runs one queued action each time the program waits (idle), like the headless script.
class ScriptedHost : public pc98::Host {
 public:
  using Action = std::function<void(pc98::Machine&)>;
  void then(Action a) { actions_.push_back(std::move(a)); }
  void press_key(uint8_t code, uint8_t character);  // down now, up at the next wait
  size_t pending() const { return actions_.size(); }
  int idles() const { return idles_; }
  void idle(pc98::Machine& m) override;

 private:
  std::deque<Action> actions_;
  int idles_ = 0;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Override to change the machine before it is made.
  virtual void configure(pc98::Settings&) {}

  void SetUp() override;
  void TearDown() override;

  pc98::Machine& m() { return *machine_; }
  std::filesystem::path drive_a() const { return root_.path(); }
  // A file of drive A:'s directory; a track file's name (~ZQ~0000.TMP) reaches the run's
  // own folder, where DOS keeps them.
  std::filesystem::path host_path(const std::string& relative) const;
  void write_host_file(const std::string& relative, const std::string& bytes);
  // The files of drive A:'s directory as the program sees them, sorted: the host's, and the
  // run's track files, which DOS keeps in a folder of their own (itself not listed).
  std::vector<std::string> drive_a_files() const;
  std::optional<std::string> read_host_file(const std::string& relative) const;
  // What reached the terminal (UTF-8).
  const std::string& terminal() const { return terminal_; }
  // Runs code that ends the program; the status, or nullopt if it returned.
  std::optional<int> run_until_exit(const std::function<void()>& body);
  ScriptedHost& host() { return host_; }

 private:
  ScratchFolder root_{"quivar-test"};
  std::unique_ptr<pc98::Machine> machine_;
  std::unique_ptr<pc98::CurrentMachine> current_;
  std::string terminal_;
  ScriptedHost host_;
};

}  // namespace quivar_test
