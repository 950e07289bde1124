// The QUIVAR executable: makes the machine from the PC98_* settings, gives it the host they
// choose, and runs the program on it. The exit status is the program's.
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/launch.hpp"
#include "machine/kanji_font.hpp"
#include "shell/entry.hpp"

int main(int argc, char** argv) {
  pc98::SettingsResult settings = pc98::settings_from_environment();
  if (!settings.error.empty()) {
    std::fprintf(stderr, "quivar: %s\n", settings.error.c_str());
    return 2;
  }
  // The screen's characters need the fonts: without them the editor would be unreadable.
  if (const std::string& error = pc98::KanjiFont::standard_error(); !error.empty()) {
    std::fprintf(stderr, "quivar: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> words = pc98::program_arguments(argc, argv);
  std::vector<char*> word_pointers;
  for (std::string& w : words) word_pointers.push_back(w.data());
  word_pointers.push_back(nullptr);
  return pc98::run_with_host(settings.settings, [&] {
    quivar_main(int(words.size()), word_pointers.data());
    return 0;
  });
}
