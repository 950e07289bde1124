/*
 * Runs the converter with the arguments a user would type and checks its exit status, its printed
 * text and the files it leaves. A test writes its inputs into the fixture's directory, runs one or
 * more conversions, and compares the result with bytes it built itself or with the original after
 * a round trip. The text in out_ and err_ belongs to the latest run, so it must be checked before
 * the next one. Besides the formats, the tests cover how host names map to DOS names, and what
 * happens to files that are too large or shorter than they declare.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/adpcm.hpp"
#include "support/file_bytes.hpp"
#include "support/pvi_voice.hpp"
#include "tools/convert_harness.hpp"

namespace fs = std::filesystem;

namespace {

using quivar_test::ConvertTest;
using quivar_test::le16;
using quivar_test::le32;
using quivar_test::noise;
using quivar_test::utf8;
using quivar_test::wave_bytes;

// The last two cases are the edges: a single 8-bit stereo frame of 2 bytes, and a track with no
// samples at all.
TEST_F(ConvertTest, WaveToVxToWaveIsByteIdentical) {
  struct Case {
    uint16_t channels, bits;
    uint32_t rate;
    size_t bytes;
  } cases[] = {{1, 8, 16540, 30000}, {2, 16, 44100, 70000}, {2, 8, 4130, 2}, {1, 16, 22050, 0}};
  for (const Case& c : cases) {
    // The rate doubles as the noise seed, so each case with data has its own, and a Back.wav left
    // over from the case before would not match.
    std::string file = wave_bytes(c.channels, c.bits, c.rate, noise(c.bytes, c.rate));
    write("In Take.Wav", file);
    ASSERT_EQ(run({"In Take.Wav", "DOC.VX"}), 0) << err_;
    ASSERT_EQ(run({"DOC.VX", "no dir/Back.wav"}), 1);  // no such directory
    // The document was written as DOC.VX; asking for doc.vx must find it, as DOS names ignore
    // case.
    ASSERT_EQ(run({"doc.vx", "Back.wav"}), 0) << err_;
    EXPECT_TRUE(read("Back.wav") == file) << c.channels << "/" << c.bits << "/" << c.rate;
  }
}

TEST_F(ConvertTest, PhlToWaveToPhlIsByteIdentical) {
  std::string data = noise(50000, 3);
  write("VOICE.PHL", data);
  ASSERT_EQ(run({"VOICE.PHL", "voice.wav"}), 0) << err_;
  std::string little_endian = data;
  // PHL keeps the high byte of each sample first and WAVE the low one, so the bytes 12 34 become
  // 34 12.
  for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(little_endian[i], little_endian[i + 1]);
  EXPECT_TRUE(read("voice.wav") == wave_bytes(1, 16, 16540, little_endian));
  ASSERT_EQ(run({"voice.wav", "copy.phl"}), 0) << err_;
  EXPECT_TRUE(read("copy.phl") == data);
  // A 16-bit track is not narrowed on the way to PC8: the run is refused and must leave no output
  // file behind.
  ASSERT_EQ(run({"voice.wav", "copy.pc8"}), 1);
  EXPECT_EQ(err_, utf8(u8"quivar-convert: copy.pc8:   8Bitデータではありません\n"));
  EXPECT_FALSE(exists("copy.pc8"));
}

// Checks both directions against the codec called directly: first the encoded voice inside the
// PVI, then the samples that decoding it gives. ADPCM is lossy, so the decoded file is compared
// with the codec's output and not with the original noise.
TEST_F(ConvertTest, PviDecodesAsTheCodecSays) {
  std::string data = noise(9000, 5);
  write("mono.wav", wave_bytes(1, 8, 16540, data));
  ASSERT_EQ(run({"mono.wav", "BANK.PVI"}), 0) << err_;
  ASSERT_EQ(run({"BANK.PVI", "decoded.wav"}), 0) << err_;

  // What the codec makes of it, decoded back at 16540 Hz.
  std::string samples8 = data;  // the WAVE file's unsigned bytes as the track holds them
  // Flipping the top bit turns unsigned samples into signed ones: 0x80, the middle, becomes 0, and
  // 0xFF becomes 0x7F.
  for (char& c : samples8) c = char(uint8_t(c) ^ 0x80);
  std::string adpcm = quivar_test::pvi_voice_of(samples8);
  // The voice's ADPCM begins 528 bytes into the file, and the comparison runs to the file's end,
  // so trailing bytes would fail it too.
  EXPECT_TRUE(read("BANK.PVI").substr(528) == adpcm);
  // The decoder keeps its state between calls, so it has to be reset before the first sample is
  // asked for.
  adpcm_reset(16000, 16540);
  std::string samples;
  // The decoder moves this position on itself. It is 16 bits wide, so the loop can only end for a
  // voice of at most 65535 bytes.
  uint16_t position = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(adpcm.data());
  while (position < adpcm.size()) samples += char(adpcm_decode_resampled(bytes, &position));
  std::string wav_samples;
  // Adding 0x80 modulo 256 undoes the signed form: -128 becomes 0x00 and 0 becomes 0x80.
  for (char s : samples) wav_samples += char(uint8_t(s) + 0x80);
  EXPECT_TRUE(read("decoded.wav") == wave_bytes(1, 8, 16540, wav_samples));
}

TEST_F(ConvertTest, SeveralInputsMakeOneDocumentAndInfoListsIt) {
  write("a/First.wav", wave_bytes(1, 8, 16540, noise(1000, 1)));
  write("b/SECOND.PC8", noise(500, 2));
  const std::string japanese = utf8(u8"録音テイク一番の長い名前.WAV");
  write(japanese, wave_bytes(2, 16, 22050, noise(4000, 3)));
  ASSERT_EQ(run({"a/First.wav", "b/SECOND.PC8", japanese, "All.VX"}), 0) << err_;
  // Frames are bytes divided by channels times sample width, and seconds are frames divided by
  // rate: the third track has 4000 / 4 = 1000 frames, and 1000 / 22050 gives 0.045.
  ASSERT_EQ(run({"--info", "All.VX"}), 0) << err_;
  // Each track is named as the editor names a loaded file: its DOS name, upper case, without
  // the extension (a long name's is its alias).
  EXPECT_EQ(out_,
            "All.VX: 3 tracks\n"
            "   1  FIRST      8 bit  mono    16540 Hz  1000 bytes  1000 frames  0.060 s\n"
            "   2  SECOND     8 bit  mono    16540 Hz  500 bytes  500 frames  0.030 s\n" +
                utf8(u8"   3  録音テ~1  16 bit  stereo  22050 Hz  4000 bytes  1000 frames  0.045 s\n"));
  ASSERT_EQ(run({"--track", "2", "All.VX", "second.pc8"}), 0) << err_;
  EXPECT_TRUE(read("second.pc8") == noise(500, 2));
  // A WAVE file holds one track, so a document of three needs --track, and the message has to name
  // that option. Track numbers start at 1, which puts 4 past the end.
  EXPECT_EQ(run({"All.VX", "x.wav"}), 1);
  EXPECT_NE(err_.find("--track"), std::string::npos);
  EXPECT_EQ(run({"--track", "4", "All.VX", "x.wav"}), 1);
  // A PVI takes all the tracks, so one misfit refuses the whole file: tracks 1 and 2 would do, but
  // track 3 is 16-bit stereo.
  EXPECT_EQ(run({"All.VX", "x.pvi"}), 1);
  EXPECT_NE(err_.find("PVI holds 8-bit mono voices at 16540 Hz, but track 3 is 16-bit stereo at 22050 Hz"),
            std::string::npos)
      << err_;
  EXPECT_FALSE(exists("x.pvi"));
  EXPECT_FALSE(exists("x.wav"));
}

// The listing of a single track says "1 track" without the plural. Its heading keeps the file name
// as typed, while the track's name is in upper case.
TEST_F(ConvertTest, ATrackIsNamedAsTheEditorNamesTheFile) {
  write("take1.wav", wave_bytes(1, 8, 16540, noise(300, 4)));
  ASSERT_EQ(run({"take1.wav", "take1.vx"}), 0) << err_;
  ASSERT_EQ(run({"--info", "take1.vx"}), 0) << err_;
  EXPECT_EQ(out_,
            "take1.vx: 1 track\n   1  TAKE1      8 bit  mono    16540 Hz  300 bytes  300 frames  0.018 s\n");
}

TEST_F(ConvertTest, ErrorsPrintTheProgramsMessage) {
  EXPECT_EQ(run({"missing.wav", "out.vx"}), 1);
  EXPECT_EQ(err_, utf8(u8"quivar-convert: missing.wav: 　ファイルがオープンできない\n"));
  // The zeros make the file longer than a VX header, so it is the wrong third character that gets
  // it refused and not its length.
  write("bad.vx", "VX?" + std::string(40, '\0'));
  EXPECT_EQ(run({"bad.vx", "out.wav"}), 1);
  EXPECT_EQ(err_, utf8(u8"quivar-convert: bad.vx: 対応していないフォーマットです\n"));
  // A rate the editor refuses is the converter's to read (and to refuse to convert without
  // --rate, as it is above every rate of the board).
  write("odd.wav", wave_bytes(1, 8, 48000, "abcd"));
  EXPECT_EQ(run({"--info", "odd.wav"}), 0) << err_;
  EXPECT_EQ(out_,
            "odd.wav: 1 track (WAV 8-bit PCM: the converter reads it, the editor does not)\n"
            "   1  ODD        8 bit  mono    48000 Hz  4 frames  0.000 s\n");
  EXPECT_EQ(run({"odd.wav", "out.vx"}), 1);
  EXPECT_EQ(
      err_,
      "quivar-convert: odd.wav: 48000 Hz is not a rate the board plays (44100 33080 22050 16540 11030 8270 "
      "5520 4130); use --rate\n");
  EXPECT_FALSE(exists("out.vx"));
  EXPECT_EQ(run({"odd.txt", "out.vx"}), 1);
  // Status 2 is for a command line that makes no sense, such as one name without an output or an
  // unknown option; status 1 is for a file that cannot be converted.
  EXPECT_EQ(run({"only.wav"}), 2);
  EXPECT_EQ(run({"--bogus", "a.wav", "b.wav"}), 2);
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out_.find("usage: quivar-convert"), std::string::npos);
  EXPECT_NE(out_.find("--info FILE"), std::string::npos);
}

// Host names that differ in case only, or that shorten to the same 8.3 name: every load
// and save through the converter touches exactly the file it names.
TEST_F(ConvertTest, EachHostFileIsReadAndWrittenAsItself) {
  // Two pairs that DOS could confuse: the first differs only in case, and the second long name
  // would itself shorten to IMPORT~1.WAV.
  const char* files[] = {"song.vx", "SONG.VX", "Important Take.wav", "IMPORT~1.WAV"};
  write("a.wav", wave_bytes(1, 8, 16540, noise(100, 1)));
  write("b.wav", wave_bytes(1, 8, 16540, noise(200, 2)));
  ASSERT_EQ(run({"a.wav", "one.vx"}), 0) << err_;
  ASSERT_EQ(run({"b.wav", "two.vx"}), 0) << err_;
  // The pair is made under other names and then renamed, since the converter refuses to create a
  // file whose name differs from an existing one only in case.
  fs::rename(dir_ / "one.vx", dir_ / "song.vx");
  fs::rename(dir_ / "two.vx", dir_ / "SONG.VX");
  EXPECT_EQ(run({"b.wav", "Song.vx"}), 1) << "a third file DOS would take for one of them";
  EXPECT_EQ(
      err_,
      "quivar-convert: Song.vx: DOS would take this name for another file, SONG.VX (rename the file)\n");
  fs::remove(dir_ / "a.wav");
  fs::remove(dir_ / "b.wav");
  std::string song_lower = read("song.vx"), song_upper = read("SONG.VX");
  // Both names must really be separate files; on a file system that ignores case the two reads
  // would be equal and the rest would prove nothing.
  ASSERT_NE(song_lower, song_upper);
  write("Important Take.wav", wave_bytes(1, 8, 16540, noise(300, 3)));
  write("IMPORT~1.WAV", wave_bytes(1, 8, 16540, noise(400, 4)));
  fs::create_directories(dir_ / "in");
  // Lists the top directory only, so the files that come and go inside "in" do not disturb the
  // comparison. The directory itself is created first and is part of the snapshot.
  auto hosts = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  };
  const std::set<std::string> before = hosts();
  // Each reads its own.
  const std::pair<const char*, const char*> sizes[] = {{"song.vx", "100 bytes"},
                                                       {"SONG.VX", "200 bytes"},
                                                       {"Important Take.wav", "300 bytes"},
                                                       {"IMPORT~1.WAV", "400 bytes"}};
  // The four files have different sizes, so the byte count in the listing tells which of them was
  // opened.
  for (const auto& [file, size] : sizes) {
    ASSERT_EQ(run({"--info", file}), 0) << file << err_;
    EXPECT_NE(out_.find(size), std::string::npos) << file << ": " << out_;
  }
  // Each save rewrites its own and nothing else.
  uint32_t seed = 10;
  // For each save, the contents of the other three files are joined before and after, and the set
  // of names is compared too. That catches a save that lands in the wrong file as well as one that
  // adds a file or leaves a temporary.
  for (const char* file : files) {
    std::string others_before;
    for (const char* other : files)
      if (std::string(other) != file) others_before += read(other);
    bool is_vx = std::string(file).find(".vx") != std::string::npos ||
                 std::string(file).find(".VX") != std::string::npos;
    // A new seed each time makes sure the target really changes, so a save that did nothing would
    // be noticed.
    std::string source = wave_bytes(1, 8, 16540, noise(50, seed++));
    write("in/src.wav", source);
    ASSERT_EQ(run({"in/src.wav", file}), 0) << file << ": " << err_;
    EXPECT_EQ(hosts(), before) << "saving " << file;
    std::string others_after;
    for (const char* other : files)
      if (std::string(other) != file) others_after += read(other);
    EXPECT_TRUE(others_after == others_before) << "saving " << file << " changed another file";
    if (!is_vx)
      EXPECT_TRUE(read(file) == source) << file;
    else {
      // A VX document is not the WAVE file's bytes, so it is converted back and the result
      // compared with the source.
      ASSERT_EQ(run({file, "in/back.wav"}), 0) << err_;
      EXPECT_TRUE(read("in/back.wav") == source) << file;
      fs::remove(dir_ / "in/back.wav");
    }
  }
}

// Each output name means something else to DOS: a backslash separates directories, a blank before
// the dot is only padding, case is ignored, and * and ? are wildcards.
TEST_F(ConvertTest, NamesDosWouldReadOtherwiseAreRefused) {
  write("a.wav", wave_bytes(1, 8, 16540, noise(100, 1)));
  fs::create_directories(dir_ / "x");
  struct Case {
    const char* output;
    const char* says;
  } cases[] = {
      {"x\\z.wav", "no DOS name can designate this file"},
      {"a .wav", "DOS would take this name for another file, a.wav"},
      {"A.WAV", "DOS would take this name for another file, a.wav"},
      {"q*.wav", "no DOS name can designate this file"},
      {"q?.wav", "no DOS name can designate this file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({"a.wav", c.output}), 1) << c.output;
    // Finding the text at position 0 makes this a test of how the message begins; what follows it
    // is left open.
    EXPECT_EQ(err_.rfind("quivar-convert: " + std::string(c.output) + ": " + c.says, 0), 0u) << err_;
  }
  // Two of the names would have hit a.wav, and x\z.wav would have landed in the directory x, so
  // both must be untouched.
  EXPECT_TRUE(read("a.wav") == wave_bytes(1, 8, 16540, noise(100, 1)));
  EXPECT_TRUE(fs::is_empty(dir_ / "x"));
  EXPECT_FALSE(exists("a .wav"));
  // An input that exists under a name no DOS name fits is still read through its alias.
  write("odd name*.wav", wave_bytes(1, 8, 16540, noise(100, 2)));
  ASSERT_EQ(run({"odd name*.wav", "fine.wav"}), 0) << err_;
  EXPECT_TRUE(read("fine.wav") == wave_bytes(1, 8, 16540, noise(100, 2)));
}

TEST_F(ConvertTest, AFileOfFourGibOrMoreIsRefusedAsUnreadable) {
  write("huge.pc8", "");
  // The size is chosen so that its low 32 bits are 100: a length cut to 32 bits would pass for a
  // small valid file. The cast comes before the shift because shifting a 32-bit int by 32 is
  // undefined.
  fs::resize_file(dir_ / "huge.pc8", (uint64_t(1) << 32) + 100);  // sparse
  EXPECT_EQ(run({"huge.pc8", "out.wav"}), 1);
  EXPECT_EQ(err_, utf8(u8"quivar-convert: huge.pc8: 　　　読み込みエラー\n"));
  EXPECT_FALSE(exists("out.wav"));
}

// A file that declares more samples than it holds converts as the editor loads it (the rest
// silent), with a warning that names the file and both sizes.
TEST_F(ConvertTest, DeclaredDataBeyondTheFileIsConvertedWithAWarning) {
  std::string declares_256_mib = wave_bytes(1, 8, 16540, "");
  // The data chunk's length is the four bytes at offset 40, just before the samples; 256 << 20 is
  // 268435456.
  declares_256_mib.replace(40, 4, le32(256u << 20));
  write("short.wav", declares_256_mib);
  ASSERT_EQ(run({"--info", "short.wav"}), 0) << err_;
  EXPECT_EQ(err_,
            "quivar-convert: warning: short.wav declares 268435456 bytes of samples but holds 0 of them; "
            "the rest reads as silence\n");
  EXPECT_NE(out_.find("268435456 bytes"), std::string::npos) << out_;

  write("a.wav", wave_bytes(1, 8, 16540, noise(1000, 1)));
  write("b.wav", wave_bytes(1, 8, 16540, noise(600, 2)));
  ASSERT_EQ(run({"a.wav", "b.wav", "two.vx"}), 0) << err_;
  // Complete files give no warning.
  EXPECT_EQ(err_, "");
  std::string vx = read("two.vx");
  // The samples end the document, 1000 bytes of the first track and then 600 of the second.
  // Cutting 400 leaves 1200 of the 1600, so the first track is whole and the second keeps 200.
  write("cut.vx", vx.substr(0, vx.size() - 400));
  ASSERT_EQ(run({"--track", "2", "cut.vx", "second.wav"}), 0) << err_;
  EXPECT_EQ(err_,
            "quivar-convert: warning: cut.vx declares 1600 bytes of samples but holds 1200 of them; "
            "the rest reads as silence\n");
  std::string expected = noise(600, 2).substr(0, 200);
  expected += std::string(400, char(0x80));  // silence, as unsigned WAV bytes
  EXPECT_TRUE(read("second.wav") == wave_bytes(1, 8, 16540, expected));
}

}  // namespace
