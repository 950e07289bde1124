/*
 * Loads 8-bit and 16-bit raw files and WAVE files into the current track, saves byte ranges of it
 * back, and compares the results with hand-built data. A test either writes a host file, calls a
 * reader and checks the track entry and work area, or installs a track with make_current and
 * checks the file a writer leaves. The work area holds signed 8-bit samples and 16-bit samples
 * high byte first, so WAVE data is converted both ways while raw data passes unchanged. A load
 * replaces the shared current track, so the refusal tests install a known one first and check that
 * it survived.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

using quivar_test::le16;
using quivar_test::le32;

// A canonical WAVE file, built by hand from the RIFF layout.
std::string wave(uint16_t channels, uint16_t bits, uint32_t rate, const std::string& data,
                 uint32_t fmt_size = 16, const std::string& between = "", int32_t declared = -1) {
  // One frame in bytes, which also gives the byte rate: 16 bits and 2 channels make 4, so 22050 Hz
  // gives 88200 bytes per second.
  uint16_t block = uint16_t(bits / 8 * channels);
  std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits);
  // Sizes above 16 pad the format chunk with zero bytes, so 18 moves the data chunk two bytes
  // further on.
  fmt.resize(fmt_size, '\0');
  // A declared count of zero or more replaces only the length in the data chunk; the RIFF size
  // still follows the bytes really present. That is how the tests promise more samples than the
  // file holds.
  uint32_t n = declared < 0 ? uint32_t(data.size()) : uint32_t(declared);
  std::string body = "WAVEfmt " + le32(fmt_size) + fmt + between + "data" + le32(n) + data;
  // RIFF chunks are padded to an even length. The pad byte counts in the RIFF size but not in the
  // data length: 3 data bytes give a body of 40 and a file of 48.
  if (data.size() & 1) body += '\0';
  return "RIFF" + le32(uint32_t(body.size())) + body;
}

class RawWaveTest : public StoreTest {};

TEST_F(RawWaveTest, Pc8LoadsAsAMonoTrackNamedAfterTheFile) {
  std::string data = pattern_bytes(1000, 1);
  write_host_file("DRUM.PC8", data);
  // The name has no extension, so the reader must find DRUM.PC8 from the 8-bit width it is given.
  ASSERT_EQ(read_raw_file("DRUM", 8), error_code::kNone);
  const TrackEntry& e = current_entry();
  EXPECT_EQ(e.length, 1000u);
  EXPECT_EQ(e.channels, 1);
  EXPECT_EQ(e.bits, 8);
  // Raw data carries no rate. Index 3 is the one the rate table test below pairs with 16540 Hz.
  EXPECT_EQ(e.rate_index, 3);
  EXPECT_EQ(track_name(0), "DRUM");
  EXPECT_EQ(work_bytes(0, 1000), data);
  // The end mark is the address of the last frame, not one past it: 1000 bytes less a 1-byte frame
  // is 999. The stereo 16-bit test below gets 8 - 4 = 4 in the same way.
  EXPECT_EQ(marks.play_end, 999);
  EXPECT_STREQ(current_file_name, "UNTITLED.VX");  // a raw load leaves the file name alone
  ASSERT_EQ(write_raw_file("BACK.PC8", 8, 0, 1000), error_code::kNone);
  EXPECT_EQ(read_host_file("BACK.PC8"), data);
  // Ranges are half open: 10 to 110 saves the 100 bytes from 10 through 109.
  ASSERT_EQ(write_raw_file("PART.PC8", 8, 10, 110), error_code::kNone);
  EXPECT_EQ(read_host_file("PART.PC8"), data.substr(10, 100));
  // A name with a path names the track after the file alone.
  std::filesystem::create_directories(drive_a() / "SUB");
  write_host_file("SUB/KICK.PC8", data);
  ASSERT_EQ(read_raw_file("A:\\SUB\\KICK.PC8", 8), error_code::kNone);
  EXPECT_EQ(track_name(0), "KICK");
}

TEST_F(RawWaveTest, PhlRoundTripAndOddLengths) {
  std::string data = pattern_bytes(4001, 2);
  write_host_file("VOICE.PHL", data);
  ASSERT_EQ(read_raw_file("VOICE.PHL", 16), error_code::kNone);
  EXPECT_EQ(current_entry().length, 4001u);
  EXPECT_EQ(current_entry().bits, 16);
  EXPECT_EQ(frame_bytes, 2);
  ASSERT_EQ(write_raw_file("COPY.PHL", 16, 0, 4001), error_code::kNone);
  EXPECT_EQ(read_host_file("COPY.PHL"), data.substr(0, 4000)) << "half a sample is left out";
  // The entry keeps the odd 4001 bytes after the load and after the save; storing the track is
  // what trims it to 4000.
  ASSERT_EQ(store_track(0), error_code::kNone);
  EXPECT_EQ(current_entry().length, 4000u);
  ASSERT_EQ(write_raw_file("PART.PHL", 16, 96, 196), error_code::kNone);
  EXPECT_EQ(read_host_file("PART.PHL"), data.substr(96, 100));
}

TEST_F(RawWaveTest, WidthMismatchCreatesNoFile) {
  make_current(pattern_bytes(100), 1, 16, 3);
  // The width is compared with the track's before the file is created, so a refused save leaves no
  // empty file behind.
  EXPECT_EQ(write_raw_file("X.PC8", 8, 0, 100), error_code::kNot8Bit);
  EXPECT_FALSE(read_host_file("X.PC8"));
  make_current(pattern_bytes(100), 1, 8, 3);
  EXPECT_EQ(write_raw_file("X.PHL", 16, 0, 100), error_code::kNot16Bit);
  EXPECT_FALSE(read_host_file("X.PHL"));
}

TEST_F(RawWaveTest, TooLargeRawIsRefusedBeforeTheTrackIsTouched) {
  make_current(pattern_bytes(500, 3), 2, 16, 1, "MINE");
  // One byte more than the work area's 16384-byte pages can hold. The size must be checked before
  // any byte is read in, or the current track would already be partly overwritten when the load
  // fails.
  write_host_file("BIG.PC8", std::string(16384u * work_pages + 1, '\x01'));
  EXPECT_EQ(read_raw_file("BIG.PC8", 8), error_code::kReadFailed);
  EXPECT_EQ(track_name(0), "MINE");
  EXPECT_EQ(current_entry().length, 500u);
  EXPECT_EQ(current_entry().channels, 2);
  EXPECT_EQ(work_bytes(0, 500), pattern_bytes(500, 3));
  EXPECT_EQ(read_raw_file("NONE.PC8", 8), error_code::kCannotOpen);
  EXPECT_EQ(track_name(0), "MINE");
  // Exactly full is still accepted, which pins the limit to the byte.
  write_host_file("FITS.PC8", std::string(16384u * work_pages, '\x02'));
  EXPECT_EQ(read_raw_file("FITS.PC8", 8), error_code::kNone);
}

TEST_F(RawWaveTest, SixteenBitStereoWaveLoadsHighByteFirst) {
  // The explicit length keeps the zero byte at the end of the literal. The file stores the low
  // byte first, so 34 12 becomes 12 34 in the work area.
  write_host_file("TAKE1.WAV", wave(2, 16, 22050, std::string("\x34\x12\x78\x56\xCD\xAB\x01\x00", 8)));
  ASSERT_EQ(read_wave_file("TAKE1.WAV"), error_code::kNone);
  const TrackEntry& e = current_entry();
  EXPECT_EQ(e.rate_index, 2);
  EXPECT_EQ(e.channels, 2);
  EXPECT_EQ(e.bits, 16);
  EXPECT_EQ(e.length, 8u);
  EXPECT_EQ(track_name(0), "TAKE1");
  EXPECT_EQ(work_bytes(0, 8), std::string("\x12\x34\x56\x78\xAB\xCD\x00\x01", 8));
  EXPECT_EQ(marks.play_end, 4);
}

TEST_F(RawWaveTest, EightBitSilenceAndNameWithoutExtension) {
  // 8-bit WAVE samples are unsigned around 0x80, while the work area is signed around 0. Flipping
  // the top bit converts either way: 80 becomes 00, 00 becomes 80, FF becomes 7F and 7F becomes
  // FF.
  write_host_file("SONG.WAV", wave(1, 8, 16540, std::string("\x80\x00\xFF\x7F", 4)));
  ASSERT_EQ(read_wave_file("SONG"), error_code::kNone);
  EXPECT_EQ(track_name(0), "SONG");
  EXPECT_EQ(work_bytes(0, 4), std::string("\x00\x80\x7F\xFF", 4));
}

// Eight rates map to the indexes 0 to 7, and 11025 is accepted as a second name for index 4. Near
// misses such as 16000 are refused rather than rounded to 16540.
TEST_F(RawWaveTest, RatesOfTheTableAnd11025) {
  struct Case {
    uint32_t rate;
    ErrorCode code;
    int index;
  } cases[] = {{44100, error_code::kNone, 0},
               {33080, error_code::kNone, 1},
               {22050, error_code::kNone, 2},
               {16540, error_code::kNone, 3},
               {11030, error_code::kNone, 4},
               {11025, error_code::kNone, 4},
               {8270, error_code::kNone, 5},
               {5520, error_code::kNone, 6},
               {4130, error_code::kNone, 7},
               {48000, error_code::kUnsupportedRate, -1},
               {16000, error_code::kUnsupportedRate, -1},
               {0, error_code::kUnsupportedRate, -1}};
  for (const Case& c : cases) {
    write_host_file("R.WAV", wave(1, 8, c.rate, "ab"));
    EXPECT_EQ(read_wave_file("R.WAV"), c.code) << c.rate;
    if (c.index >= 0) {
      EXPECT_EQ(current_entry().rate_index, c.index) << c.rate;
    }
  }
  // Only the index is kept after a load, so a file that came in at 11025 Hz goes out with the
  // table's 11030. The samples themselves are unchanged.
  write_host_file("OLD.WAV", wave(1, 8, 11025, "abcd"));
  ASSERT_EQ(read_wave_file("OLD.WAV"), error_code::kNone);
  ASSERT_EQ(write_wave_file("NEW.WAV", 0, 4), error_code::kNone);
  EXPECT_EQ(read_host_file("NEW.WAV"), wave(1, 8, 11030, "abcd"));
}

TEST_F(RawWaveTest, FormatChunkOf18BytesLoadsAndOtherChunksAreRefused) {
  write_host_file("EXT.WAV", wave(1, 16, 44100, "\x01\x02\x03\x04", 18));
  ASSERT_EQ(read_wave_file("EXT.WAV"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, 4), "\x02\x01\x04\x03");
  // The data chunk has to follow the format chunk directly; a well-formed chunk between them makes
  // the file count as no WAVE at all.
  write_host_file("FACT.WAV", wave(1, 8, 44100, "ab", 16, "fact" + le32(4) + le32(2)));
  EXPECT_EQ(read_wave_file("FACT.WAV"), error_code::kNotWave);
  write_host_file("LIST.WAV", wave(1, 8, 44100, "ab", 16, "LIST" + le32(4) + "INFO"));
  EXPECT_EQ(read_wave_file("LIST.WAV"), error_code::kNotWave);
}

TEST_F(RawWaveTest, ThreeBytesAreWrittenAsA48ByteFile) {
  make_current("\x01\x02\x03\x04\x05", 1, 8, 3);
  // Saves addresses 1 to 3, the bytes 02 03 04, which become 82 83 84 in the file. Header, data
  // and pad byte add up to 44 + 3 + 1 = 48.
  ASSERT_EQ(write_wave_file("THREE.WAV", 1, 4), error_code::kNone);
  auto file = read_host_file("THREE.WAV");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 48u);
  EXPECT_EQ(file->substr(4, 4), le32(40));
  EXPECT_EQ(*file, wave(1, 8, 16540, "\x82\x83\x84"));
  // The work area is as it was.
  EXPECT_EQ(work_bytes(0, 5), "\x01\x02\x03\x04\x05");
}

TEST_F(RawWaveTest, WaveRoundTripOfEveryFormat) {
  struct Case {
    uint16_t channels, bits;
    uint32_t rate;
  } cases[] = {{1, 8, 4130}, {2, 8, 8270}, {1, 16, 33080}, {2, 16, 44100}};
  for (const Case& c : cases) {
    // 40000 bytes reach into a third 16384-byte page, so the conversion has to carry on across
    // page boundaries. The count divides by 4, so it ends on a whole frame in each of the formats.
    std::string data = pattern_bytes(40000, c.rate);
    std::string file = wave(c.channels, c.bits, c.rate, data);
    write_host_file("IN.WAV", file);
    ASSERT_EQ(read_wave_file("IN.WAV"), error_code::kNone);
    ASSERT_EQ(write_wave_file("OUT.WAV", 0, current_entry().length), error_code::kNone);
    EXPECT_EQ(read_host_file("OUT.WAV"), file) << c.channels << "/" << c.bits << "/" << c.rate;
  }
}

TEST_F(RawWaveTest, MissingSamplesReadAsSilence) {
  // Stale bytes are planted first: a reader that merely skipped the missing samples would leave 55
  // where silence is expected.
  set_work_bytes(0, std::string(100, '\x55'));
  // The header declares 10 samples, but the file is cut after 3 of them. The track still gets
  // length 10, and the rest must be 0, which is silence in the signed work encoding.
  write_host_file("CUT.WAV", wave(1, 8, 22050, "\xFF\xFF\xFF", 16, "", 10).substr(0, 44 + 3));
  ASSERT_EQ(read_wave_file("CUT.WAV"), error_code::kNone);
  EXPECT_EQ(current_entry().length, 10u);
  EXPECT_EQ(work_bytes(0, 10), std::string("\x7F\x7F\x7F", 3) + std::string(7, '\0'));
  // Three of 8 declared bytes are one whole sample and half of another. The lone 03 is dropped
  // instead of being paired with a zero, so only 02 01 precedes the silence.
  write_host_file("CUT16.WAV", wave(1, 16, 22050, "\x01\x02\x03", 16, "", 8).substr(0, 44 + 3));
  ASSERT_EQ(read_wave_file("CUT16.WAV"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, 8), std::string("\x02\x01", 2) + std::string(6, '\0'));
}

TEST_F(RawWaveTest, BadWavesGiveTheirCodeAndKeepTheTrackEntry) {
  // In this file the format chunk ends at byte 36 and the data length starts at 40, so the cuts at
  // 30, 36 and 40 each stop the header at a different stage. The last case declares 1048577 bytes,
  // one more than 64 pages hold.
  std::string good = wave(1, 8, 22050, "abcd");
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  } cases[] = {
      {"empty", "", error_code::kNotWave},
      {"cut in the format", good.substr(0, 30), error_code::kNotWave},
      {"format only", good.substr(0, 36), error_code::kNotWave},
      {"cut in data header", good.substr(0, 40), error_code::kNotWave},
      {"not RIFF", "RIFX" + good.substr(4), error_code::kNotWave},
      {"not WAVE", good.substr(0, 8) + "AVI fmt " + good.substr(16), error_code::kNotWave},
      {"garbage", pattern_bytes(2000, 8), error_code::kNotWave},
      {"no data id", good.substr(0, 36) + "dat\x01" + good.substr(40), error_code::kNotWave},
      {"three channels", wave(3, 8, 22050, "abc"), error_code::kUnsupportedFormat},
      {"no channels", wave(0, 8, 22050, "abc"), error_code::kUnsupportedFormat},
      {"24 bits", wave(1, 24, 22050, "abc"), error_code::kUnsupportedFormat},
      {"48000 Hz", wave(1, 8, 48000, "abcd"), error_code::kUnsupportedRate},
      {"huge format chunk", wave(1, 8, 22050, "ab", 16).substr(0, 16) + le32(0xFFFFFFF0) + good.substr(20),
       error_code::kNotWave},
      {"huge data", wave(1, 8, 22050, "ab", 16, "", int32_t(0x7FFFFFFF)), error_code::kNoEmsRoom},
      {"data one page too many", wave(1, 8, 22050, "ab", 16, "", int32_t(16384u * 64 + 1)),
       error_code::kNoEmsRoom},
  };
  make_current(pattern_bytes(700, 9), 2, 16, 1, "MINE");
  for (const Case& c : cases) {
    write_host_file("BAD.WAV", c.bytes);
    EXPECT_EQ(read_wave_file("BAD.WAV"), c.code) << c.what;
    EXPECT_EQ(track_name(0), "MINE") << c.what;
    EXPECT_EQ(current_entry().length, 700u) << c.what;
    EXPECT_EQ(work_bytes(0, 700), pattern_bytes(700, 9)) << c.what;
    // Refusals happen at different depths of the header, and each of these paths has to close the
    // file it opened.
    EXPECT_EQ(m().dos().open_file_count(), 0) << c.what;
  }
  EXPECT_EQ(read_wave_file("NOSUCH.WAV"), error_code::kCannotOpen);
}

TEST_F(RawWaveTest, FailedSavesKeepThePreviousFile) {
  make_current(pattern_bytes(30000, 1), 1, 8, 3);
  ASSERT_EQ(write_wave_file("A.WAV", 0, 30000), error_code::kNone);
  ASSERT_EQ(write_raw_file("A.PC8", 8, 0, 30000), error_code::kNone);
  std::string wav = *read_host_file("A.WAV"), pc8 = *read_host_file("A.PC8");
  // A different pattern from the one in the saved files, so that any new byte reaching them would
  // show.
  make_current(pattern_bytes(30000, 2), 1, 8, 3);
  // The drive now takes 1000 bytes, so both 30000-byte saves fail after they have started. The old
  // files survive only if the new data goes elsewhere until it is complete, and the two temporary
  // names checked below must be gone again.
  m().dos().limit_drive_writes(0, 1000);
  EXPECT_EQ(write_wave_file("A.WAV", 0, 30000), error_code::kWriteFailed);
  EXPECT_EQ(write_raw_file("A.PC8", 8, 0, 30000), error_code::kWriteFailed);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_EQ(read_host_file("A.WAV"), wav);
  EXPECT_EQ(read_host_file("A.PC8"), pc8);
  EXPECT_FALSE(read_host_file("~ZQ~SAVE.TMP"));
  EXPECT_FALSE(read_host_file("~ZQ~PREV.TMP"));
  EXPECT_EQ(work_bytes(0, 30000), pattern_bytes(30000, 2));  // converted back after the failure
  ASSERT_EQ(write_wave_file("A.WAV", 0, 30000), error_code::kNone);
  EXPECT_NE(read_host_file("A.WAV"), wav);
}

}  // namespace

namespace {

// A 10-page work area with a 70000-byte cut-buffer block at its top (address 81920).
class SmallWorkAreaWaveTest : public RawWaveTest {
 protected:
  // Ten pages make 163840 bytes. The block from 81920 to 151920 fits inside and starts exactly at
  // page 5.
  void configure(pc98::Settings& s) override { s.ems_pages = 10; }
};

// A short file still makes a track of its declared size, with its missing samples silent:
// a cut-buffer block under that size is gone, one above it is untouched.
TEST_F(SmallWorkAreaWaveTest, ShortDataOverTheCutBufferEmptiesIt) {
  ASSERT_EQ(work_pages, 10);
  struct Case {
    int32_t declared;
    // A track of 81920 bytes ends at address 81919, just below the block, which stays. One byte
    // more touches the block's first byte, and its length drops to 0 although the file holds only
    // 100 samples.
    int32_t length_after;
  } cases[] = {{81920, 70000}, {81921, 0}, {100000, 0}};
  for (const Case& c : cases) {
    // Set up again for each case, because a case that reaches the block leaves it empty.
    cut_buffer.length = 70000;
    cut_buffer.ems_address = 81920;
    set_work_bytes(81920, pattern_bytes(70000, 5));
    write_host_file("CUT.WAV",
                    wave(1, 8, 22050, std::string(100, '\x90'), 16, "", c.declared).substr(0, 144));
    ASSERT_EQ(read_wave_file("CUT.WAV"), error_code::kNone) << c.declared;
    EXPECT_EQ(current_entry().length, uint32_t(c.declared));
    EXPECT_EQ(work_bytes(0, 100), std::string(100, '\x10'));
    EXPECT_EQ(cut_buffer.length, c.length_after) << c.declared;
    if (cut_buffer.length != 0) {
      EXPECT_EQ(work_bytes(81920, 70000), pattern_bytes(70000, 5)) << c.declared;
    }
  }
}

}  // namespace

namespace {

using quivar_test::StoreTest;
namespace fs = std::filesystem;

class OddByteTest : public RawWaveTest {};

// No writer takes a byte from outside the track: the odd last byte of a 16-bit track is
// half a sample and every writer leaves it out (VX tracks are even already).
TEST_F(OddByteTest, TheOddByteOfASixteenBitTrackIsLeftOutByEveryWriter) {
  // Recognisable filler: an EE in a saved file or inside the loaded track would mean that a byte
  // from beyond the data had been used.
  set_work_bytes(0, "\xEE\xEE\xEE\xEE");  // what the work area held beyond the track
  write_host_file("ODD.WAV", wave(1, 16, 16540, "\x01\x02\x03"));
  ASSERT_EQ(read_wave_file("ODD.WAV"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, 3), std::string("\x02\x01\x00", 3)) << "no byte of the work area enters the track";
  ASSERT_EQ(write_raw_file("ODD.PHL", 16, 0, 3), error_code::kNone);
  EXPECT_EQ(read_host_file("ODD.PHL"), "\x02\x01");
  ASSERT_EQ(write_wave_file("BACK.WAV", 0, 3), error_code::kNone);
  EXPECT_EQ(read_host_file("BACK.WAV"), wave(1, 16, 16540, "\x01\x02"));

  set_work_bytes(0, "\xEE\xEE\xEE\xEE");
  write_host_file("ODD2.PHL", "\xAA\xBB\xCC");
  // A raw load does not exchange bytes, so AA BB is already one sample with its high byte first.
  // The WAVE writer turns it into BB AA, and the raw writer gives AA BB back.
  ASSERT_EQ(read_raw_file("ODD2.PHL", 16), error_code::kNone);
  ASSERT_EQ(write_wave_file("ODD2.WAV", 0, 3), error_code::kNone);
  EXPECT_EQ(read_host_file("ODD2.WAV"), wave(1, 16, 16540, "\xBB\xAA"));
  ASSERT_EQ(write_raw_file("ODD3.PHL", 16, 0, 3), error_code::kNone);
  EXPECT_EQ(read_host_file("ODD3.PHL"), "\xAA\xBB");
  // CC is the half sample, still in the track though no writer saved it. EE lies past the track's
  // 3 bytes, and neither the load nor the saves may touch it.
  EXPECT_EQ(work_bytes(0, 4), std::string("\xAA\xBB\xCC\xEE", 4)) << "the save converts the samples back";

  // An 8-bit track keeps its odd byte.
  make_current("\x01\x02\x03", 1, 8, 3);
  ASSERT_EQ(write_raw_file("ODD.PC8", 8, 0, 3), error_code::kNone);
  EXPECT_EQ(read_host_file("ODD.PC8"), "\x01\x02\x03");
}

// DOS positions are 32 bits: a file of 4 GiB or more is refused as unreadable, not read with
// its size cut to 32 bits.
TEST_F(RawWaveTest, FilesOfFourGibOrMoreAreRefused) {
  make_current(pattern_bytes(500, 3), 1, 8, 3, "MINE");
  struct Case {
    const char* name;
    std::string head;
    // One signature for all readers; the two lambdas bind the sample width that read_raw_file also
    // needs.
    ErrorCode (*read)(const char*);
  } cases[] = {
      {"HUGE.PC8", "", [](const char* n) { return read_raw_file(n, 8); }},
      {"HUGE.PHL", "", [](const char* n) { return read_raw_file(n, 16); }},
      {"HUGE.WAV", wave(1, 8, 16540, "ab"), read_wave_file},
      {"HUGE.VX", "VX", read_vx_file},
      {"HUGE.PVI", "PVI2", read_pvi_file},
  };
  for (const Case& c : cases) {
    write_host_file(c.name, c.head);
    // Cut to 32 bits this size would be 100, a small file that would pass a size check. The file
    // is sparse, so it takes up hardly any disk space.
    fs::resize_file(drive_a() / c.name, (uint64_t(1) << 32) + 100);  // sparse
    EXPECT_EQ(c.read(c.name), error_code::kReadFailed) << c.name;
    EXPECT_EQ(current_entry().length, 500u) << c.name;
    EXPECT_EQ(track_name(0), "MINE") << c.name;
    EXPECT_EQ(m().dos().open_file_count(), 0) << c.name;
    fs::remove(drive_a() / c.name);
  }
}

// A save through a DOS name rewrites exactly the host file that name designates and keeps
// its host name, even beside files whose names differ in case only or shorten alike.
class SafeSaveNamesTest : public RawWaveTest {
 protected:
  // A set makes the comparison independent of the order in which the directory is listed.
  std::set<std::string> host_files() const {
    std::vector<std::string> names = drive_a_files();
    return std::set<std::string>(names.begin(), names.end());
  }
};

// The second column is the DOS name each host file gets. IMPORT~1.WAV is taken by a real file, so
// the long name becomes IMPORT~2.WAV, and song.vx, differing from SONG.VX in case only, becomes
// SONG~1.VX. This needs a host file system that tells case apart.
TEST_F(SafeSaveNamesTest, ASaveThroughEachDosNameRewritesItsOwnFile) {
  const std::pair<const char*, const char*> files[] = {
      {"IMPORT~1.WAV", "IMPORT~1.WAV"},
      {"Important Take.wav", "IMPORT~2.WAV"},
      {"SONG.VX", "SONG.VX"},
      {"song.vx", "SONG~1.VX"},
  };
  // The four files must be there together before the first save, since the short names arise from
  // their collisions.
  for (const auto& [host, dos] : files) write_host_file(host, std::string("old ") + host);
  const std::set<std::string> hosts = host_files();
  int seed = 10;
  for (const auto& [host, dos] : files) {
    std::string data = pattern_bytes(3000, seed++);
    make_current(data, 1, 8, 3);
    // The raw writer accepts .WAV and .VX names here: an extension that is given is kept, and the
    // width comes from the argument alone.
    ASSERT_EQ(write_raw_file(dos, 8, 0, 3000), error_code::kNone) << dos;
    EXPECT_EQ(host_files(), hosts) << "saving " << dos;
    EXPECT_EQ(read_host_file(host), data) << dos;
  }
  // Restarting the seed rebuilds the same patterns. Reading back only after the last save also
  // shows whether a later save overwrote an earlier file.
  seed = 10;
  for (const auto& [host, dos] : files) {
    EXPECT_EQ(read_raw_file(dos, 8), error_code::kNone) << dos;
    EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, seed++)) << dos;
  }
}

// What a save cut short left aside is the user's last copy: the next save keeps it.
TEST_F(SafeSaveNamesTest, ASaveNeverDeletesAFileUnderItsTemporaryNames) {
  write_host_file("~ZQ~PREV.TMP", "left by a save that was cut short");
  write_host_file("~ZQ~SAVE.TMP", "also left");
  make_current(pattern_bytes(100, 1), 1, 8, 3);
  ASSERT_EQ(write_raw_file("A.PC8", 8, 0, 100), error_code::kNone);
  // The first save creates A.PC8 and the second has to replace it, so both ways of saving meet the
  // occupied temporary names.
  ASSERT_EQ(write_raw_file("A.PC8", 8, 0, 100), error_code::kNone);
  EXPECT_EQ(read_host_file("A.PC8"), pattern_bytes(100, 1));
  EXPECT_EQ(read_host_file("~ZQ~PREV.TMP"), "left by a save that was cut short");
  EXPECT_EQ(read_host_file("~ZQ~SAVE.TMP"), "also left");
  EXPECT_EQ(host_files(), (std::set<std::string>{"A.PC8", "~ZQ~PREV.TMP", "~ZQ~SAVE.TMP"}));
}

}  // namespace

namespace {

// The header as the reader decodes it: the writer's own header reads back, and every
// field that decides a code is taken from its place.
TEST(WaveHeaderTest, DecodesWhatTheWriterWritesAndNamesEachRefusal) {
  uint8_t bytes[WaveHeader::kBytes];
  // An odd data length makes the pad byte matter: the RIFF size must be 36 + 1001 + 1 = 1038,
  // which the comparison of all 44 bytes below covers.
  encode_wave_header(2, 16, 22050, 1001, bytes);
  WaveHeader h = decode_wave_header(bytes);
  EXPECT_TRUE(h.tagged);
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.bits, 16);
  EXPECT_EQ(h.rate_hz, 22050u);
  EXPECT_EQ(h.data_chunk_at(), 36u);
  EXPECT_EQ(check_wave_header(h), error_code::kNone);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 44),
            wave(2, 16, 22050, std::string(1001, 'x')).substr(0, 44));

  struct Case {
    size_t at;
    std::string bytes;
    ErrorCode code;
  };
  // Each case overwrites one field of a good header at its byte offset. The last two show that the
  // format tag at 20 and the byte rate at 28 do not decide the result.
  const Case cases[] = {
      {0, "RIFX", error_code::kNotWave},
      {8, "WAVEfmt_", error_code::kNotWave},
      {22, le16(3), error_code::kUnsupportedFormat},
      {34, le16(24), error_code::kUnsupportedFormat},
      {24, le32(48000), error_code::kUnsupportedRate},
      {24, le32(11025), error_code::kNone},
      {20, le16(0xFFFE), error_code::kNone},
      {28, le32(7), error_code::kNone},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one change cannot cause the next refusal.
    uint8_t changed[WaveHeader::kBytes];
    std::memcpy(changed, bytes, sizeof changed);
    std::copy(c.bytes.begin(), c.bytes.end(), changed + c.at);
    EXPECT_EQ(check_wave_header(decode_wave_header(changed)), c.code) << "at " << c.at;
  }
  // The data chunk begins after the 20 bytes before the format fields plus the declared chunk
  // size: 20 + 18 = 38.
  std::memcpy(bytes + 16, le32(18).data(), 4);
  EXPECT_EQ(decode_wave_header(bytes).data_chunk_at(), 38u);
}

}  // namespace

namespace {

// The samples of a range saved from anywhere in a track, across pages and from an odd
// address: each 16-bit sample's bytes are exchanged as the sample's, the 8-bit ones flip
// their sign; the work area keeps its own encoding, and an 8-bit file loaded back is the same.
TEST_F(RawWaveTest, RangesFromAnyAddressAreConvertedSampleBySample) {
  // 49162 bytes, so the track runs ten bytes into a fourth page.
  const std::string track = pattern_bytes(3 * 16384 + 10, 9);
  struct Range {
    uint32_t start, end;
  };
  const Range ranges[] = {{0, uint32_t(track.size())}, {1, 9}, {16383, 16391}, {16384, 32769}, {5, 49157}};
  for (uint8_t bits : {uint8_t(8), uint8_t(16)}) {
    make_current(track, 1, bits, 2);
    for (const Range& r : ranges) {
      // A 16-bit save drops an odd last byte counted from the start of the range: 16384 to 32769
      // is 16385 bytes, of which 16384 are written.
      uint32_t end = bits == 16 ? r.start + ((r.end - r.start) & ~1u) : r.end;
      // The whole track is converted first and the range cut out afterwards, so samples pair up by
      // their address in the track, not by the range's start. With 16 bits, the range 1 to 9
      // therefore expects the track bytes 0, 3, 2, 5, 4, 7, 6, 9.
      std::string wave_encoded = track;
      for (size_t i = 0; i < track.size(); ++i) {
        if (bits == 8)
          wave_encoded[i] = char(uint8_t(track[i]) + 0x80);
        else if (i + 1 < track.size() && i % 2 == 0)
          std::swap(wave_encoded[i], wave_encoded[i + 1]);
      }
      ASSERT_EQ(write_wave_file("PART.WAV", r.start, r.end), error_code::kNone);
      EXPECT_EQ(read_host_file("PART.WAV"), wave(1, bits, 22050, wave_encoded.substr(r.start, end - r.start)))
          << int(bits) << " bits from " << r.start;
      EXPECT_EQ(work_bytes(0, uint32_t(track.size())), track);
    }
    // The last range starts at an odd address: only 8-bit samples read back as they were.
    ASSERT_EQ(read_wave_file("PART.WAV"), error_code::kNone);
    // With 16 bits the file starts with track bytes 4, 7, 6, 9; loading pairs them from the file's
    // start and gives 7, 4, 9, 6, which is not the original order.
    if (bits == 8) {
      EXPECT_EQ(work_bytes(0, current_entry().length), track.substr(5, current_entry().length));
    }
  }
}

}  // namespace

namespace {

// The host refuses bytes only when DOS writes what it gathered (here at the file-size
// limit, which the kernel reports as a full disk): the saves and the track store still fail
// with their codes and keep what they keep.
TEST_F(RawWaveTest, BytesTheHostRefusesLateStillFailTheSaveAndTheStore) {
  make_current(pattern_bytes(30000, 1), 1, 8, 3);
  ASSERT_EQ(write_wave_file("A.WAV", 0, 30000), error_code::kNone);
  const std::string wav = *read_host_file("A.WAV");
  make_current(pattern_bytes(90000, 2), 1, 8, 3);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Passing the file-size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error that the save can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  struct rlimit limit = before;
  // Larger than the existing 30044-byte file but smaller than the new 90044-byte one, so the save
  // breaks off partway.
  limit.rlim_cur = 40000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Both results are held until the limit and the handler are restored; a failing assertion here
  // would otherwise act while the process is still restricted.
  ErrorCode saved = write_wave_file("A.WAV", 0, 90000);
  ErrorCode stored = store_track(current_track);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved, error_code::kWriteFailed);
  EXPECT_EQ(stored, error_code::kNoTemporary);
  EXPECT_EQ(read_host_file("A.WAV"), wav);
  EXPECT_FALSE(read_host_file("~ZQ~SAVE.TMP"));
  // The whole track must be back in its own encoding, including what lies beyond the point where
  // the writing failed.
  EXPECT_EQ(work_bytes(0, 90000), pattern_bytes(90000, 2));
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

}  // namespace
