// The editor in its window, waiting for the user on its main screen under a virtual X
// server (Debian's Xvfb): the share of a core it uses over ten seconds, after three for the
// start and the palette's fade-in (the goal: 5 % or less, a ratio of 0.05 or less).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "editor_bench.hpp"

namespace {

using namespace std::chrono_literals;

// Starts Xvfb on a free display; its pid, and the display's name in *name.
pid_t start_x_server(std::string* name) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buffer[16] = {};
  ssize_t n = pid > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : -1;
  ::close(fds[0]);
  if (n <= 0) {
    if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
    return -1;
  }
  *name = ":" + std::string(buffer, size_t(n - (buffer[n - 1] == '\n' ? 1 : 0)));
  return pid;
}

// The seconds of processor time a process has used so far, or a negative number.
double cpu_seconds(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char line[1024] = {};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // After the name in parentheses: state and 10 more fields, then utime and stime.
  const char* at = got ? std::strrchr(line, ')') : nullptr;
  unsigned long utime = 0, stime = 0;
  if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return -1;
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void BM_IdleEditorInAWindow(benchmark::State& state) {
  std::string display;
  pid_t x = start_x_server(&display);
  if (x < 0) {
    state.SkipWithError("no Xvfb (Debian's xvfb)");
    return;
  }
  std::string dir = editor_bench::scratch_directory();
  double cpu = 0, wall = 0;
  for ([[maybe_unused]] auto _ : state) {
    pid_t editor = ::fork();
    if (editor == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      ::execl(QUIVAR_PATH, QUIVAR_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(3s);
    double before = cpu_seconds(editor);
    auto t = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    double after = cpu_seconds(editor);
    wall += editor_bench::seconds_since(t);
    ::kill(editor, SIGKILL);  // a close would ask first; the scratch directory goes below
    ::waitpid(editor, nullptr, 0);
    if (before < 0 || after < 0) state.SkipWithError("the editor did not stay up");
    cpu += after - before;
  }
  ::kill(x, SIGTERM);
  ::waitpid(x, nullptr, 0);
  std::filesystem::remove_all(dir);
  state.counters["cpu_percent"] = 100 * cpu / wall;
  state.counters["ratio"] = cpu / wall;
}
BENCHMARK(BM_IdleEditorInAWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
