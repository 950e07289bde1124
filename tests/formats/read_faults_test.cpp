// Reads that fail or find a file cut short, in every reader and in the saves that read track
// files: a failed read is a failure (18 for a load, which keeps the open document; 7 for a
// save, which keeps the old file), and a file that ends early gives silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/dos.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"
#include "tracks/current_track.hpp"

namespace quivar_test {
namespace {

// A bank of voices of `units` 32-byte units of ADPCM each, at 16540 Hz.
std::string pvi_file(const std::vector<std::string>& voices) {
  PviHeader h;
  h.delta_n = 19512;
  h.voice_count = uint8_t(voices.size());
  uint16_t unit = 0;
  std::string data;
  for (size_t i = 0; i < voices.size(); ++i) {
    h.start[i] = unit;
    unit = uint16_t(unit + voices[i].size() / kPviUnitBytes);
    h.end[i] = uint16_t(unit - 1);
    data += voices[i];
  }
  uint8_t header[PviHeader::kBytes];
  encode_pvi_header(h, header);
  return std::string(reinterpret_cast<char*>(header), sizeof header) + data;
}

class ReadFaultTest : public StoreTest {
 protected:
  // Two tracks; the current one (B) edited in the work area since it was stored.
  void make_document() {
    add_track(pattern_bytes(3000, 1), 1, 8, 3, "A");
    add_track(pattern_bytes(5000, 2), 1, 8, 3, "B");
    set_work_bytes(0, pattern_bytes(5000, 3));
  }
  struct Document {
    uint16_t count = 0, current = 0;
    std::vector<std::string> names;
    std::string current_samples;
    std::vector<std::string> files;  // drive A: as the program sees it
  };
  Document document() {
    Document d;
    d.count = track_count;
    d.current = current_track;
    for (uint16_t i = 0; i < track_count; ++i) d.names.push_back(track_name(i));
    d.current_samples = work_bytes(0, current_entry().length);
    d.files = drive_a_files();
    return d;
  }
};

using Reader = ErrorCode (*)(const char*);
ErrorCode read_pc8(const char* name) { return read_raw_file(name, 8); }
ErrorCode read_phl(const char* name) { return read_raw_file(name, 16); }

struct LoadCase {
  const char* name;
  Reader read;
  std::string bytes;
};

std::vector<LoadCase> load_cases() {
  return {
      {"BIG.WAV", read_wave_file, wave_bytes(1, 8, 16540, pattern_bytes_of(40000, 4))},
      {"BIG.PC8", read_pc8, pattern_bytes_of(40000, 5)},
      {"BIG.PHL", read_phl, pattern_bytes_of(40000, 6)},
      {"BIG.VX", read_vx_file, vx_bytes({pattern_bytes_of(30000, 7), pattern_bytes_of(20000, 8)})},
      {"BIG.PVI", read_pvi_file, pvi_file({pattern_bytes_of(32 * 600, 9), pattern_bytes_of(32 * 400, 10)})},
  };
}

class LoadFaultTest : public ReadFaultTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFaultTest, AReadThatFailsMidwayShows18AndKeepsTheOpenDocument) {
  const LoadCase& c = GetParam();
  write_host_file(c.name, c.bytes);
  make_document();
  const Document before = document();
  m().dos().limit_drive_reads(0, 20000, true);  // one bad sector, in the middle of the data
  EXPECT_EQ(c.read(c.name), error_code::kReadFailed);
  m().dos().limit_drive_reads(0, std::nullopt);
  Document after = document();
  EXPECT_EQ(after.count, before.count);
  EXPECT_EQ(after.current, before.current);
  EXPECT_EQ(after.names, before.names);
  EXPECT_EQ(after.files, before.files) << "no staged file left";
  EXPECT_TRUE(same_bytes(after.current_samples, before.current_samples));
}

INSTANTIATE_TEST_SUITE_P(EveryReader, LoadFaultTest, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<LoadCase>& test_info) {
                           std::string name = test_info.param.name;
                           return name.substr(name.find('.') + 1);
                         });

TEST_F(ReadFaultTest, ASaveWhoseTrackFileReadFailsShows7AndKeepsTheOldFile) {
  struct Case {
    const char* name;
    ErrorCode (*write)(const char*);
  };
  const Case cases[] = {{"OLD.VX", write_vx_file}, {"OLD.PVI", write_pvi_file}};
  make_document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(c.name, "the old file");
    const Document before = document();
    // The save stores the current track (writes only), then reads the track files back.
    m().dos().limit_drive_reads(0, 1000, true);
    EXPECT_EQ(c.write(c.name), error_code::kWriteFailed);
    m().dos().limit_drive_reads(0, std::nullopt);
    EXPECT_EQ(read_host_file(c.name), "the old file");
    Document after = document();
    EXPECT_EQ(after.files, before.files) << "no temporary left";
    EXPECT_TRUE(same_bytes(after.current_samples, before.current_samples));
  }
}

