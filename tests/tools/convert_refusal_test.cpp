// What the converter refuses: each refusal names the file, the value and what settles it,
// exits with 1 (a usage error with 2), and makes or changes no output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/pvi_budget.hpp"
#include "support/file_bytes.hpp"
#include "tools/convert_harness.hpp"

namespace {

using quivar_test::ConvertTest;

class RefusalTest : public ConvertTest {
 protected:
  // Runs the refused command with its output absent and with it present: the status and
  // the message each time, and the output neither made nor changed.
  void expect_refused(const std::vector<std::string>& args, int status, const std::string& message) {
    SCOPED_TRACE(args.back());
    const std::string& output = args.back();
    std::filesystem::remove(path(output));
    EXPECT_EQ(run(args), status);
    EXPECT_EQ(err_, "quivar-convert: " + message + "\n");
    EXPECT_EQ(out_, "");
    EXPECT_FALSE(exists(output)) << "a refusal made " << output;
    write(output, "what was there before");
    EXPECT_EQ(run(args), status);
    EXPECT_EQ(read(output), "what was there before");
    std::filesystem::remove(path(output));
  }
};

TEST_F(RefusalTest, ConversionsTheConverterCannotChooseForTheUser) {
  ASSERT_TRUE(make("sox -n -r 48000 -b 16 x.wav synth 0.2 sine 440"));
  ASSERT_TRUE(make("sox -n -r 96000 -b 24 -c 2 hi.flac synth 0.2 sine 440"));
  ASSERT_TRUE(make("sox -n -r 22050 -b 24 deep.wav synth 0.2 sine 440"));
  ASSERT_TRUE(make("sox -n -r 22050 -b 8 small.aiff synth 0.2 sine 440"));
  ASSERT_TRUE(make("sox -n -r 22050 -b 16 -c 6 surround.wav synth 0.2 sine 440"));
  const std::string rates = "(44100 33080 22050 16540 11030 8270 5520 4130)";
  expect_refused({"x.wav", "x.vx"}, 1,
                 "x.wav: 48000 Hz is not a rate the board plays " + rates + "; use --rate");
  expect_refused({"hi.flac", "hi.wav"}, 1,
                 "hi.flac: 96000 Hz is not a rate the board plays " + rates + "; use --rate");
  expect_refused({"deep.wav", "deep.pc8"}, 1, "deep.wav: 24-bit samples; use --bits 8");
  expect_refused({"small.aiff", "small.phl"}, 1, "small.aiff: 8-bit samples; use --bits 16");
  expect_refused({"surround.wav", "surround.wav.vx"}, 1, "surround.wav: 6 channels; use --channels 1 or 2");
  // Settled by the option named.
  EXPECT_EQ(run({"--rate", "44100", "x.wav", "x.vx"}), 0) << err_;
  EXPECT_EQ(run({"--bits", "8", "deep.wav", "deep.pc8"}), 0) << err_;
  EXPECT_EQ(run({"--bits", "16", "small.aiff", "small.phl"}), 0) << err_;
  EXPECT_EQ(run({"--channels", "2", "surround.wav", "surround.vx"}), 0) << err_;
}

// The editor's own refusals keep their messages: the converter mends only what it reads.
TEST_F(RefusalTest, TheEditorsMessagesStand) {
  expect_refused({"missing.wav", "out.vx"}, 1,
                 "missing.wav: " + quivar_test::utf8(u8"　ファイルがオープンできない"));
  write("bad.vx", "VX?" + std::string(40, '\0'));
  expect_refused({"bad.vx", "out.wav"}, 1,
                 "bad.vx: " + quivar_test::utf8(u8"対応していないフォーマットです"));
  write("junk.flac", "not audio at all, only words");
  expect_refused({"junk.flac", "out.wav"}, 1,
                 "junk.flac: not an audio file the converter reads (Format not recognised.)");
}

TEST_F(RefusalTest, UsageErrorsExitWithTwo) {
  write("a.wav", quivar_test::wave_bytes(1, 8, 16540, quivar_test::noise(100, 1)));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--rate", "48000", "a.wav", "o.wav"},
       "--rate 48000 is not a rate the board plays (44100 33080 22050 16540 11030 8270 5520 4130; 11025 is "
       "taken "
       "as 11030)"},
      {{"--rate", "fast", "a.wav", "o.wav"},
       "--rate needs a rate the board plays (44100 33080 22050 16540 11030 8270 5520 4130), not fast"},
      {{"--bits", "24", "a.wav", "o.wav"}, "--bits needs 8 or 16, not 24"},
      {{"--channels", "6", "a.wav", "o.wav"}, "--channels needs 1 or 2, not 6"},
      {{"--mono-from", "middle", "a.wav", "o.wav"}, "--mono-from needs left, right or mix, not middle"},
      {{"--mono-from", "left", "--channels", "2", "a.wav", "o.wav"},
       "--mono-from makes mono: not with --channels 2"},
      {{"--rate", "22050", "a.wav", "o.pvi"},
       "a PVI bank holds 8-bit mono voices at 16540 Hz: leave out --rate, --bits and --channels"},
      {{"--bits", "16", "a.wav", "o.pc8"}, "PC8 holds 8-bit samples: not --bits 16"},
      {{"--bits", "8", "a.wav", "o.phl"}, "PHL holds 16-bit samples: not --bits 8"},
      {{"a.wav", "o.mp3"}, "o.mp3: the output must be a .VX, .PVI, .PC8, .PHL or .WAV file"},
      {{"a.wav", "a.wav", "o.wav"}, "o.wav: several inputs need a VX or PVI output"},
      {{"--track", "1", "a.wav", "o.wav"}, "--track picks a track of a VX or PVI input"},
      {{"--bogus", "a.wav", "o.wav"}, "unknown option --bogus (see --help)"},
      {{"o.wav"}, "give the input files and the output file (see --help)"},
      {{"--info"}, "--info needs at least one file"},
      {{"--info", "--rate", "22050", "a.wav"}, "--info takes no other option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(err_, "quivar-convert: " + c.message + "\n");
    EXPECT_FALSE(exists("o.wav") || exists("o.pvi") || exists("o.pc8") || exists("o.phl") || exists("o.mp3"));
  }
}

