// --info: several files, each with frames and duration; names that cannot reach a
// terminal as they are; and "--".
#include <gtest/gtest.h>

#include <string>

#include "convert/text.hpp"
#include "support/file_bytes.hpp"
#include "tools/convert_harness.hpp"

namespace {

using quivar_test::ConvertTest;
using quivar_test::le16;
using quivar_test::le32;

// A one-track VX document whose 8-byte track name is `name`, of four 8-bit samples.
std::string vx_named(const std::string& name) {
  std::string file = "VX!";
  file += '\0';
  file += le16(1) + le16(0) + le32(4) + le32(0);
  file += le32(0) + le32(4) + std::string{1, 8, 3, 0} + name.substr(0, 8);
  return file + "\x01\x02\x03\x04";
}

TEST_F(ConvertTest, InfoListsSeveralFilesAndGoesOnPastOneItCannotRead) {
  ASSERT_TRUE(make("sox -n -r 32000 -b 24 -c 2 rec.flac synth 1.5 sine 440"));
  write("one.wav", quivar_test::wave_bytes(2, 16, 22050, std::string(22050 * 4, '\0')));
  ASSERT_EQ(run({"--info", "one.wav", "missing.vx", "rec.flac"}), 1);
  EXPECT_EQ(out_,
            "one.wav: 1 track\n"
            "   1  ONE       16 bit  stereo  22050 Hz  88200 bytes  22050 frames  1.000 s\n"
            "rec.flac: 1 track (FLAC 24-bit: the converter reads it, the editor does not)\n"
            "   1  REC       24 bit  stereo  32000 Hz  48000 frames  1.500 s\n");
  EXPECT_EQ(err_,
            "quivar-convert: missing.vx: " + quivar_test::utf8(u8"　ファイルがオープンできない") + "\n");
  ASSERT_EQ(run({"--info", "one.wav", "rec.flac"}), 0) << err_;
}

// A crafted name with ESC and a newline is shown escaped, in the track list and in the file
// name alike: nothing reaches the terminal that could clear it or forge a line.
TEST_F(ConvertTest, ControlCharactersInNamesAreEscaped) {
  write("crafted.vx", vx_named("\x1b[2J\nXYZ"));
  const std::string evil = "evil\x1b]0;owned\x07\n.vx";
  write(evil, vx_named("\x9b"
                       "1mAB\x7f"
                       "CD"));  // C1 CSI in CP932 is no character
  ASSERT_EQ(run({"--info", "crafted.vx", evil}), 0) << err_;
  EXPECT_EQ(out_,
            "crafted.vx: 1 track\n"
            "   1  \\x1b[2J\\x0aXYZ   8 bit  mono    16540 Hz  4 bytes  4 frames  0.000 s\n"
            "evil\\x1b]0;owned\\x07\\x0a.vx: 1 track\n" +
                quivar_test::utf8(
                    u8"   1  \uFFFD1mAB\\x7fCD   8 bit  mono    16540 Hz  4 bytes  4 frames  0.000 s\n"));
  for (char c : out_ + err_) ASSERT_FALSE((uint8_t(c) < 0x20 && c != '\n') || c == 0x7F) << int(c);
  // Messages escape the names too.
  EXPECT_EQ(run({"missing\x1b[31m.wav", "x.vx"}), 1);
  EXPECT_EQ(err_.find('\x1b'), std::string::npos) << err_;
  EXPECT_EQ(err_.rfind("quivar-convert: missing\\x1b[31m.wav: ", 0), 0u) << err_;
}

TEST(ConvertTextTest, EveryControlCharacterIsEscapedAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain name.wav", "plain name.wav"},
      {"\x1b[2J\r\n\t\x7f", "\\x1b[2J\\x0d\\x0a\\x09\\x7f"},
      {"csi\xC2\x9B"
       "1m",
       "csi\\x9b1m"},                                            // U+009B, the one-byte CSI
      {"\xC2\xA0\xE3\x81\x82\xC2", "\xC2\xA0\xE3\x81\x82\xC2"},  // NBSP, a kana, a cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(convert::escape_controls(c.in), c.out) << c.in;
}

TEST_F(ConvertTest, DoubleDashEndsTheOptions) {
  write("-take.wav", quivar_test::wave_bytes(1, 8, 16540, quivar_test::noise(100, 1)));
  EXPECT_EQ(run({"-take.wav", "out.vx"}), 2) << "an unknown option";
  ASSERT_EQ(run({"--", "-take.wav", "--info.wav"}), 0) << err_;
  EXPECT_TRUE(read("--info.wav") == read("-take.wav"));
  ASSERT_EQ(run({"--info", "--", "--info.wav", "-take.wav"}), 0) << err_;
  EXPECT_NE(out_.find("--info.wav: 1 track\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("-take.wav: 1 track\n"), std::string::npos) << out_;
}

}  // namespace
