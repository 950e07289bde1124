/*
 * Tests the PVI bank reader and writer, with hand-made banks for reading and the codec's own
 * output as the measure for writing. Voices lie in units of 32 ADPCM bytes, and a voice's start
 * and end units both belong to it. Reading turns the voices into 8-bit mono tracks at 16540 Hz,
 * and writing encodes the tracks at 16000 Hz, so lengths change by 16540/16000 on the way. The
 * refused and failed cases also check what is left of the document, the old file and the open
 * handles.
 */
#include "formats/pvi_file.hpp"

#include <gtest/gtest.h>

#include "formats/adpcm.hpp"
#include "support/file_bytes.hpp"
#include "support/pvi_voice.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

using quivar_test::le16;

// A bank header with the voices' {start, end} pairs.
std::string bank_header(uint16_t delta_n, const std::vector<std::pair<uint16_t, uint16_t>>& voices,
                        int count = -1, char version = '2', uint8_t format = 2) {
  // The fields before the table take 16 bytes, with the format at offset 10 and the voice count at
  // 11. A count below zero means the number of voices passed in; giving it separately lets a test
  // claim 129 voices in a table that holds 128.
  std::string h = std::string("PVI") + version + le16(16) + le16(528) + le16(delta_n) + char(format) +
                  char(count < 0 ? voices.size() : count) + std::string(4, '\0');
  // The table has 128 entries of four bytes whatever the count says, so the sample data begins at
  // 16 + 512 = 528.
  for (size_t i = 0; i < 128; ++i) {
    if (i < voices.size()) {
      h += le16(voices[i].first) + le16(voices[i].second);
    } else {
      h += std::string(4, '\0');
    }
  }
  return h;
}

class PviTest : public StoreTest {};

TEST_F(PviTest, OneVoiceAt16000BecomesA661ByteTrack) {
  std::string adpcm = pattern_bytes(320, 3);
  // Units 0 to 9 are ten units, or 320 bytes. Their 640 nibbles at 16000 Hz become 640 * 16540 /
  // 16000 = 661 samples, rounded down.
  write_host_file("ONE.PVI", bank_header(18874, {{0, 9}}) + adpcm);
  EXPECT_EQ(pvi_rate(18874), 16000u);
  ASSERT_EQ(read_pvi_file("ONE"), error_code::kNone);
  ASSERT_EQ(track_count, 1);
  const TrackEntry& e = track_table[0];
  EXPECT_EQ(e.length, 661u);
  EXPECT_EQ(e.channels, 1);
  EXPECT_EQ(e.bits, 8);
  EXPECT_EQ(e.rate_index, 3);
  EXPECT_EQ(e.data_offset, 0u);
  EXPECT_EQ(track_name(0), "PVI_0000");
  EXPECT_STREQ(current_file_name, "UNTITLED.VX");
  // The samples are the codec's, repeats included.
  reset_adpcm_state();
  // The codec keeps state between calls, so it is reset to the bank's rate and the output rate
  // before the expected samples are made.
  adpcm_reset(16000, 16540);
  uint16_t position = 0;
  std::string expected;
  while (position < 320) {
    expected += char(adpcm_decode_resampled(reinterpret_cast<const uint8_t*>(adpcm.data()), &position));
  }
  EXPECT_EQ(expected.size(), 661u);
  EXPECT_EQ(work_bytes(0, 661), expected);
}

TEST_F(PviTest, EqualRateBankDecodesEveryNibbleOnceAndAShortBankEndsEarly) {
  EXPECT_EQ(pvi_rate(19512), 16540u);
  std::string adpcm = pattern_bytes(320 + 100, 4);
  // Voice 1 claims 320 bytes, the file holds 100 of them.
  write_host_file("EQ.PVI", bank_header(19512, {{0, 9}, {10, 19}}) + adpcm);
  ASSERT_EQ(read_pvi_file("EQ.PVI"), error_code::kNone);
  // At equal rates a nibble gives one sample, so 320 bytes become 640 samples, and the 100 bytes
  // left for voice 1 become 200.
  EXPECT_EQ(track_table[0].length, 640u);
  EXPECT_EQ(track_table[1].length, 200u);
  EXPECT_EQ(track_table[1].data_offset, 320u);
  EXPECT_EQ(track_name(1), "PVI_0001");
}

