/*
 * Starts the built editor and converter through the shell in a scratch directory and turns what
 * they leave there into values a test can compare. SetUp finds the directory and the programs, so
 * a fixture that overrides it must call it before anything else here. A run writes its script,
 * waits for the editor, collects status and output and deletes those files, while the screen dumps
 * stay for screen() to load. text_at() checks a dump against the same text drawn by a second
 * machine inside the test process. The remaining functions build WAVE files and read them back.
 */
#include "e2e/editor_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/messages.hpp"
#include "machine/machine.hpp"
#include "machine/sjis.hpp"
#include "support/build_tree.hpp"
#include "support/file_bytes.hpp"
#include "support/host_files.hpp"
#include "ui/graphics.hpp"
#include "ui/text.hpp"
#include "ui/ui_state.hpp"

namespace fs = std::filesystem;

namespace e2e {

using quivar_test::read_all;

namespace {

// Inside single quotes the shell takes each character as it is except the quote itself, which is
// written by closing, escaping and opening again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A machine of its own that draws text exactly as the editor does.
class TextRenderer {
 public:
  TextRenderer() {
    pc98::Settings s;
    s.host = pc98::HostKind::headless;
    s.drives[0] = "/tmp";
    machine_ = std::make_unique<pc98::Machine>(s);
  }
  std::vector<bool> pixels(const std::string& sjis, int* width) {
    // The drawing calls below take no machine argument; this object makes the renderer's own
    // machine the one they act on while it is in scope.
    pc98::CurrentMachine current(*machine_);
    reset_ui_state();
    text_style = kTextBold;
    clear_screen();
    draw_text(0, 0, sjis.c_str(), 15);
    *width = 0;
    // A double-byte character is 16 pixels wide and takes two bytes, so its second byte is
    // skipped: three ASCII letters and one kanji give 3 x 8 + 16 = 40.
    for (size_t i = 0; i < sjis.size(); ++i) {
      bool lead = is_double_byte_lead(uint8_t(sjis[i]));
      *width += lead ? 16 : 8;
      if (lead) ++i;
    }
    // One flag per pixel, row after row, 16 rows of the text's width; text_at() indexes it the
    // same way.
    std::vector<bool> set(size_t(*width) * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < *width; ++x) set[size_t(y * *width + x)] = machine_->display().pixel(x, y) == 15;
    return set;
  }

 private:
  std::unique_ptr<pc98::Machine> machine_;
};

}  // namespace

// Both corners belong to the rectangle: from (0, 0) to (1, 1) is four pixels.
int Screen::count(uint8_t colour, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += at(x, y) == colour;
  return n;
}

std::string exit_text_then(const char8_t* message) {
  // The exit text without its console sequence, as the terminal shows it.
  std::string sjis = exit_text();
  // What precedes the first '-' is dropped as the console sequence. The text must contain one, or
  // substr throws.
  std::string banner = sjis.substr(sjis.find('-'));
  return pc98::sjis_to_utf8(banner) + utf8(message) + "\n";
}

void EditorTest::SetUp() {
  ASSERT_FALSE(scratch_.path().empty());
  dir_ = scratch_.path();
  native_ = quivar_test::build_tree();
  quivar_ = native_ / "quivar";
  // The same scripts against another build of the editor (make test-web: the wasm build
  // under node); the converter stays the native one.
  if (const char* other = std::getenv("QUIVAR_E2E_EDITOR"); other && *other) quivar_ = other;
  ASSERT_TRUE(fs::exists(quivar_)) << quivar_;
}

fs::path EditorTest::quivar_convert() const { return native_ / "quivar-convert"; }

RunResult EditorTest::run(const std::string& script, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  write_file("script.txt", script);
  std::string command =
      "cd " + quoted(dir_.string()) + " && env -u QUIVAR PC98_HOST=headless PC98_SCRIPT=script.txt";
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
  for (const auto& [name, value] : env) command.append(" ").append(name).append("=").append(quoted(value));
  // A hung editor ends the test in two minutes, not at the suite's timeout.
  command.append(" timeout 120 ").append(quoted(quivar_.string()));
  for (const std::string& a : args) command.append(" ").append(quoted(a));
  command += " > out.txt 2> err.txt";
  int raw = std::system(command.c_str());
  RunResult r;
  // A run stopped by the time limit shows as 124, the status timeout itself gives; -1 means that
  // the shell did not exit normally.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(dir_ / "out.txt");
  r.err = read_all(dir_ / "err.txt");
  fs::remove(dir_ / "out.txt");
  fs::remove(dir_ / "err.txt");
  fs::remove(dir_ / "script.txt");
  return r;
}

Screen EditorTest::screen(const std::string& dump_name) const {
  Screen s;
  std::string bytes = read_all(dir_ / dump_name);
  s.pixels.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(s.pixels.size(), 640u * 400u) << dump_name;
  // A dump of the wrong size has already failed the test; cutting it or filling it with zeros
  // keeps later pixel lookups in range.
  s.pixels.resize(640 * 400);
  return s;
}

void EditorTest::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

std::vector<std::string> EditorTest::track_files_left() const {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    // The track files, and the folder of the run that kept them.
    if (name.rfind("~ZQ~", 0) == 0 || name.rfind(".quivar-run-", 0) == 0) left.push_back(name);
  }
  return left;
}

