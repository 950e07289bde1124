// A WAV file as sox (an independent reader) sees it: its format and its samples as 16-bit
// signed values, so that a test checks that what the writers produce is a WAV file for
// other programs too, not only for this program's own reader.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quivar_test {

struct SoxView {
  bool ok = false;
  std::string error;
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;  // interleaved; 8-bit data as (byte - 128) x 256
};

// Runs the program with these arguments (no shell) and gives its standard output, or false
// if it could not run or did not exit with 0.
inline bool run_for_output(const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out->clear();
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out->append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline SoxView sox_read(const std::string& path) {
  SoxView v;
  std::string text;
  auto info = [&](const char* what, int* value) {
    if (!run_for_output({"sox", "--i", what, path}, &text)) return false;
    *value = std::atoi(text.c_str());
    return true;
  };
  if (!info("-c", &v.channels) || !info("-r", &v.rate) || !info("-b", &v.bits)) {
    v.error = "sox --i refuses " + path;
    return v;
  }
  if (!run_for_output({"sox", "-V1", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"},
                      &text)) {
    v.error = "sox cannot read the samples of " + path;
    return v;
  }
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    v.samples.push_back(int16_t(uint16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8)));
  v.ok = true;
  return v;
}

}  // namespace quivar_test
