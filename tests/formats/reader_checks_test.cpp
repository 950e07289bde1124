// What a reader makes of a file before it touches the document: the code it refuses the file
// with, or where the samples lie, how many the file holds and the track it makes. The
// readers themselves must answer alike, file by file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::le16;
using quivar_test::le32;
using quivar_test::StoreTest;
using quivar_test::vx_bytes;
using quivar_test::wave_bytes;

// The bytes with `with` written over them from `at`.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  // The same number of bytes goes out as comes in, so a patch inside the file leaves its size and
  // later offsets alone. An `at` beyond the end would throw.
  bytes.replace(at, with.size(), with);
  return bytes;
}

class ReaderChecksTest : public StoreTest {
 protected:
  // The check functions take an open handle while the readers take a name, so a test opens the
  // file here and closes it before the reader runs. An ASSERT cannot stand in a function that
  // returns a value, so a failed open is recorded and the test goes on.
  uint16_t open(const char* name) {
    uint16_t file = 0;
    EXPECT_EQ(dos_open(name, 0, &file), 0);
    return file;
  }
};

TEST_F(ReaderChecksTest, WaveFilesAreJudgedAsTheReaderLoadsThem) {
  const std::string data = pattern_bytes(1000, 1);
  // 44 header bytes and 1000 of data. The patches below count on its layout: format chunk length
  // at 16, channels at 22, rate at 24, bits at 34, data tag at 36, data length at 40.
  const std::string good = wave_bytes(2, 16, 44100, data);
  // The format chunk 18 bytes long: the data chunk comes 2 bytes later.
  const std::string longer = patched(good.substr(0, 36) + "xx" + good.substr(36), 16, le32(18));
  const uint32_t room = work_area_bytes();
  // The format length of 16 + 1001 puts the data chunk's 8-byte head at 20 + 1017 = 1037, so it
  // would end at 1045, one byte past the 1044-byte file.
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
    // `length` is what the header claims and `present` what the file holds, both in bytes: cut to
    // 344 bytes, the file still makes a track of 1000 with 300 present. Refused cases leave these
    // at zero, as they are not compared.
    uint32_t samples_at = 0, length = 0, present = 0;
    uint16_t channels = 0, bits = 0;
    RateIndex rate = 0;
  } cases[] = {
      {"a good file", good, error_code::kNone, 44, 1000, 1000, 2, 16, 0},
      {"a longer format chunk", longer, error_code::kNone, 46, 1000, 1000, 2, 16, 0},
      {"8-bit mono at 11025 Hz", wave_bytes(1, 8, 11025, data), error_code::kNone, 44, 1000, 1000, 1, 8, 4},
      {"no samples", wave_bytes(1, 16, 16540, ""), error_code::kNone, 44, 0, 0, 1, 16, 3},
      {"a short data part", good.substr(0, 44 + 300), error_code::kNone, 44, 1000, 300, 2, 16, 0},
      {"as many as the work area holds", patched(good, 40, le32(room)), error_code::kNone, 44, room, 1000, 2,
       16, 0},
      {"a header cut short", good.substr(0, 35), error_code::kNotWave},
      {"a bad RIFF tag", patched(good, 0, "RIFX"), error_code::kNotWave},
      {"a bad WAVE tag", patched(good, 8, "WAVEfmx "), error_code::kNotWave},
      {"three channels", patched(good, 22, le16(3)), error_code::kUnsupportedFormat},
      {"24 bits", patched(good, 34, le16(24)), error_code::kUnsupportedFormat},
      {"a rate of no table entry", patched(good, 24, le32(12000)), error_code::kUnsupportedRate},
      {"no data chunk", good.substr(0, 36), error_code::kNotWave},
      {"a data chunk past the end", patched(good, 16, le32(16 + 1001)), error_code::kNotWave},
      {"another chunk first", patched(good, 36, "LIST"), error_code::kNotWave},
      {"more than the work area holds", patched(good, 40, le32(room + 1)), error_code::kNoEmsRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_host_file("T.WAV", c.bytes);
    uint16_t file = open("T.WAV");
    WaveData wave;
    EXPECT_EQ(check_wave_file(file, "T.WAV", &wave), c.code);
    dos_close_quietly(file, "T.WAV");
    // Made anew for each case, since a load that succeeded before has replaced the track with one
    // named T.
    make_current(pattern_bytes(10, 2), 1, 8, 5, "MINE");
    EXPECT_EQ(read_wave_file("T.WAV"), c.code);
    // Checked ahead of the branch below, so a refused file must be closed too.
    EXPECT_EQ(m().dos().open_file_count(), 0);
    if (c.code != error_code::kNone) {
      EXPECT_EQ(track_name(0), "MINE");
      continue;
    }
    // True for the short data part as well: the flag is about the header, and missing samples show
    // only in `present`.
    EXPECT_TRUE(wave.read_whole);
    EXPECT_EQ(wave.samples_at, c.samples_at);
    EXPECT_EQ(wave.present, c.present);
    EXPECT_EQ(wave.track.length, c.length);
    EXPECT_EQ(wave.track.channels, c.channels);
    EXPECT_EQ(wave.track.bits, c.bits);
    EXPECT_EQ(wave.track.rate_index, c.rate);
    // The place in the file is given by `samples_at`; the track's own offset stays 0.
    EXPECT_EQ(wave.track.data_offset, 0u);
    // The reader's track is the one described, named after the file.
    const TrackEntry& e = current_entry();
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.channels, c.channels);
    EXPECT_EQ(e.bits, c.bits);
    EXPECT_EQ(e.rate_index, c.rate);
    EXPECT_EQ(track_name(0), "T");
  }
}

