#include "host/common/launch.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/headless/headless_host.hpp"
#include "host/headless/script.hpp"
#include "host/sdl/sdl_host.hpp"
#include "machine/dos.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

SettingsResult settings_from_environment() {
  std::string cwd = ".";
  if (char* p = ::getcwd(nullptr, 0)) {
    cwd = p;
    std::free(p);
  }
  return read_settings([](const char* name) { return std::getenv(name); }, cwd);
}

void copy_program_environment(Machine& m) {
  if (const char* v = std::getenv("QUIVAR")) m.dos().set_environment("QUIVAR", v);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    std::string w = argv[i];
    if (auto s = utf8_to_sjis(w)) w = *s;
    words.push_back(w);
  }
  return words;
}

int run_with_host(const Settings& settings, const std::function<int()>& program) {
  bool headless = settings.host == HostKind::headless;
  std::vector<ScriptCommand> script;
  if (headless && !settings.script_path.empty()) {
    ScriptParse parsed = read_script(settings.script_path);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "quivar: PC98_SCRIPT %s\n", parsed.error.c_str());
      return 2;
    }
    script = std::move(parsed.commands);
  }
  Machine machine(settings, headless ? ClockMode::virtual_time : ClockMode::real_time);
  CurrentMachine current(machine);
  copy_program_environment(machine);
  HeadlessHost headless_host(std::move(script));
  SdlHost sdl_host(settings.scale);
  if (headless) {
    machine.set_host(&headless_host);
  } else {
    sdl_host.attach(machine);
    machine.set_host(&sdl_host);
  }
  try {
    return program();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace pc98