TEST_F(PviTest, EmptyVoicesAndNamesThatRestart) {
  std::string adpcm = pattern_bytes(64, 5);
  // An end of FFFFh and an end before the start both mark an empty voice. The middle voice has two
  // units, 128 nibbles, which resampling stretches to a little more than 128 samples.
  write_host_file("EMPTY.PVI", bank_header(18874, {{0, 0xFFFF}, {0, 1}, {2, 1}}) + adpcm);
  ASSERT_EQ(read_pvi_file("EMPTY.PVI"), error_code::kNone);
  ASSERT_EQ(track_count, 3);
  EXPECT_EQ(track_table[0].length, 0u);
  EXPECT_GT(track_table[1].length, 128u);
  EXPECT_EQ(track_table[2].length, 0u);
  EXPECT_EQ(marks.play_end, 0);
  // A second read must number the voices from 0000 again instead of going on after the first
  // three.
  ASSERT_EQ(read_pvi_file("EMPTY.PVI"), error_code::kNone);
  EXPECT_EQ(track_name(0), "PVI_0000");
  EXPECT_EQ(track_name(2), "PVI_0002");
  // Written back, each empty voice becomes the shortest silent voice: one unit.
  ASSERT_EQ(write_pvi_file("BACK.PVI"), error_code::kNone);
  auto file = read_host_file("BACK.PVI");
  ASSERT_TRUE(file);
  // Table entries start at offset 16, so voice 1 has its start at 20 and its end at 22. The silent
  // voice 2 must take the unit right after that end.
  uint16_t second_end = uint16_t(pc98::get_le16(reinterpret_cast<const uint8_t*>(file->data()) + 16 + 6));
  EXPECT_EQ(file->substr(16, 4), le16(0) + le16(0));
  EXPECT_EQ(file->substr(16 + 4, 2), le16(1));
  EXPECT_EQ(file->substr(16 + 8, 4), le16(uint16_t(second_end + 1)) + le16(uint16_t(second_end + 1)));
}

// What the encoder makes of 64 silent samples: the shortest silent voice.
std::string silent_unit() {
  // The encoder works from the samples before, so it has to start afresh or the result would
  // depend on what ran earlier. At equal rates, 64 samples of four bits each fill exactly one unit
  // of 32 bytes.
  reset_adpcm_state();
  adpcm_reset(16540, 16540);
  uint8_t silence[64] = {}, unit[32] = {};
  adpcm_encode_block(silence, sizeof silence, unit);
  return std::string(reinterpret_cast<const char*>(unit), sizeof unit);
}

// Both values are unit numbers and both belong to the voice, so equal values mean one unit.
struct Voice {
  uint16_t start, end;
};
std::vector<Voice> voice_table(const std::string& bank) {
  // Byte 11 holds the number of voices, and their entries of four bytes follow from offset 16. The
  // bank must hold its full header, as the length is not checked here.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bank.data());
  std::vector<Voice> v;
  v.reserve(b[11]);
  for (int i = 0; i < b[11]; ++i)
    v.push_back({pc98::get_le16(b + 16 + 4 * i), pc98::get_le16(b + 18 + 4 * i)});
  return v;
}

// Players and the chip read an end before the start as a voice of 4 M nibbles: every voice
// the writer makes ends after it starts, one after another, and an empty track (or one too
// short to give an ADPCM byte) is one unit of encoded silence.
TEST_F(PviTest, EveryWrittenVoiceEndsAfterItStartsAndEmptyTracksAreOneSilentUnit) {
  add_track("", 1, 8, 3, "EMPTY0");
  add_track(pattern_bytes(1, 2), 1, 8, 3, "ONE");
  add_track(pattern_bytes(100, 3), 1, 8, 3, "HUNDRED");
  add_track("", 1, 8, 3, "EMPTY3");
  add_track("", 1, 8, 3, "EMPTY4");
  ASSERT_EQ(write_pvi_file("ALL.PVI"), error_code::kNone);
  auto file = read_host_file("ALL.PVI");
  ASSERT_TRUE(file);
  std::vector<Voice> voices = voice_table(*file);
  ASSERT_EQ(voices.size(), 5u);
  // The voices must follow one another without gaps or overlaps. After the loop, next is the
  // number of units used, which also fixes the file size.
  uint32_t next = 0;
  for (size_t i = 0; i < voices.size(); ++i) {
    EXPECT_EQ(voices[i].start, next) << i;
    EXPECT_GE(voices[i].end, voices[i].start) << i;
    next = uint32_t(voices[i].end) + 1;
  }
  EXPECT_EQ(file->size(), 528 + 32 * next);
  const std::string silence = silent_unit();
  for (size_t i : {0, 1, 3, 4}) {
    EXPECT_EQ(voices[i].end, voices[i].start) << i;
    EXPECT_EQ(file->substr(528 + 32 * voices[i].start, 32), silence) << i;
  }
  // 100 samples at 16540 Hz are about 96 at 16000 Hz, or 48 bytes, rounded up to two units. The
  // end is therefore one above the start.
  EXPECT_EQ(voices[2].end - voices[2].start, 1) << "100 bytes: 64 ADPCM bytes";

  // Read back, the silent voices are short tracks of silence.
  ASSERT_EQ(read_pvi_file("ALL.PVI"), error_code::kNone);
  ASSERT_EQ(track_count, 5);
  for (uint16_t i : std::initializer_list<uint16_t>{0, 1, 3, 4}) {
    // One unit holds 64 nibbles, which become about 66 samples at 16540 Hz.
    EXPECT_GT(track_table[i].length, 60u) << i;
    EXPECT_LT(track_table[i].length, 70u) << i;
    ASSERT_EQ(select_track(i), error_code::kNone);
    EXPECT_EQ(work_bytes(0, track_table[i].length), std::string(track_table[i].length, '\0')) << i;
  }
}