// The file ends while its header is read (it shrank after it was measured): the bytes that
// did not come read as zeros, and the result says it was not read whole.
TEST_F(ReaderChecksTest, AWaveHeaderTheFileEndsInIsReportedNotWhole) {
  write_host_file("T.WAV", wave_bytes(1, 8, 22050, pattern_bytes(100, 3)));
  const struct {
    // With 20 bytes the channel count at 22 reads as 0 and is refused. With 40 the data tag at 36
    // has come but the length at 40 reads as 0, which passes as an empty track.
    uint64_t comes;
    ErrorCode code;
  } cases[] = {
      {20, error_code::kUnsupportedFormat},  // no channels
      {40, error_code::kNone},               // "data" of no bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comes);
    m().dos().end_drive_reads(0, c.comes);
    uint16_t file = open("T.WAV");
    WaveData wave;
    EXPECT_EQ(check_wave_file(file, "T.WAV", &wave), c.code);
    dos_close_quietly(file, "T.WAV");
    m().dos().end_drive_reads(0, std::nullopt);
    // The second case returns kNone, so the code alone does not tell a caller that the header was
    // cut; this flag has to be looked at too.
    EXPECT_FALSE(wave.read_whole);
  }
}

TEST_F(ReaderChecksTest, RawFilesFitTheWorkAreaOrAreRefused) {
  EXPECT_EQ(check_raw_size(0), error_code::kNone);
  // The limit is inclusive: exactly the work area's size fits and one byte more does not. The two
  // files below take the same two sizes through the reader.
  EXPECT_EQ(check_raw_size(work_area_bytes()), error_code::kNone);
  EXPECT_EQ(check_raw_size(work_area_bytes() + 1), error_code::kReadFailed);
  EXPECT_EQ(check_raw_size(kDosNoSize), error_code::kReadFailed);
  write_host_file("BIG.PHL", pattern_bytes(work_area_bytes() + 1, 4));
  EXPECT_EQ(read_raw_file("BIG.PHL", 16), error_code::kReadFailed);
  write_host_file("FITS.PHL", pattern_bytes(work_area_bytes(), 5));
  EXPECT_EQ(read_raw_file("FITS.PHL", 16), error_code::kNone);
  EXPECT_EQ(current_entry().rate_index, kRawRateIndex);
}