std::optional<std::string> EditorTest::read_file(const std::string& name) const {
  if (!fs::is_regular_file(dir_ / name)) return std::nullopt;
  return read_all(dir_ / name);
}

// Unlike run(), this joins both output streams, so *out holds error messages as well.
int EditorTest::convert(const std::vector<std::string>& args, std::string* out) {
  std::string command = "cd " + quoted(dir_.string()) + " && " + quoted(quivar_convert().string());
  for (const std::string& a : args) command.append(" ").append(quoted(a));
  command += " > convert_out.txt 2>&1";
  int raw = std::system(command.c_str());
  if (out) *out = read_all(dir_ / "convert_out.txt");
  fs::remove(dir_ / "convert_out.txt");
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

::testing::AssertionResult text_at(const Screen& s, int column, int y, const std::string& sjis,
                                   uint8_t colour) {
  // Built at the first call and kept, so that later checks don't each set up a machine.
  static TextRenderer renderer;
  int width = 0;
  std::vector<bool> set = renderer.pixels(sjis, &width);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < width; ++c) {
      int x = column * 8 + c;
      bool expected = set[size_t(r * width + c)];
      // Checked both ways: a pixel of the text must have the colour and one beside it must not.
      // Other colours behind the text are ignored, but a background in the text's own colour
      // fails.
      if ((s.at(x, y + r) == colour) != expected)
        return ::testing::AssertionFailure()
               << "at (" << x << ", " << y + r << ") colour " << int(s.at(x, y + r))
               << (expected ? " where the text has a pixel" : " off the text");
    }
  }
  return ::testing::AssertionSuccess();
}

std::string wave_pcm(const std::string& data, uint16_t channels, uint16_t bits, uint32_t rate_hz) {
  return quivar_test::wave_bytes(channels, bits, rate_hz, data);
}

std::string wave8(const std::vector<int8_t>& samples) {
  std::string data;
  // Flipping the top bit moves the range: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
  for (int8_t v : samples) data += char(uint8_t(v) ^ 0x80);  // WAVE 8-bit is unsigned
  return wave_pcm(data, 1, 8, 16540);
}

std::string wave16_stereo(const std::vector<Frame>& frames) {
  std::string data;
  for (const Frame& f : frames) {
    data += quivar_test::le16(uint16_t(f.left));
    data += quivar_test::le16(uint16_t(f.right));
  }
  return wave_pcm(data, 2, 16, 16540);
}

std::string wave_file(uint16_t channels, uint16_t bits, uint32_t rate_hz, const std::string& data) {
  return wave_pcm(data, channels, bits, rate_hz);
}

std::vector<Frame> read_wave16_stereo(const fs::path& file, uint32_t* rate_hz) {
  std::string bytes = read_all(file);
  // Each byte passes through uint8_t first, since a plain char above 7FH may be negative and would
  // spill ones into the high byte.
  auto le16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto le32 = [&](size_t at) { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; };
  std::vector<Frame> frames;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    ADD_FAILURE() << file << ": not a WAVE file";
    return frames;
  }
  bool format_ok = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    uint32_t size = le32(at + 4);
    size_t body = at + 8;
    // A chunk that claims more than the file holds is cut to what is there, so a truncated file
    // still gives its frames.
    if (body + size > bytes.size()) size = uint32_t(bytes.size() - body);
    if (id == "fmt " && size >= 16) {
      // Accepts PCM (format 1) with two channels of 16 bits. The result is kept until the data
      // chunk, so a format chunk that comes after the data counts as none.
      format_ok = le16(body) == 1 && le16(body + 2) == 2 && le16(body + 14) == 16;
      if (rate_hz) *rate_hz = le32(body + 4);
    } else if (id == "data") {
      if (!format_ok) {
        ADD_FAILURE() << file << ": not 16-bit stereo PCM";
        return frames;
      }
      // Steps by whole frames of four bytes; a partial one at the end is dropped, so 10 bytes give
      // two frames.
      for (size_t i = body; i + 4 <= body + size; i += 4)
        frames.push_back({int16_t(le16(i)), int16_t(le16(i + 2))});
      return frames;
    }
    // RIFF chunks start on even offsets, so an odd size is followed by a pad byte: a body at 20
    // with 5 bytes puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  ADD_FAILURE() << file << ": no data";
  return frames;
}

}  // namespace e2e