// A work area of 8 MB: room for a track of 2 MB of ADPCM data.
class LargeWorkAreaPviTest : public PviTest {
 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 512; }
};

// Voice addresses are 16 bits: 65536 units from 0 would end at FFFFh, the form of an empty
// voice, so such a voice is refused like a larger one; a bank may still fill all 65536.
TEST_F(LargeWorkAreaPviTest, AVoiceOf65536UnitsIsRefusedAndABankMayFillEveryUnit) {
  // In both lengths, 524 blocks of 8270 samples give 65500 units. The 2316 samples left in the
  // smaller length give 1120 bytes, exactly 35 units. The 2350 left in the larger one give a
  // little more, which rounds up to 36.
  constexpr uint32_t k65536Units = 4335830, k65535Units = 4335796;  // 8-bit mono 16540 Hz bytes
  struct Case {
    const char* what;
    std::vector<uint32_t> lengths;
    ErrorCode code;
    std::vector<Voice> voices;
  } cases[] = {
      {"one voice of 65536 units", {k65536Units}, error_code::kWriteFailed, {}},
      {"one voice of 65535 units", {k65535Units}, error_code::kNone, {{0, 0xFFFE}}},
      {"and an empty one in the last unit",
       {k65535Units, 0},
       error_code::kNone,
       {{0, 0xFFFE}, {0xFFFF, 0xFFFF}}},
      {"and two empty ones: no room", {k65535Units, 0, 0}, error_code::kWriteFailed, {}},
      {"an empty one and 65536 units", {0, k65536Units}, error_code::kWriteFailed, {}},
  };
  const std::string big = pattern_bytes(k65536Units, 4);
  for (const Case& c : cases) {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      if (i > 0) {
        // The finished track is stored before the next one takes over the work area, and the new
        // entry is counted before it is prepared.
        ASSERT_EQ(store_track(current_track), error_code::kNone);
        current_track = track_count++;
        prepare_track(PT_INIT_ENTRY);
      }
      make_current(big.substr(0, c.lengths[i]), 1, 8, 3);
      ASSERT_EQ(store_track(current_track), error_code::kNone);
    }
    // Known old contents tell a refused write, which must leave them, from one that replaced the
    // file.
    write_host_file("BIG.PVI", "before");
    EXPECT_EQ(write_pvi_file("BIG.PVI"), c.code) << c.what;
    auto file = read_host_file("BIG.PVI");
    ASSERT_TRUE(file) << c.what;
    EXPECT_EQ(m().dos().open_file_count(), 0) << c.what;
    if (c.code != error_code::kNone) {
      EXPECT_TRUE(*file == "before") << c.what << ": the old file stays";
      continue;
    }
    std::vector<Voice> voices = voice_table(*file);
    ASSERT_EQ(voices.size(), c.voices.size()) << c.what;
    for (size_t i = 0; i < voices.size(); ++i) {
      EXPECT_EQ(voices[i].start, c.voices[i].start) << c.what << " voice " << i;
      EXPECT_EQ(voices[i].end, c.voices[i].end) << c.what << " voice " << i;
    }
    // The last voice's end decides the size: when it is FFFFh, the file holds all 65536 units
    // after the header.
    EXPECT_EQ(file->size(), 528 + 32 * (uint32_t(voices.back().end) + 1)) << c.what;
  }
}

