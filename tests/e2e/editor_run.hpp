// Runs build/quivar as a user runs it, on the headless host: a scratch start-up directory
// (drive A:), a script, the terminal's output and the exit status, and the screens the
// script's `dump` lines wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "support/utf8_text.hpp"

namespace e2e {

struct RunResult {
  int status = -1;
  std::string out;  // the terminal (UTF-8)
  std::string err;
};

// 640 x 400 colour indices, graphics only (the pointer included, in its own mode).
struct Screen {
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels.at(size_t(y) * 640 + size_t(x)); }
  int count(uint8_t colour, int x0, int y0, int x1, int y1) const;
};

// Text compiled into the tests is Shift-JIS; the terminal speaks UTF-8.
using quivar_test::utf8;
// The exit text as the terminal shows it, followed by a message and a new line.
std::string exit_text_then(const char8_t* message);

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path quivar_convert() const;
  // Runs quivar in dir() with the script (one command a line) and the arguments; `env`
  // adds PC98_* settings.
  RunResult run(const std::string& script, const std::vector<std::string>& args = {},
                const std::map<std::string, std::string>& env = {});
  Screen screen(const std::string& dump_name) const;
  void write_file(const std::string& name, const std::string& bytes) const;
  // The names of the files left in dir() that match the track files' pattern, and of run
  // folders left there (where a run keeps its track files).
  std::vector<std::string> track_files_left() const;
  // A file of dir() (a relative path), or nullopt when there is none.
  std::optional<std::string> read_file(const std::string& name) const;
  // Runs quivar-convert in dir() with the arguments: its exit status; what it printed goes
  // to *out when given.
  int convert(const std::vector<std::string>& args, std::string* out = nullptr);

 private:
  quivar_test::ScratchFolder scratch_{"quivar-e2e"};
  std::filesystem::path dir_;
  std::filesystem::path native_;  // the build tree of the tests
  std::filesystem::path quivar_;
};

// True when the pixels of `colour` in the text's cells at (column, y) are exactly the
// pixels the editor's text drawing sets for it (Shift-JIS, bold).
::testing::AssertionResult text_at(const Screen& s, int column, int y, const std::string& sjis,
                                   uint8_t colour);

// An 8-bit mono WAVE file of the given samples (signed) at 16540 Hz.
std::string wave8(const std::vector<int8_t>& samples);
// A WAVE file of PCM data exactly as the file holds it (8-bit unsigned, 16-bit little-endian,
// stereo left first).
std::string wave_pcm(const std::string& data, uint16_t channels, uint16_t bits, uint32_t rate_hz);

// One frame of 16-bit stereo sound, as the speaker plays it and as a line input gives it.
struct Frame {
  int16_t left = 0, right = 0;
  bool operator==(const Frame&) const = default;
};
// A 16-bit stereo WAVE file of the given frames at 16540 Hz.
std::string wave16_stereo(const std::vector<Frame>& frames);
// The frames of a 16-bit stereo WAVE file (what the script's `audio` writes), and its rate;
// a file that is missing or not of that form fails the test and gives no frames.
std::vector<Frame> read_wave16_stereo(const std::filesystem::path& file, uint32_t* rate_hz = nullptr);
// A WAVE file of `data`, already in the WAVE encoding (8-bit unsigned, 16-bit little-endian).
std::string wave_file(uint16_t channels, uint16_t bits, uint32_t rate_hz, const std::string& data);

}  // namespace e2e
