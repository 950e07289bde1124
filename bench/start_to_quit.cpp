// The editor started on the headless host with no file and left at once (Q, RETURN), as a
// process, against starting /bin/true and `quivar-convert --version` in the same run: the
// goal is an editor within 15 ms of /bin/true. Each iteration runs all three in turn, so
// that the machine's load weighs on them alike; the counters are mean milliseconds.
// QUIVAR_BENCH_EDITOR and QUIVAR_BENCH_CONVERT name other executables to time (another
// build's, for a before-and-after).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the program in `dir` with `extra` added to the environment, its output discarded;
// the seconds it took, or a negative number when it did not exit 0.
double timed_run(std::vector<std::string> argv, const std::string& dir,
                 const std::vector<std::string>& extra) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_strings(extra);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string program(const char* variable, const char* built) {
  const char* other = std::getenv(variable);
  return other && *other ? other : built;
}

void BM_EditorStartToQuitAgainstTrue(benchmark::State& state) {
  const std::string editor_path = program("QUIVAR_BENCH_EDITOR", QUIVAR_PATH);
  const std::string convert_path = program("QUIVAR_BENCH_CONVERT", QUIVAR_CONVERT_PATH);
  char pattern[] = "/tmp/quivar-start-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string script = dir + "/quit.script";
  std::ofstream(script) << "key Q\nkey RETURN\n";
  const std::vector<std::string> headless = {"PC98_HOST=headless", "PC98_SCRIPT=" + script};
  double editor = 0, version = 0, truth = 0;
  for ([[maybe_unused]] auto _ : state) {
    const double t = timed_run({"/bin/true"}, dir, {});
    const double v = timed_run({convert_path, "--version"}, dir, {});
    const double e = timed_run({editor_path}, dir, headless);
    if (t < 0 || v < 0 || e < 0) {
      state.SkipWithError("a run failed");
      break;
    }
    truth += t, version += v, editor += e;
  }
  const double n = double(state.iterations());
  state.counters["true_ms"] = truth / n * 1e3;
  state.counters["version_ms"] = version / n * 1e3;
  state.counters["editor_ms"] = editor / n * 1e3;
  state.counters["editor_over_true_ms"] = (editor - truth) / n * 1e3;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_EditorStartToQuitAgainstTrue)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
