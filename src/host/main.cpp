// The QUIVAR executable: makes the machine from the PC98_* settings, gives it the host they
// choose, and runs the program on it. The exit status is the program's.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/common/launch.hpp"
#include "shell/entry.hpp"

namespace {

// A desktop opens a file by its absolute host path (the entry's Exec=quivar %f), which the
// program would read as options ("/home/..." is /H, the help). A word that names an
// existing file that way reaches it through a drive of its own instead: the last drive no
// PC98_DRIVE_* variable took becomes the file's directory.
void name_host_file_by_drive(pc98::Settings& settings, std::string& word) {
  std::error_code ec;
  if (word.empty() || word[0] != '/' || !std::filesystem::is_regular_file(word, ec)) return;
  std::filesystem::path path(word);
  for (int d = pc98::Settings::kDriveCount - 1; d > 0; --d) {
    if (!settings.drives[size_t(d)].empty()) continue;
    settings.drives[size_t(d)] = path.parent_path().string();
    word = std::string(1, char('A' + d)) + ":\\" + path.filename().string();
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  pc98::SettingsResult settings = pc98::settings_from_environment();
  if (!settings.error.empty()) {
    std::fprintf(stderr, "quivar: %s\n", settings.error.c_str());
    return 2;
  }
  std::vector<std::string> host_words(argv, argv + argc);
  std::vector<char*> host_pointers;
  for (std::string& w : host_words) {
    if (&w != &host_words.front()) name_host_file_by_drive(settings.settings, w);
    host_pointers.push_back(w.data());
  }
  host_pointers.push_back(nullptr);
  std::vector<std::string> words = pc98::program_arguments(argc, host_pointers.data());
  std::vector<char*> word_pointers;
  for (std::string& w : words) word_pointers.push_back(w.data());
  word_pointers.push_back(nullptr);
  return pc98::run_with_host(settings.settings, [&] {
    quivar_main(int(words.size()), word_pointers.data());
    return 0;
  });
}
