#include "host/common/launch.hpp"

#include <unistd.h>

#include <cstdlib>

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

}  // namespace pc98
