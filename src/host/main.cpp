// The QUIVAR executable: makes the machine from the PC98_* settings, gives it the host they
// choose, and runs the program on it. The exit status is the program's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// PC98_DRIVE_* variable took becomes the file's directory. So does a relative name that
// climbs above drive A:'s directory ("../TAKE1.WAV"), which DOS would stop at the root.
bool give_file_a_drive(pc98::Settings& settings, std::string& word, const std::filesystem::path& path) {
  for (int d = pc98::Settings::kDriveCount - 1; d > 0; --d) {
    if (!settings.drives[size_t(d)].empty()) continue;
    settings.drives[size_t(d)] = path.parent_path().string();
    word = std::string(1, char('A' + d)) + ":\\" + path.filename().string();
    return true;
  }
  return false;
}

// DOS separates with "\\" as with "/"; the host only with "/".
std::string with_slashes(std::string word) {
  std::replace(word.begin(), word.end(), '\\', '/');
  return word;
}

// Whether a relative word climbs above drive A:'s directory with "..", where DOS would stop
// at the root and open another file of the same name.
bool climbs_out_of(const std::filesystem::path& root, const std::string& word) {
  if (word.empty() || word[0] == '/' || word[0] == '-') return false;
  int depth = 0;
  std::string path = with_slashes(word);
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find('/', at), path.size());
    std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part == "..") {
      if (--depth < 0) return !root.empty();
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return false;
}

// A word the program would read as another file than the one the user named is refused.
bool name_host_file_by_drive(pc98::Settings& settings, std::string& word) {
  std::error_code ec;
  if (!word.empty() && word[0] == '/' && std::filesystem::is_regular_file(word, ec)) {
    give_file_a_drive(settings, word, std::filesystem::path(word));
    return true;
  }
  std::filesystem::path root(settings.drives[0]);
  if (!climbs_out_of(root, word)) return true;
  // The directory gets the drive; the program then opens the name there as DOS does
  // (without regard to case) or says that it cannot.
  std::filesystem::path path = std::filesystem::absolute((root / with_slashes(word)).lexically_normal(), ec);
  if (!std::filesystem::is_directory(path.parent_path(), ec)) {
    std::fprintf(stderr, "quivar: %s: no such directory\n", word.c_str());
    return false;
  }
  if (!give_file_a_drive(settings, word, path)) {
    std::fprintf(stderr, "quivar: %s: every drive is taken; give it a drive of its own\n", word.c_str());
    return false;
  }
  return true;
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
    if (&w != &host_words.front() && !name_host_file_by_drive(settings.settings, w)) return 2;
    host_pointers.push_back(w.data());
  }
  host_pointers.push_back(nullptr);
  std::vector<std::string> words = pc98::program_arguments(argc, host_pointers.data());
  std::vector<char*> word_pointers;
  for (std::string& w : words) word_pointers.push_back(w.data());
  word_pointers.push_back(nullptr);
  int status = pc98::run_with_host(settings.settings, [&] {
    quivar_main(int(words.size()), word_pointers.data());
    return 0;
  });
#ifdef __EMSCRIPTEN__
  // In the browser's build a main that has suspended (ASYNCIFY) returns to no one: the
  // runtime hears the status only from exit().
  std::exit(status);
#endif
  return status;
}