TEST_F(ReadFaultTest, AFileCutShortWhileItLoadsGivesSilenceForTheRest) {
  struct Case {
    const char* name;
    Reader read;
    std::string bytes;
    uint32_t length;   // the track as loaded
    uint32_t cut;      // the file's bytes that are read before it ends
    std::string kept;  // the samples read before the cut, as the editor holds them
  };
  std::string wave8 = pattern_bytes(30000, 11), wave16 = pattern_bytes(30000, 12);
  std::string signed8 = wave8, big16 = wave16;
  for (char& b : signed8) b = char(b ^ 0x80);
  for (size_t i = 0; i + 1 < big16.size(); i += 2) std::swap(big16[i], big16[i + 1]);
  std::string raw = pattern_bytes(30000, 13);
  std::vector<std::string> tracks = {pattern_bytes(20000, 14), pattern_bytes(10000, 15)};
  const uint32_t vx_data_at = VxHeader::kBytes + 2 * TrackEntry::kBytes;
  const Case cases[] = {
      {"CUT8.WAV", read_wave_file, wave_bytes(1, 8, 16540, wave8), 30000, 44 + 17000,
       signed8.substr(0, 17000)},
      {"CUT16.WAV", read_wave_file, wave_bytes(1, 16, 16540, wave16), 30000, 44 + 17001,
       big16.substr(0, 17000)},
      {"CUT.PC8", read_pc8, raw, 30000, 17000, raw.substr(0, 17000)},
      {"CUT.VX", read_vx_file, vx_bytes(tracks), 20000, vx_data_at + 12000, tracks[0].substr(0, 12000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(c.name, c.bytes);
    set_work_bytes(0, std::string(40000, '\x55'));  // what a previous track left there
    m().dos().end_drive_reads(0, c.cut);
    ASSERT_EQ(c.read(c.name), error_code::kNone);
    m().dos().end_drive_reads(0, std::nullopt);
    ASSERT_EQ(current_entry().length, c.length);
    EXPECT_TRUE(same_bytes(work_bytes(0, uint32_t(c.kept.size())), c.kept));
    EXPECT_TRUE(same_bytes(work_bytes(uint32_t(c.kept.size()), c.length - uint32_t(c.kept.size())),
                           std::string(c.length - c.kept.size(), '\0')))
        << "silence, not the previous track's samples";
  }
}

// A VX cut short in its directory after it was measured: the entries that did not come are
// not taken from an earlier document's directory; the load fails and the document stays.
TEST_F(ReadFaultTest, AVxCutShortInItsDirectoryIsAReadError) {
  const std::vector<std::string> earlier = {pattern_bytes(3000, 17), pattern_bytes(5000, 18)};
  write_host_file("EARLIER.VX", vx_bytes(earlier));
  ASSERT_EQ(read_vx_file("EARLIER.VX"), error_code::kNone);  // its directory stays in the buffer
  write_host_file("CUT.VX", vx_bytes({pattern_bytes(3000, 19), pattern_bytes(4000, 20)}));
  m().dos().end_drive_reads(0, VxHeader::kBytes + TrackEntry::kBytes + 5);  // in the second entry
  EXPECT_EQ(read_vx_file("CUT.VX"), error_code::kReadFailed);
  m().dos().end_drive_reads(0, std::nullopt);
  EXPECT_EQ(track_count, 2);
  EXPECT_EQ(current_entry().length, 3000u);
  EXPECT_TRUE(same_bytes(work_bytes(0, 3000), earlier[0]));
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

TEST_F(ReadFaultTest, ABankCutShortWhileItLoadsKeepsItsLengthWithSilence) {
  const std::string bank = pvi_file({pattern_bytes(32 * 300, 16)});
  write_host_file("WHOLE.PVI", bank);
  ASSERT_EQ(read_pvi_file("WHOLE.PVI"), error_code::kNone);
  const uint32_t length = current_entry().length;
  const std::string whole = work_bytes(0, length);
  m().dos().end_drive_reads(0, PviHeader::kBytes + 32 * 100);
  ASSERT_EQ(read_pvi_file("WHOLE.PVI"), error_code::kNone);
  m().dos().end_drive_reads(0, std::nullopt);
  ASSERT_EQ(current_entry().length, length) << "as many samples as the whole voice";
  const std::string cut = work_bytes(0, length);
  // 100 of 300 units decode as before (a sample or two at the seam may differ with the
  // rate conversion); the rest is silent.
  const size_t seam = length / 3;
  EXPECT_TRUE(same_bytes(cut.substr(0, seam - 4), whole.substr(0, seam - 4)));
  EXPECT_TRUE(same_bytes(cut.substr(seam + 4), std::string(length - seam - 4, '\0')));
}

}  // namespace
}  // namespace quivar_test
