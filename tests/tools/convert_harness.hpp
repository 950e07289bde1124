// Runs the built quivar-convert as a user runs it, in a scratch directory of its own, and
// makes the audio files a musician has with the programs that make them (sox, ffmpeg).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/build_tree.hpp"
#include "support/host_files.hpp"
#include "support/scratch_folder.hpp"
#include "support/utf8_text.hpp"

namespace quivar_test {

namespace fs = std::filesystem;

inline std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 24);
  }
  return s;
}

// Runs the built quivar-convert (next to the test directory) in a scratch directory.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "tmp");
    tool_ = build_tree() / "quivar-convert";
    ASSERT_TRUE(fs::exists(tool_)) << tool_;
  }
  void TearDown() override {
    // The converter leaves nothing in its scratch area.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }

  // `env`: more variables for the tool ("NAME=value ...").
  int run(const std::vector<std::string>& args, const std::string& env = "") {
    std::string command = "cd '" + dir_.string() + "' && TMPDIR='" + (dir_ / "tmp").string() + "' " + env +
                          " '" + tool_.string() + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + (dir_ / "out.txt").string() + "' 2>'" + (dir_ / "err.txt").string() + "'";
    int status = std::system(command.c_str());
    out_ = read("out.txt");
    err_ = read("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void write(const std::string& name, const std::string& bytes) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) { return quivar_test::read_all(dir_ / name); }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }
  // Runs a shell command (sox, ffmpeg) in the scratch directory; true when it exits 0.
  bool make(const std::string& command) {
    std::string line =
        "cd '" + dir_.string() + "' && " + command + " >/dev/null 2>'" + (dir_ / "make.txt").string() + "'";
    int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  ScratchFolder scratch_{"quivar-convert-test"};
  fs::path dir_, tool_;
  std::string out_, err_;
};

}  // namespace quivar_test
