/*
 * Exercises the track store from the 20-byte table entry up to whole tracks moving between files
 * and the EMS work area. Samples placed in the work area go out through store_track to a track
 * file, and select_track brings them back and resets the marks and the view. The functions share
 * global state such as current_track, track_count, track_table and options, so the tests set it
 * before each call. Files are prepared and compared from the host side, while the calls under test
 * use DOS handles. The fixtures at the end shrink or remove memory before set-up.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

// A failed open is recorded but does not stop the test; the handle is then 0. The caller closes
// the handle.
uint16_t open_file(const char* name) {
  uint16_t h = 0;
  EXPECT_EQ(dos_open(name, 0, &h), 0) << name;
  return h;
}

// Creating a name that exists empties the file, so a loop can use one name for outputs of
// different lengths.
uint16_t create_file(const char* name) {
  uint16_t h = 0;
  EXPECT_EQ(dos_create(name, 0, &h), 0) << name;
  return h;
}

// Every byte of the two 32-bit fields is different, so a swapped byte order or a shifted field
// cannot go unnoticed. The reserved byte has to survive the round trip too.
TEST(TrackEntryLayout, EncodesTheTwentyBytesLittleEndian) {
  TrackEntry e;
  e.data_offset = 0x04030201;
  e.length = 0x08070605;
  e.channels = 2;
  e.bits = 16;
  e.rate_index = 5;
  e.reserved = 0x7E;
  // The name fills its eight bytes completely and carries no terminator, so it is compared by
  // length and not as a C string.
  std::memcpy(e.name, "ABCDEFGH", 8);
  uint8_t b[20];
  encode_track_entry(e, b);
  const uint8_t expected[20] = {1, 2,    3,   4,   5,   6,   7,   8,   2,   16,
                                5, 0x7E, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  EXPECT_EQ(std::memcmp(b, expected, 20), 0);
  TrackEntry back = decode_track_entry(b);
  EXPECT_EQ(back.data_offset, e.data_offset);
  EXPECT_EQ(back.length, e.length);
  EXPECT_EQ(back.reserved, 0x7E);
  EXPECT_EQ(std::memcmp(back.name, "ABCDEFGH", 8), 0);
}

// Four digits are written at the given offset and nothing else: the neighbours "ab" and "z" must
// survive and no terminator is added. Larger values keep their last four digits, 12345 giving
// 2345.
TEST(TrackNames, PutDecimal4AndNamesFromFiles) {
  struct Case {
    uint16_t value;
    const char* digits;
  } cases[] = {{0, "0000"}, {7, "0007"}, {989, "0989"}, {9999, "9999"}, {12345, "2345"}, {65535, "5535"}};
  for (const Case& c : cases) {
    char buffer[8] = "ab....z";
    put_decimal4(buffer, 2, c.value);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(std::string(buffer + 2, 4), c.digits) << c.value;
    EXPECT_EQ(buffer[6], 'z');
  }
  TrackEntry e;
  // The name ends at the dot and the rest of the eight bytes is filled with zeros; the explicit
  // length makes the comparison include them.
  set_track_name(e, "TAKE1.WAV");
  EXPECT_EQ(std::string(e.name, 8), std::string("TAKE1\0\0\0", 8));
  set_track_name(e, "LONGERNAME");
  EXPECT_EQ(std::string(e.name, 8), "LONGERNA");
  // A double-byte character that would not fit whole is left out.
  set_track_name(e, "ABCDEFG\x83\x41");
  EXPECT_EQ(std::string(e.name, 8), std::string("ABCDEFG\0", 8));
}

// The root already ends in a backslash and gets no second one, while A:\WORK needs one added. The
// recorded directory is what counts, so it is recorded again after the change.
TEST_F(StoreTest, TrackFileNamesLiveInTheStartDirectory) {
  EXPECT_STREQ(start_directory, "A:\\");
  EXPECT_STREQ(track_file_name(7), "A:\\~ZQ~0007.TMP");
  EXPECT_STREQ(track_file_name(0), "A:\\~ZQ~0000.TMP");
  std::filesystem::create_directories(drive_a() / "WORK");
  ASSERT_EQ(change_directory("\\WORK"), 0);
  record_start_directory();
  EXPECT_STREQ(track_file_name(3), "A:\\WORK\\~ZQ~0003.TMP");
}

// The work area is filled with 0x55 first, so the zeros must have been written by the call. Index
// 11 gives number 12, and one-byte frames put the end mark at 16384 - 1.
TEST_F(StoreTest, NewTrackIsSixteenKilobytesOfSilenceNamedAfterItsNumber) {
  set_work_bytes(0, std::string(16384, '\x55'));
  current_track = 11;
  track_count = 12;
  prepare_track(PT_INIT_ENTRY);
  EXPECT_EQ(track_name(11), "PCM_0012");
  EXPECT_EQ(current_entry().length, 16384u);
  EXPECT_EQ(current_entry().rate_index, 3);
  EXPECT_EQ(work_bytes(0, 16384), std::string(16384, '\0'));
  EXPECT_EQ(track_list_top, 0);
  EXPECT_EQ(marks.play_end, 16383);
}

// The length in the entry is cut along with the file, so that a later load asks for what is really
// there. The rule holds even for one-byte frames.
TEST_F(StoreTest, StoringAnOddTrackDropsItsLastByte) {
  std::string data = pattern_bytes(1001);
  make_current(data, 1, 8, 3);
  ASSERT_EQ(store_track(0), error_code::kNone);
  EXPECT_EQ(current_entry().length, 1000u);
  EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), data.substr(0, 1000));
  EXPECT_EQ(store_track(1), error_code::kUnknown);
}

// A drive that fills up and one that refuses writes give the same code. The limit of 20000 lies
// past the first 16384-byte page, so the failure comes partway through the data. The final count
// shows that no path leaves a file open.
TEST_F(StoreTest, StoreFailuresGiveSix) {
  make_current(pattern_bytes(40000), 1, 8, 3);
  m().dos().limit_drive_writes(0, 20000);
  EXPECT_EQ(store_track(0), error_code::kNoTemporary);
  m().dos().limit_drive_writes(0, std::nullopt);
  m().dos().set_write_protected(0, true);
  EXPECT_EQ(store_track(0), error_code::kNoTemporary);
  m().dos().set_write_protected(0, false);
  EXPECT_EQ(store_track(0), error_code::kNone);
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

// The counts sit on both sides of a page boundary and of the whole capacity. One byte too many is
// refused before anything is read, so the 0x11 filling is untouched, just as with a count of 0.
TEST_F(StoreTest, ReadIntoWorkAreaPageEdges) {
  const uint32_t capacity = 16384u * work_pages;
  write_host_file("BIG.RAW", pattern_bytes(capacity + 1));
  struct Case {
    uint32_t count;
    int result;
  } cases[] = {{0, 0}, {16384, 0}, {16385, 0}, {capacity, 0}, {capacity + 1, -1}};
  for (const Case& c : cases) {
    set_work_bytes(0, std::string(32768, '\x11'));
    uint16_t h = open_file("BIG.RAW");
    EXPECT_EQ(read_into_work_area(h, c.count), c.result) << c.count;
    EXPECT_EQ(dos_close(h, ""), 0);
    std::string expected = pattern_bytes(capacity + 1);
    if (c.result == -1 || c.count == 0) {
      EXPECT_EQ(work_bytes(0, 32768), std::string(32768, '\x11')) << c.count;
    } else {
      // The comparison covers at most the two pages that were filled beforehand.
      uint32_t n = std::min<uint32_t>(c.count, 32768);
      EXPECT_EQ(work_bytes(0, n), expected.substr(0, n)) << c.count;
      // 16384 bytes are one page: the second page is not read at all.
      if (c.count == 16384) {
        EXPECT_EQ(work_bytes(16384, 16384), std::string(16384, '\x11'));
      }
    }
  }
  // The refused last case changed nothing and the filling touches just the first two pages, so the
  // end of the work area still holds what the full-capacity case read.
  EXPECT_EQ(work_bytes(capacity - 100, 100), pattern_bytes(capacity + 1).substr(capacity - 100, 100));
}

// The three bytes past the end of the file become zeros instead of keeping the old X's, so no
// remains of another track can be heard.
TEST_F(StoreTest, ShortFileReadGivesSilenceForTheRestAndIsNoError) {
  write_host_file("SHORT.RAW", "abc");
  set_work_bytes(0, "XXXXXX");
  uint16_t h = open_file("SHORT.RAW");
  EXPECT_EQ(read_into_work_area(h, 6), 0);
  EXPECT_EQ(dos_close(h, ""), 0);
  EXPECT_EQ(work_bytes(0, 6), std::string("abc\0\0\0", 6)) << "not what the work area held";
}

// The end is exclusive, so equal bounds write an empty file. 16380 to 16390 takes 4 bytes from the
// first page and 6 from the second; 100 to 16384 stops exactly at the boundary.
TEST_F(StoreTest, WriteWorkRangeAcrossAndOnPageBoundaries) {
  std::string data = pattern_bytes(3 * 16384);
  set_work_bytes(0, data);
  struct Case {
    uint32_t start, end;
  } cases[] = {{0, 0}, {5, 5}, {100, 16384}, {16380, 16390}, {1, 2 * 16384}, {0, 3 * 16384}};
  for (const Case& c : cases) {
    uint16_t h = create_file("RANGE.OUT");
    EXPECT_EQ(write_work_range(h, c.start, c.end), 0);
    EXPECT_EQ(dos_close(h, ""), 0);
    EXPECT_EQ(read_host_file("RANGE.OUT"), data.substr(c.start, c.end - c.start)) << c.start << ".." << c.end;
  }
  // Ten bytes of room for a hundred: a short write counts as a failure, and closing the handle is
  // still up to the caller.
  m().dos().limit_drive_writes(0, 10);
  uint16_t h = create_file("FULL.OUT");
  EXPECT_EQ(write_work_range(h, 0, 100), -1);
  EXPECT_EQ(dos_close(h, ""), 0);
}

// The destination handle comes first, then the source. The source is opened anew for each count so
// that reading starts at its first byte. 40000 bytes take two full 16384-byte pieces and a rest.
TEST_F(StoreTest, CopyFileDataMovesExactlyTheCount) {
  std::string data = pattern_bytes(40000, 7);
  write_host_file("SRC.BIN", data);
  for (uint32_t count : {0u, 1u, 16384u, 40000u}) {
    uint16_t s = open_file("SRC.BIN");
    uint16_t d = create_file("DST.BIN");
    EXPECT_EQ(copy_file_data(d, s, count), 0);
    EXPECT_EQ(dos_close(s, ""), 0);
    EXPECT_EQ(dos_close(d, ""), 0);
    EXPECT_EQ(read_host_file("DST.BIN"), data.substr(0, count)) << count;
  }
  m().dos().limit_drive_writes(0, 100);
  uint16_t s = open_file("SRC.BIN");
  uint16_t d = create_file("DST2.BIN");
  EXPECT_EQ(copy_file_data(d, s, 40000), -1);
  EXPECT_EQ(dos_close(s, ""), 0);
  EXPECT_EQ(dos_close(d, ""), 0);
}

TEST_F(StoreTest, SelectTrackLoadsAndResetsItsState) {
  add_track(pattern_bytes(5000, 1), 1, 8, 3, "ONE");
  add_track(pattern_bytes(4000, 2), 2, 16, 0, "TWO");
  add_track("", 1, 8, 3, "EMPTY");
  ASSERT_EQ(track_count, 3);
  // These values are set off their defaults to show which of them a select resets.
  view.view_start = 1234;
  view.horizontal_magnification = 99;
  view.display_channel = 2;
  ASSERT_EQ(select_track(1), error_code::kNone);
  EXPECT_EQ(current_track, 1);
  EXPECT_EQ(work_bytes(0, 4000), pattern_bytes(4000, 2));
  EXPECT_EQ(frame_bytes, 4);
  // The mask clears the bits below one frame: for 4-byte frames 3999 becomes 3996. With one-byte
  // frames it clears nothing.
  EXPECT_EQ(frame_mask, 0xFFFFFFFCu);
  EXPECT_EQ(marks.play_end, 3996);
  EXPECT_EQ(marks.loop_end, 3996);
  EXPECT_EQ(view.view_start, 0);
  EXPECT_EQ(view.horizontal_magnification, 30);
  EXPECT_EQ(view.display_channel, 2);  // never reset
  EXPECT_EQ(recording_channel_mode, RecordChannelMode::stereo);

  // An empty track has no last frame; its end marks are 0 and not one frame below zero.
  ASSERT_EQ(select_track(2), error_code::kNone);
  EXPECT_EQ(marks.play_start, 0);
  EXPECT_EQ(marks.play_end, 0);
  EXPECT_EQ(marks.loop_end, 0);
  ASSERT_EQ(select_track(0), error_code::kNone);
  EXPECT_EQ(frame_bytes, 1);
  EXPECT_EQ(frame_mask, 0xFFFFFFFFu);
  EXPECT_EQ(marks.play_end, 4999);
  // Valid indices end at track_count - 1, so with three tracks index 3 is refused.
  EXPECT_EQ(select_track(3), error_code::kUnknown);
}

// The end marks are the last whole frame; a track shorter than one frame has them at 0.
TEST_F(StoreTest, EndMarksAreTheLastWholeFrame) {
  // The mark is the length rounded down to whole frames, minus one frame, and at least 0. 4001
  // bytes of mono 16-bit give 4000 - 2 = 3998; 4002 bytes of stereo 16-bit give 4000 - 4 = 3996; 3
  // bytes of the latter hold no whole frame and give 0.
  struct Case {
    uint8_t channels, bits;
    uint32_t length;
    int32_t last;
  } cases[] = {{1, 8, 0, 0}, {1, 8, 1, 0},  {1, 8, 1001, 1000},  {1, 16, 1, 0},       {1, 16, 4001, 3998},
               {2, 8, 5, 2}, {2, 16, 3, 0}, {2, 16, 4000, 3996}, {2, 16, 4002, 3996}, {2, 16, 4, 0}};
  for (const Case& c : cases) {
    make_current(std::string(c.length, '\x01'), c.channels, c.bits, 3);
    EXPECT_EQ(marks.play_end, c.last) << int(c.channels) << "/" << int(c.bits) << "/" << c.length;
    EXPECT_EQ(marks.loop_end, c.last) << int(c.channels) << "/" << int(c.bits) << "/" << c.length;
    EXPECT_EQ(marks.play_start, 0);
  }
}

// The page top is the index rounded down to a multiple of 15: 17 gives 15, while 14 is still on
// the first page.
TEST_F(StoreTest, SelectingTrack17PutsTheSelectorPageAt15) {
  for (int i = 0; i < 18; ++i) add_track(std::string(10, char(i)));
  ASSERT_EQ(select_track(17), error_code::kNone);
  EXPECT_EQ(track_list_top, 15);
  EXPECT_EQ(work_bytes(0, 10), std::string(10, char(17)));
  ASSERT_EQ(select_track(14), error_code::kNone);
  EXPECT_EQ(track_list_top, 0);
}

TEST_F(StoreTest, FailedSelectKeepsTheCurrentTrackInTheWorkArea) {
  add_track(pattern_bytes(3000, 1));
  const uint32_t capacity = 16384u * work_pages;
  add_track(pattern_bytes(100, 2));
  ASSERT_EQ(select_track(0), error_code::kNone);
  // Track 1 claims one byte more than the work area holds.
  write_host_file("~ZQ~0001.TMP", pattern_bytes(capacity + 1, 9));
  // The file really has that many bytes, so the select fails on the capacity and not on a short
  // file. The old track must still be current and its samples in the work area.
  track_table[1].length = capacity + 1;
  EXPECT_EQ(select_track(1), error_code::kReadFailed);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, 1));

  // A missing track file gives 2 and leaves everything as it was.
  std::filesystem::remove(host_path("~ZQ~0001.TMP"));
  EXPECT_EQ(select_track(1), error_code::kCannotOpen);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, 1));
}

// The flags act separately: clearing the tracks leaves the document's file name alone until
// PT_DEFAULT_NAME is passed.
TEST_F(StoreTest, ClearAllDeletesEveryTrackFileAndLeavesOneSilentTrack) {
  for (int i = 0; i < 5; ++i) add_track(pattern_bytes(100, i));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(read_host_file("~ZQ~000" + std::to_string(i) + ".TMP"));
  std::memcpy(current_file_name, "SONG.VX", 8);
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(read_host_file("~ZQ~000" + std::to_string(i) + ".TMP"));
  EXPECT_EQ(track_count, 1);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(track_name(0), "PCM_0001");
  EXPECT_EQ(current_entry().length, 16384u);
  EXPECT_EQ(work_bytes(0, 16384), std::string(16384, '\0'));
  EXPECT_STREQ(current_file_name, "SONG.VX");
  prepare_track(PT_DEFAULT_NAME);
  EXPECT_STREQ(current_file_name, "UNTITLED.VX");
}

TEST_F(StoreTest, NewTracksFollowTheOptions) {
  options.default_rate = 1;
  options.default_bits = 16;
  options.default_channels = 2;
  options.record_channel_mode = RecordChannelMode::right_only;
  prepare_track(PT_INIT_ENTRY);
  EXPECT_EQ(current_entry().channels, 2);
  EXPECT_EQ(current_entry().bits, 16);
  EXPECT_EQ(current_entry().rate_index, 1);
  EXPECT_EQ(frame_bytes, 4);
  EXPECT_EQ(recording_channel_mode, RecordChannelMode::right_only);
  // The recording mode comes from the options only when an entry is initialised; without that flag
  // it goes back to stereo.
  prepare_track(0);
  EXPECT_EQ(recording_channel_mode, RecordChannelMode::stereo);
}

// A 10-page work area with a 70000-byte cut-buffer block at its top (address 81920).
class SmallWorkAreaTest : public StoreTest {
 protected:
  // Ten pages of 16384 bytes make a work area of 163840 bytes, small enough for a track to run
  // into the cut buffer.
  void configure(pc98::Settings& s) override { s.ems_pages = 10; }
};

// A load that ends at 81920 stops just short of the block and leaves it valid; one byte more
// overwrites its start, so the buffer has to be marked empty.
TEST_F(SmallWorkAreaTest, LoadingOverTheCutBufferEmptiesIt) {
  ASSERT_EQ(work_pages, 10);
  write_host_file("DATA.RAW", pattern_bytes(100000));
  struct Case {
    uint32_t count;
    int32_t length_after;
  } cases[] = {{70000, 70000}, {81920, 70000}, {81921, 0}, {100000, 0}};
  for (const Case& c : cases) {
    cut_buffer.length = 70000;
    // 70000 >> 14 is 4, plus one makes 5 pages; the block starts at page 10 - 5 = 5, which is
    // address 81920.
    cut_buffer.ems_address = (work_pages - ((70000 >> 14) + 1)) * 16384;
    ASSERT_EQ(cut_buffer.ems_address, 81920u);
    uint16_t h = open_file("DATA.RAW");
    EXPECT_EQ(read_into_work_area(h, c.count), 0);
    EXPECT_EQ(dos_close(h, ""), 0);
    EXPECT_EQ(cut_buffer.length, c.length_after) << c.count;
  }
  // A small block lives in conventional memory: no load touches it.
  cut_buffer.length = 1000;
  uint16_t h = open_file("DATA.RAW");
  EXPECT_EQ(read_into_work_area(h, 100000), 0);
  EXPECT_EQ(dos_close(h, ""), 0);
  EXPECT_EQ(cut_buffer.length, 1000);
}

// Built on ProgramTest and not on StoreTest, because the test calls the set-up itself and expects
// it to fail.
class NoEmsTest : public quivar_test::ProgramTest {
 protected:
  // An empty optional stands for a machine with no EMS at all, which is different from a driver
  // with zero pages.
  void configure(pc98::Settings& s) override { s.ems_pages.reset(); }
};

TEST_F(NoEmsTest, SetupReportsTheMissingDriver) {
  EXPECT_EQ(allocate_track_store(), StoreSetupFailure::no_ems);
}

class TinyMemoryTest : public quivar_test::ProgramTest {
 protected:
  // The EMS setting is left alone, so the set-up gets past the driver check and fails at the table
  // in conventional memory.
  void configure(pc98::Settings& s) override { s.conventional_kb = 80; }
};

// Each failure has a value of its own, so the caller can tell a missing driver from too little
// memory.
TEST_F(TinyMemoryTest, SetupReportsTheTrackTableThatDoesNotFit) {
  EXPECT_EQ(allocate_track_store(), StoreSetupFailure::track_table_memory);
}

}  // namespace