TEST_F(ReaderChecksTest, VxFilesAreJudgedAsTheReaderLoadsThem) {
  const std::string first = pattern_bytes(300, 6), second = pattern_bytes(1000, 7);
  const std::string good = vx_bytes({first, second});
  const size_t data_at = VxHeader::kBytes + 2 * TrackEntry::kBytes;
  // The second track starts 300 bytes into the data area and has 1000 bytes there. A length of
  // 1001 + room therefore lacks room + 1 bytes, one more than the work area holds.
  const size_t second_length_at = VxHeader::kBytes + TrackEntry::kBytes + TrackEntry::kLengthAt;
  const uint32_t room = work_area_bytes();
  struct Case {
    const char* what;
    std::string bytes;
    // The code also shows the order of the checks: 991 tracks give kTooMuchData although so long a
    // directory would run past this file's end, so the count is judged before the directory's fit.
    ErrorCode code;
    // Bytes the directory promises but the file lacks: 300 + 400 of 1300 are there, so 600 are
    // missing, and the file still loads.
    uint64_t missing = 0;
    std::optional<uint64_t> free_bytes = std::nullopt;
  } cases[] = {
      {"a good file", good, error_code::kNone},
      {"a file cut short in its last track", good.substr(0, data_at + 300 + 400), error_code::kNone, 600},
      {"a header cut short", good.substr(0, 10), error_code::kNotVx},
      {"a bad magic", patched(good, 0, "VY"), error_code::kNotVx},
      {"another version", patched(good, 2, "?"), error_code::kUnsupportedFormat},
      {"no tracks", patched(good, 4, le16(0)), error_code::kUnsupportedFormat},
      {"too many tracks", patched(good, 4, le16(991)), error_code::kTooMuchData},
      {"a directory past the end", patched(vx_bytes({"ab"}), 4, le16(2)), error_code::kNotVx},
      {"an entry of three channels", patched(good, VxHeader::kBytes + TrackEntry::kChannelsAt, "\x03"),
       error_code::kUnsupportedFormat},
      {"an entry past the data area", patched(good, second_length_at, le32(1001 + room)), error_code::kNotVx},
      {"a track 0 the work area cannot hold",
       patched(good, VxHeader::kBytes + TrackEntry::kLengthAt, le32(room + 1)), error_code::kReadFailed},
      {"less free space than the tracks (1300 bytes)", good, error_code::kNoTemporary, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_host_file("T.VX", c.bytes);
    // Stays in force until the reader has run, because the check and the reader must both refuse
    // for lack of space.
    m().dos().set_drive_free_bytes(0, c.free_bytes);
    uint16_t file = open("T.VX");
    // Room for the largest directory accepted. The check fills it with encoded entries, which are
    // decoded one at a time below.
    uint8_t directory[kVxMaxDirectoryBytes];
    VxContents vx;
    EXPECT_EQ(check_vx_file(file, "T.VX", directory, &vx), c.code);
    dos_close_quietly(file, "T.VX");
    make_current(pattern_bytes(10, 2), 1, 8, 5, "MINE");
    EXPECT_EQ(read_vx_file("T.VX"), c.code);
    m().dos().set_drive_free_bytes(0, std::nullopt);
    EXPECT_EQ(m().dos().open_file_count(), 0);
    if (c.code != error_code::kNone) {
      EXPECT_EQ(track_name(0), "MINE");
      continue;
    }
    EXPECT_TRUE(vx.read_whole);
    EXPECT_EQ(vx.header.track_count, 2);
    EXPECT_EQ(vx.data_at, data_at);
    // Measured from the file's real size, not from the directory: 1300 for the good file, 700 for
    // the cut one.
    EXPECT_EQ(vx.data_area_bytes, c.bytes.size() - data_at);
    EXPECT_EQ(vx.missing_bytes, c.missing);
    // For the cut file, 700 bytes of data area less the second track's offset of 300 leave 400,
    // which is 1000 - 600.
    EXPECT_EQ(bytes_present(decode_track_entry(directory + TrackEntry::kBytes), vx.data_area_bytes),
              1000 - c.missing);
    EXPECT_EQ(track_count, 2);
    EXPECT_EQ(current_entry().length, 300u);
  }
}

TEST_F(ReaderChecksTest, BytesPresentCountsWhatTheDataAreaHolds) {
  struct Case {
    uint32_t offset, length;
    // An offset at or past the area's end gives 0, not a wrapped difference. In the last case
    // offset + length would wrap in 32 bits to 0xFFFFFFEF, yet the answer is 0xFFFFFFFF -
    // 0xFFFFFFF0 = 15.
    uint64_t area;
    uint32_t present;
  } cases[] = {
      {0, 100, 100, 100},
      {0, 100, 40, 40},
      {60, 100, 100, 40},
      {100, 10, 100, 0},
      {200, 10, 100, 0},
      {0, 0, 0, 0},
      {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 15},
  };
  for (const Case& c : cases) {
    TrackEntry e;
    e.data_offset = c.offset;
    e.length = c.length;
    EXPECT_EQ(bytes_present(e, c.area), c.present) << c.offset << " " << c.length << " " << c.area;
  }
  TrackEntry e;
  EXPECT_TRUE(valid_track_entry(e));
  // The first index past the rate table; valid ones run from 0 to kRateCount - 1. Nothing else in
  // the entry changes, so the rate alone makes it invalid.
  e.rate_index = kRateCount;
  EXPECT_FALSE(valid_track_entry(e));
}

}  // namespace
