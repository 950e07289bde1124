// The QUIVAR executable: makes the machine from the PC98_* settings, gives it a host, and
// runs the program on it. The exit status is the program's.
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/launch.hpp"
#include "host/headless/headless_host.hpp"
#include "machine/machine.hpp"
#include "shell/entry.hpp"

int main(int argc, char** argv) {
  pc98::SettingsResult settings = pc98::settings_from_environment();
  if (!settings.error.empty()) {
    std::fprintf(stderr, "quivar: %s\n", settings.error.c_str());
    return 2;
  }
  // Virtual time until the window host exists; the program only parses its options so far.
  pc98::Machine machine(settings.settings, pc98::ClockMode::virtual_time);
  pc98::CurrentMachine current(machine);
  pc98::copy_program_environment(machine);
  pc98::HeadlessHost headless_host;
  machine.set_host(&headless_host);

  std::vector<std::string> words = pc98::program_arguments(argc, argv);
  std::vector<char*> word_pointers;
  for (std::string& w : words) word_pointers.push_back(w.data());
  word_pointers.push_back(nullptr);
  try {
    quivar_main(int(words.size()), word_pointers.data());
  } catch (const pc98::ProgramExit& exit) {
    return exit.status;
  }
  return 0;
}
