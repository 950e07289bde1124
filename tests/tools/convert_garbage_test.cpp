// Audio files cut short, or garbage under an audio file's name: the converter never
// crashes, exits 0 or 1, leaves no output behind a refusal and nothing in its scratch area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_bytes.hpp"
#include "tools/convert_harness.hpp"

namespace {

using quivar_test::ConvertTest;
using quivar_test::le16;
using quivar_test::le32;

// Builds a list of damaged files in memory, then feeds each to the converter. Five real recordings
// give seven cuts and one flipped copy each, and six crafted files join them, 46 in all. Each is
// written to the scratch directory, converted to three output formats and listed with --info; the
// fixture's TearDown then checks the scratch area.
TEST_F(ConvertTest, CutShortAndGarbageAudioFilesAreRefusedOrReadAsFarAsTheyGo) {
  const std::pair<const char*, std::string> made[] = {
      {"rec.wav", "sox -n -r 48000 -b 24 -c 2 rec.wav synth 0.2 sine 440"},
      {"lib.flac", "sox -n -r 32000 -b 16 lib.flac synth 0.2 sine 440"},
      {"pad.ogg", "sox -n -r 44100 pad.ogg synth 0.2 sine 440"},
      {"ff.wav", "ffmpeg -v error -f lavfi -i sine=duration=0.2 ff.wav"},
      {"alaw.wav", "sox -n -r 8000 -e a-law alaw.wav synth 0.2 sine 440"},
  };
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const auto& [name, command] : made) {
    ASSERT_TRUE(make(command)) << read("make.txt");
    std::string bytes = read(name);
    std::string stem = std::string(name).substr(0, std::string(name).find('.'));
    std::string ext = std::string(name).substr(std::string(name).find('.'));
    // From an empty file through cuts in or near the headers to one that lacks only its last byte;
    // the extension stays, as in rec_cut12.wav.
    for (size_t cut :
         {size_t(0), size_t(3), size_t(12), size_t(40), size_t(60), bytes.size() / 2, bytes.size() - 1})
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a test's few file names
      files.push_back({stem + "_cut" + std::to_string(cut) + ext, bytes.substr(0, cut)});
    std::string flipped = bytes;
    // The first 20 bytes stay intact, so the file still opens with its format's signature and the
    // damage lies further in.
    for (size_t i = 20; i < flipped.size(); i += 97) flipped[i] = char(~flipped[i]);
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a test's few file names
    files.push_back({stem + "_flipped" + ext, flipped});
  }
  // Headers that declare what no file can be: no channels, 1024 channels, no rate, 2^32 - 1 Hz.
  auto header = [](uint16_t channels, uint32_t rate, uint16_t bits) {
    // The block size follows from the arguments: 1024 channels of 24 bits give 3072 bytes, which
    // still fits its 16-bit field.
    std::string fmt =
        le16(1) + le16(channels) + le32(rate) + le32(rate) + le16(uint16_t(channels * bits / 8)) + le16(bits);
    // The chunk sizes agree with the bytes present, so only the fmt values are out of the
    // ordinary.
    std::string body = "WAVEfmt " + le32(16) + fmt + "LIST" + le32(4) + "INFO" + "data" + le32(600) +
                       quivar_test::noise(600, channels);
    return "RIFF" + le32(uint32_t(body.size())) + body;
  };
  files.push_back({"none.wav", header(0, 44100, 16)});
  files.push_back({"wide.wav", header(1024, 44100, 24)});
  files.push_back({"norate.wav", header(2, 0, 16)});
  files.push_back({"fast.wav", header(1, 0xFFFFFFFF, 16)});
  files.push_back({"noise.mp3", quivar_test::noise(5000, 7)});
  files.push_back({"noise.aiff", "FORM" + quivar_test::noise(5000, 8)});

  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    write(name, bytes);
    for (const std::vector<std::string>& args : {std::vector<std::string>{name, "out.wav"},
                                                 {"--rate", "16540", name, "out.pvi"},
                                                 {"--channels", "1", "--bits", "8", name, "out.pc8"}}) {
      int status = run(args);
      // A crash gives neither status, and a usage error gives 2, so both stop the test here.
      ASSERT_TRUE(status == 0 || status == 1) << status << ": " << err_;
      if (status == 1) {
        EXPECT_FALSE(exists(args.back())) << err_;
        EXPECT_NE(err_.find("quivar-convert: "), std::string::npos);
      }
      // The output names recur for every input: a file left by a success would look like the
      // output of a later refusal.
      std::filesystem::remove(path(args.back()));
    }
    EXPECT_LE(run({"--info", name}), 1) << err_;
  }
}

}  // namespace