// A bank's voice addresses are 16-bit counts of 32-byte units. A track of k blocks of 8270
// bytes gives k x 4000 ADPCM bytes, so 554 blocks give 2,216,000 bytes: 69,250 units.
TEST_F(RefusalTest, ABankThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(convert::pvi_voice_bytes(8270 * 554), 2216000u);
  EXPECT_EQ(convert::pvi_voice_bytes(8271), 4000u);  // a last piece of one sample adds no byte
  EXPECT_EQ(convert::pvi_voice_bytes(100), 64u);     // 97 samples, 48 bytes, padded
  EXPECT_EQ(convert::pvi_voice_bytes(0), 32u);       // the silent unit of an empty track
  write("long.wav", quivar_test::wave_bytes(1, 8, 16540, std::string(8270 * 554, '\x80')));
  expect_refused({"long.wav", "bank.pvi"}, 1,
                 "bank.pvi: 2,216,000 ADPCM bytes do not fit one bank (at most 65,535 units of 32 bytes)");
  write("half.wav", quivar_test::wave_bytes(1, 8, 16540, std::string(8270 * 280, '\x80')));
  expect_refused({"half.wav", "half.wav", "two.pvi"}, 1,
                 "two.pvi: 2,240,000 ADPCM bytes do not fit one bank (at most 65,536 units of 32 bytes)");
  // 524 blocks, 65,500 units, fit: the voice ends at unit 65,499.
  write("fits.wav", quivar_test::wave_bytes(1, 8, 16540, std::string(8270 * 524, '\x80')));
  ASSERT_EQ(run({"fits.wav", "fits.pvi"}), 0) << err_;
  std::string bank = read("fits.pvi");
  ASSERT_GE(bank.size(), 528u);
  EXPECT_EQ(bank.size(), 528u + 2096000u);
  EXPECT_EQ(uint8_t(bank[18]) | uint8_t(bank[19]) << 8, 65499);
}

TEST_F(RefusalTest, TheWorkAreaLimitIsNamed) {
  // Past the editor's usual 256 MB (16,384 pages): the converter's work area takes it.
  std::string big = quivar_test::wave_bytes(2, 16, 44100, "");
  big.replace(40, 4, quivar_test::le32(260000000u));
  write("big.wav", big);
  std::filesystem::resize_file(path("big.wav"), 44 + 260000000ull);
  ASSERT_EQ(run({"--info", "big.wav"}), 0) << err_;
  EXPECT_NE(out_.find("  260000000 bytes  65000000 frames  1473.923 s\n"), std::string::npos) << out_;
  std::filesystem::remove(path("big.wav"));

  // A sparse 16-bit WAV that declares 1.2 GB of samples: more than the converter's work
  // area of 65,535 pages of 16 KB.
  std::string header = quivar_test::wave_bytes(1, 16, 44100, "");
  header.replace(40, 4, quivar_test::le32(1200000000u));
  write("huge.wav", header);
  std::filesystem::resize_file(path("huge.wav"), 44 + 1200000000ull);
  expect_refused(
      {"huge.wav", "huge.vx"}, 1,
      "huge.wav: 1,200,000,000 bytes of samples do not fit the work area (at most 1,073,725,440 bytes)");
}

}  // namespace