TEST_F(PviTest, WrittenSizesFollowThe8270ByteBlocks) {
  struct Case {
    uint32_t length;
    uint32_t adpcm_bytes;
  } cases[] = {{8270, 4000}, {8271, 4000},  {100, 64},
               {2, 32},      {16540, 8000}, {3 * 8270 + 300, 3 * 4000 + 160}};
  for (const Case& c : cases) {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
    make_current(pattern_bytes(c.length, 6), 1, 8, 3);
    ASSERT_EQ(write_pvi_file("SIZE.PVI"), error_code::kNone) << c.length;
    auto file = read_host_file("SIZE.PVI");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 528 + c.adpcm_bytes) << c.length;
    // The end is the last unit used, one less than their number: 4000 bytes are 125 units, so the
    // end is 124.
    EXPECT_EQ(file->substr(16, 4), le16(0) + le16(uint16_t(c.adpcm_bytes / 32 - 1))) << c.length;
  }
}

TEST_F(PviTest, WrittenBankIsTheCodecsOutputWithTheDocumentedHeader) {
  std::string one = pattern_bytes(100, 7), two = pattern_bytes(8300, 8);
  add_track(one, 1, 8, 3, "A");
  add_track("", 1, 8, 3, "B");
  add_track(two, 1, 8, 3, "C");
  ASSERT_EQ(write_pvi_file("OUT.PVI"), error_code::kNone);
  auto file = read_host_file("OUT.PVI");
  ASSERT_TRUE(file);

  std::string a = quivar_test::pvi_voice_of(one), b = silent_unit(), c = quivar_test::pvi_voice_of(two);
  // Voice A takes two units, 0 and 1, so the silent voice B is unit 2 alone and C begins at unit
  // 3.
  const uint16_t after_a = uint16_t(a.size() / 32), after_b = uint16_t(after_a + 1);
  std::string expected = bank_header(18874, {{0, uint16_t(after_a - 1)},
                                             {after_a, after_a},
                                             {after_b, uint16_t(after_b + c.size() / 32 - 1)}}) +
                         a + b + c;
  EXPECT_EQ(*file, expected);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(work_bytes(0, 8300), two);  // the work area, used as a buffer, is reloaded

  ASSERT_EQ(read_pvi_file("OUT.PVI"), error_code::kNone);
  ASSERT_EQ(track_count, 3);
  EXPECT_GT(track_table[1].length, 0u) << "the empty track came back as a short silence";
  // The length does not come back exactly, because the data was rounded up to a unit. 8300 samples
  // are stored as 4032 bytes, whose 8064 nibbles decode to about 8336 samples, 36 too many.
  EXPECT_NEAR(double(track_table[2].length), 8300.0, 40.0);
}

TEST_F(PviTest, HundredTwentyEightVoicesLoadAndMoreTracksAreNotWritten) {
  std::vector<std::pair<uint16_t, uint16_t>> voices;
  for (uint16_t i = 0; i < 128; ++i) voices.push_back({i, i});
  write_host_file("FULL.PVI", bank_header(18874, voices) + pattern_bytes(128 * 32, 9));
  ASSERT_EQ(read_pvi_file("FULL.PVI"), error_code::kNone);
  EXPECT_EQ(track_count, 128);
  EXPECT_EQ(track_name(127), "PVI_0127");
  // The 129th track is added by hand, as a bank cannot bring in more than 128. The writer must
  // refuse it without making a file.
  current_track = track_count++;
  prepare_track(PT_INIT_ENTRY);
  ASSERT_EQ(track_count, 129);
  EXPECT_EQ(write_pvi_file("NO.PVI"), error_code::kTooManyForPvi);
  EXPECT_FALSE(read_host_file("NO.PVI"));
}

TEST_F(PviTest, BadBanksGiveTheirCodeAndKeepTheDocument) {
  std::string good = bank_header(18874, {{0, 0}}) + pattern_bytes(32, 1);
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  } cases[] = {
      {"empty", "", error_code::kNotPvi},
      {"magic only", "PVI2", error_code::kNotPvi},
      {"header cut", good.substr(0, 527), error_code::kNotPvi},
      {"other magic", "PVX" + good.substr(3), error_code::kNotPvi},
      {"garbage", pattern_bytes(3000, 55), error_code::kNotPvi},
      {"version 1", "PVI1" + good.substr(4), error_code::kUnsupportedFormat},
      {"format 1", good.substr(0, 10) + '\x01' + good.substr(11), error_code::kUnsupportedFormat},
      {"no voices", bank_header(18874, {}, 0), error_code::kUnsupportedFormat},
      {"129 voices", bank_header(18874, {}, 129), error_code::kTooMuchData},
      {"255 voices", bank_header(18874, {}, 255), error_code::kTooMuchData},
      {"rate 1 Hz", bank_header(0, {{0, 0xFFFE}}) + pattern_bytes(64, 1), error_code::kUnsupportedFormat},
  };
  add_track(pattern_bytes(3000, 1), 1, 8, 3, "KEEP1");
  add_track(pattern_bytes(2000, 2), 2, 16, 2, "KEEP2");
  // With track 0 current, its samples are in the work area while KEEP2 is in its track file. The
  // loop checks both places after each refused bank.
  ASSERT_EQ(select_track(0), error_code::kNone);
  for (const Case& c : cases) {
    write_host_file("BAD.PVI", c.bytes);
    EXPECT_EQ(read_pvi_file("BAD.PVI"), c.code) << c.what;
    EXPECT_EQ(track_count, 2) << c.what;
    EXPECT_EQ(track_name(1), "KEEP2") << c.what;
    EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, 1)) << c.what;
    EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), pattern_bytes(2000, 2)) << c.what;
    EXPECT_EQ(m().dos().open_file_count(), 0) << c.what;
  }
  // A huge voice table on a small file decodes only what the file holds.
  write_host_file("HUGE.PVI", bank_header(19512, {{0, 0xFFFE}, {0, 0xFFFE}}) + pattern_bytes(1000, 3));
  ASSERT_EQ(read_pvi_file("HUGE.PVI"), error_code::kNone);
  // The data is handed out in table order: the first voice takes all 1000 bytes, which make 2000
  // samples at equal rates, and the second finds nothing left although its start is also 0.
  EXPECT_EQ(track_table[0].length, 2000u);
  EXPECT_EQ(track_table[1].length, 0u);
}

// A four-page work area (64 KB).
class SmallWorkAreaPviTest : public PviTest {
 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 4; }
};

TEST_F(SmallWorkAreaPviTest, AFirstVoiceTooLargeForTheWorkAreaLeavesANewDocument) {
  ASSERT_EQ(work_area_bytes(), 65536u);
  // At 16540 Hz the large voice decodes to 70400 samples, the small one to 64.
  std::string adpcm = pattern_bytes(1101 * 32, 3);
  // The large voice has 1100 units: 35200 bytes, or 70400 samples, more than the 65536 bytes of
  // the work area. As voice 1 it is merely stored on the drive, so the load succeeds.
  write_host_file("LATE.PVI", bank_header(19512, {{0, 0}, {1, 1100}}) + adpcm);
  ASSERT_EQ(read_pvi_file("LATE.PVI"), error_code::kNone);  // only selecting the large voice fails
  EXPECT_EQ(track_count, 2);
  EXPECT_EQ(track_table[1].length, 70400u);

  // Now the large voice comes first and has to go into the work area at the end of the load, which
  // fails. By then the old document is gone, so a new one with a single silent track takes its
  // place.
  write_host_file("BIG.PVI", bank_header(19512, {{0, 1099}, {1100, 1100}}) + adpcm);
  EXPECT_EQ(read_pvi_file("BIG.PVI"), error_code::kReadFailed);
  // Nothing may name a track that the work area does not hold, or the next store would
  // put the decoder's buffers in place of voice 0.
  EXPECT_EQ(track_count, 1);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(current_entry().length, 16384u);
  EXPECT_TRUE(work_bytes(0, 16384) == std::string(16384, '\0'));
  EXPECT_STREQ(current_file_name, "UNTITLED.VX");
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

TEST_F(PviTest, FailedWriteKeepsThePreviousBank) {
  add_track(pattern_bytes(20000, 1));
  ASSERT_EQ(write_pvi_file("KEEP.PVI"), error_code::kNone);
  std::string before = *read_host_file("KEEP.PVI");
  // The samples are changed after the first save, so a bank that was replaced after all would
  // differ from the one kept.
  set_work_bytes(0, pattern_bytes(20000, 2));
  // Storing the current track uses the first 20000 bytes. The 3000 left are too few for the bank,
  // which needs over 9000.
  m().dos().limit_drive_writes(0, 20000 + 3000);
  EXPECT_EQ(write_pvi_file("KEEP.PVI"), error_code::kWriteFailed);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_EQ(read_host_file("KEEP.PVI"), before);
  // The unfinished bank must not stay on the drive under its temporary name.
  EXPECT_FALSE(read_host_file("~ZQ~SAVE.TMP"));
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

}  // namespace
