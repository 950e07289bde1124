#include "formats/vx_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/pvi_file.hpp"
#include "machine/bytes.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

using quivar_test::le16;
using quivar_test::le32;

std::string entry_bytes(uint32_t offset, uint32_t length, uint8_t channels, uint8_t bits, uint8_t rate,
                        const char* name, uint8_t reserved = 0) {
  std::string n(name);
  n.resize(8, '\0');
  return le32(offset) + le32(length) + char(channels) + char(bits) + char(rate) + char(reserved) + n;
}

std::string vx_header(uint16_t count, uint32_t total, char version = '!') {
  return std::string("VX") + version + '\0' + le16(count) + le16(0) + le32(total) + le32(0);
}

class VxTest : public StoreTest {
 protected:
  // A document of two tracks the failed loads must leave alone.
  void make_document() {
    add_track(pattern_bytes(3000, 1), 1, 8, 3, "KEEP1");
    add_track(pattern_bytes(2000, 2), 2, 16, 2, "KEEP2");
    ASSERT_EQ(select_track(0), error_code::kNone);
    set_work_bytes(0, pattern_bytes(3000, 1));
  }
  void expect_document_intact() {
    EXPECT_EQ(track_count, 2);
    EXPECT_EQ(current_track, 0);
    EXPECT_EQ(track_name(0), "KEEP1");
    EXPECT_EQ(track_name(1), "KEEP2");
    EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, 1));
    EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), pattern_bytes(2000, 2));
    EXPECT_EQ(m().dos().open_file_count(), 0);
  }
  std::vector<std::string> host_files() const { return drive_a_files(); }
};

TEST_F(VxTest, ThreeTrackExampleIsWrittenByteForByte) {
  add_track(pattern_bytes(100, 1), 1, 8, 3, "A");
  add_track("", 2, 16, 0, "B");
  add_track(pattern_bytes(16385, 3), 1, 8, 5, "CCCCCCCC");
  ASSERT_EQ(write_vx_file("DOC.VX"), error_code::kNone);
  auto file = read_host_file("DOC.VX");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 16u + 60u + 16484u);
  std::string expected = vx_header(3, 16484) + entry_bytes(0, 100, 1, 8, 3, "A") +
                         entry_bytes(100, 0, 2, 16, 0, "B") + entry_bytes(100, 16384, 1, 8, 5, "CCCCCCCC") +
                         pattern_bytes(100, 1) + pattern_bytes(16385, 3).substr(0, 16384);
  EXPECT_EQ(*file, expected);
  // The table itself took the offsets and even lengths; the current track is reloaded.
  EXPECT_EQ(track_table[2].length, 16384u);
  EXPECT_EQ(track_table[1].data_offset, 100u);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(work_bytes(0, 16384), pattern_bytes(16385, 3).substr(0, 16384));

  // And back: a new document with the same tracks.
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
  ASSERT_EQ(read_vx_file("DOC.VX"), error_code::kNone);
  ASSERT_EQ(track_count, 3);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(work_bytes(0, 100), pattern_bytes(100, 1));
  EXPECT_EQ(marks.play_end, 99);
  EXPECT_EQ(marks.loop_end, 99);
  EXPECT_EQ(view.view_start, 0);
  EXPECT_EQ(track_name(2), "CCCCCCCC");
  EXPECT_EQ(track_table[1].channels, 2);
  EXPECT_EQ(track_table[1].bits, 16);
  EXPECT_EQ(track_table[2].rate_index, 5);
  EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), "");
  EXPECT_EQ(read_host_file("~ZQ~0002.TMP"), pattern_bytes(16385, 3).substr(0, 16384));
  ASSERT_EQ(select_track(2), error_code::kNone);
  EXPECT_EQ(frame_bytes, 1);
  // No temporary of the save is left.
  EXPECT_EQ(host_files(),
            (std::vector<std::string>{"DOC.VX", "~ZQ~0000.TMP", "~ZQ~0001.TMP", "~ZQ~0002.TMP"}));
}

// A document read keeps the odd lengths of its file; saving it evens every track's, not
// only the current one's (which storing the track evens anyway).
TEST_F(VxTest, EveryTracksOddLengthIsEvenedNotOnlyTheCurrentOnes) {
  write_host_file("ODD.VX", vx_header(3, 148) + entry_bytes(0, 101, 1, 8, 3, "ODD") +
                                entry_bytes(101, 7, 1, 8, 3, "ODDER") +
                                entry_bytes(108, 40, 1, 8, 3, "EVEN") + pattern_bytes(101, 1) +
                                pattern_bytes(7, 2) + pattern_bytes(40, 3));
  ASSERT_EQ(read_vx_file("ODD.VX"), error_code::kNone);
  ASSERT_EQ(track_table[1].length, 7u);
  ASSERT_EQ(select_track(2), error_code::kNone);
  ASSERT_EQ(track_table[0].length, 101u) << "a track that is not current keeps its length";
  ASSERT_EQ(write_vx_file("EVEN.VX"), error_code::kNone);
  auto file = read_host_file("EVEN.VX");
  ASSERT_TRUE(file);
  std::string expected = vx_header(3, 146) + entry_bytes(0, 100, 1, 8, 3, "ODD") +
                         entry_bytes(100, 6, 1, 8, 3, "ODDER") + entry_bytes(106, 40, 1, 8, 3, "EVEN") +
                         pattern_bytes(100, 1) + pattern_bytes(6, 2) + pattern_bytes(40, 3);
  EXPECT_EQ(*file, expected);
  EXPECT_EQ(track_table[0].length, 100u);
  EXPECT_EQ(track_table[1].length, 6u);
}

TEST_F(VxTest, TrackDataOutOfOrderAndReservedBytesKept) {
  std::string one = pattern_bytes(50, 5), zero = pattern_bytes(30, 6);
  std::string header = "VX!\x5A" + le16(2) + le16(0xBEEF) + le32(80) + le32(0x12345678);
  write_host_file("ODD.VX", header + entry_bytes(50, 30, 1, 8, 3, "ZERO", 0x33) +
                                entry_bytes(0, 50, 1, 8, 4, "ONE") + one + zero);
  ASSERT_EQ(read_vx_file("ODD.VX"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, 30), zero);
  EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), one);
  EXPECT_EQ(track_table[0].reserved, 0x33);
  ASSERT_EQ(write_vx_file("NEW.VX"), error_code::kNone);
  auto written = read_host_file("NEW.VX");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->substr(0, 16), "VX!\x5A" + le16(2) + le16(0xBEEF) + le32(80) + le32(0x12345678));
  EXPECT_EQ(written->substr(16, 20), entry_bytes(0, 30, 1, 8, 3, "ZERO", 0x33));
  EXPECT_EQ(written->substr(36 + 20), zero + one);
}

TEST_F(VxTest, NameWithoutExtensionGetsVx) {
  write_host_file("SONG.VX", vx_header(1, 4) + entry_bytes(0, 4, 1, 8, 3, "S") + "abcd");
  ASSERT_EQ(read_vx_file("SONG"), error_code::kNone);
  EXPECT_STREQ(current_file_name, "SONG.VX ");
  EXPECT_EQ(work_bytes(0, 4), "abcd");
}

TEST_F(VxTest, NineHundredNinetyTracksLoadAndOneMoreIsRefused) {
  std::string dir, data;
  for (int i = 0; i < 990; ++i) {
    dir += entry_bytes(uint32_t(2 * i), 2, 1, 8, 3, "T");
    data += std::string{char(i), char(i >> 8)};
  }
  write_host_file("MANY.VX", vx_header(990, 1980) + dir + data);
  uint64_t listed = m().dos().directory_reads();
  ASSERT_EQ(read_vx_file("MANY.VX"), error_code::kNone);
  EXPECT_EQ(track_count, 990);
  // Each new track file joins the folder's cached listing: the folder is not read again
  // for every track (which made loading quadratic).
  EXPECT_LE(m().dos().directory_reads() - listed, 3u);
  EXPECT_EQ(read_host_file("~ZQ~0989.TMP"), le16(989));
  std::string header991 = vx_header(991, 1982);
  write_host_file("TOOMANY.VX", header991 + dir + entry_bytes(1980, 2, 1, 8, 3, "T") + data + "zz");
  EXPECT_EQ(read_vx_file("TOOMANY.VX"), error_code::kTooMuchData);
  EXPECT_EQ(track_count, 990);
}

TEST_F(VxTest, ShortDataReadsAsSilence) {
  // The second track's last 6 bytes and the third track are missing.
  std::string file = vx_header(3, 30) + entry_bytes(0, 10, 1, 8, 3, "A") + entry_bytes(10, 10, 1, 8, 3, "B") +
                     entry_bytes(20, 10, 1, 8, 3, "C") + "0123456789" + "ABCD";
  write_host_file("CUT.VX", file);
  ASSERT_EQ(read_vx_file("CUT.VX"), error_code::kNone);
  EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), std::string("ABCD") + std::string(6, '\0'));
  EXPECT_EQ(read_host_file("~ZQ~0002.TMP"), std::string(10, '\0'));
}

// Every bad file is refused before the open document is given up.
TEST_F(VxTest, BadFilesGiveTheirCodeAndKeepTheDocument) {
  std::string good = vx_header(2, 20) + entry_bytes(0, 10, 1, 8, 3, "A") +
                     entry_bytes(10, 10, 2, 16, 0, "B") + std::string(20, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  } cases[] = {
      {"empty", "", error_code::kNotVx},
      {"one byte", "V", error_code::kNotVx},
      {"header cut", good.substr(0, 15), error_code::kNotVx},
      {"header only", good.substr(0, 16), error_code::kNotVx},
      {"directory cut", good.substr(0, 16 + 20 + 19), error_code::kNotVx},
      {"other magic", "XV" + good.substr(2), error_code::kNotVx},
      {"garbage", pattern_bytes(5000, 77), error_code::kNotVx},
      {"other version", "VX\"" + good.substr(3), error_code::kUnsupportedFormat},
      {"no tracks", vx_header(0, 0), error_code::kUnsupportedFormat},
      {"991 tracks", vx_header(991, 0) + std::string(991 * 20, '\0'), error_code::kTooMuchData},
      {"65535 tracks", vx_header(65535, 0), error_code::kTooMuchData},
      {"three channels", vx_header(1, 1) + entry_bytes(0, 1, 3, 8, 3, "A") + "x",
       error_code::kUnsupportedFormat},
      {"no bits", vx_header(1, 1) + entry_bytes(0, 1, 1, 0, 3, "A") + "x", error_code::kUnsupportedFormat},
      {"rate 8", vx_header(1, 1) + entry_bytes(0, 1, 1, 8, 8, "A") + "x", error_code::kUnsupportedFormat},
      {"huge length", vx_header(1, 0xFFFFFFFF) + entry_bytes(0, 0xFFFFFFFF, 1, 8, 3, "A") + "x",
       error_code::kNotVx},
      {"huge offset", vx_header(1, 100) + entry_bytes(0xFFFFFF00, 0x00F00000, 1, 8, 3, "A") + "x",
       error_code::kNotVx},
  };
  make_document();
  std::strcpy(current_file_name, "KEEP.VX");
  for (const Case& c : cases) {
    write_host_file("BAD.VX", c.bytes);
    EXPECT_EQ(read_vx_file("BAD.VX"), c.code) << c.what;
    expect_document_intact();
    if (HasFailure()) return;
  }
  EXPECT_EQ(read_vx_file("MISSING.VX"), error_code::kCannotOpen);
  expect_document_intact();
}

TEST_F(VxTest, FailedSaveKeepsThePreviousFile) {
  add_track(pattern_bytes(50000, 1));
  ASSERT_EQ(write_vx_file("OLD.VX"), error_code::kNone);
  std::string before = *read_host_file("OLD.VX");
  set_work_bytes(0, pattern_bytes(50000, 2));
  // Less room than the new document takes (its track goes from the work area; its file,
  // there since the first save, is not written again).
  m().dos().limit_drive_writes(0, 20000);
  EXPECT_EQ(write_vx_file("OLD.VX"), error_code::kWriteFailed);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_EQ(read_host_file("OLD.VX"), before);
  EXPECT_EQ(host_files(), (std::vector<std::string>{"OLD.VX", "~ZQ~0000.TMP"}));
  EXPECT_EQ(work_bytes(0, 50000), pattern_bytes(50000, 2));  // the track as it was
  EXPECT_EQ(m().dos().open_file_count(), 0);
  // A write-protected disk: the create fails (2), nothing changes.
  m().dos().set_write_protected(0, true);
  EXPECT_EQ(write_vx_file("OLD.VX"), error_code::kNoTemporary);  // the first store_track cannot write either
  m().dos().set_write_protected(0, false);
  ASSERT_EQ(write_vx_file("OLD.VX"), error_code::kNone);
  EXPECT_EQ(read_host_file("OLD.VX")->substr(36), pattern_bytes(50000, 2));
  EXPECT_EQ(host_files(), (std::vector<std::string>{"OLD.VX", "~ZQ~0000.TMP"}));
}

TEST_F(VxTest, SaveIntoAMissingDirectoryGivesTwo) {
  add_track(pattern_bytes(10, 1));
  EXPECT_EQ(write_vx_file("NODIR\\X.VX"), error_code::kCannotOpen);
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

}  // namespace

namespace {

// The saves use the first page (VX) or two (PVI) of the work area as their buffer and read
// back what they used: the track is whole again and a cut buffer above stays.
TEST_F(VxTest, SavesGiveBackTheWholeTrackAndTheCutBufferAboveTheirBuffer) {
  const std::string track = pattern_bytes(3 * 16384 + 6, 4);
  add_track(track);
  view.view_start = 500;
  marks.play_start = 8;
  cut_buffer.length = 70000;
  cut_buffer.ems_address = (work_pages - 5) * 16384;
  set_work_bytes(cut_buffer.ems_address, pattern_bytes(70000, 8));
  ASSERT_EQ(write_vx_file("W.VX"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, uint32_t(track.size())), track);
  EXPECT_EQ(view.view_start, 0);
  EXPECT_EQ(marks.play_start, 0);
  EXPECT_EQ(marks.play_end, int32_t(track.size()) - 1);
  EXPECT_EQ(cut_buffer.length, 70000);
  EXPECT_EQ(work_bytes(cut_buffer.ems_address, 70000), pattern_bytes(70000, 8));
  // A block that the PVI writer's second window overwrote is emptied, not left as garbage.
  cut_buffer.ems_address = 16384;
  ASSERT_EQ(write_pvi_file("W.PVI"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, uint32_t(track.size())), track);
  EXPECT_EQ(cut_buffer.length, 0);
}

}  // namespace

namespace {

class SmallWorkAreaVxTest : public VxTest {
 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 5; }
};

// Track 0 is loaded as the load's last step: one that cannot be is refused before the open
// document goes, so the work area never holds another track than the current entry says.
TEST_F(SmallWorkAreaVxTest, FirstTrackLargerThanTheWorkAreaIsRefused) {
  const uint32_t capacity = 16384u * work_pages;
  make_document();
  std::string big = pattern_bytes(capacity + 2, 3);
  write_host_file("BIG.VX", vx_header(2, capacity + 6) + entry_bytes(0, capacity + 2, 1, 8, 3, "BIG") +
                                entry_bytes(capacity + 2, 4, 1, 8, 3, "SMALL") + big + "abcd");
  EXPECT_EQ(read_vx_file("BIG.VX"), error_code::kReadFailed);
  expect_document_intact();
  EXPECT_LE(current_entry().length, capacity);

  // The same track later in the document loads; only selecting it fails.
  write_host_file("LATER.VX", vx_header(2, capacity + 6) + entry_bytes(0, 4, 1, 8, 3, "SMALL") +
                                  entry_bytes(4, capacity + 2, 1, 8, 3, "BIG") + "abcd" + big);
  ASSERT_EQ(read_vx_file("LATER.VX"), error_code::kNone);
  EXPECT_EQ(work_bytes(0, 4), "abcd");
  EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), big);
  EXPECT_EQ(select_track(1), error_code::kReadFailed);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(work_bytes(0, 4), "abcd");
}

// A block that fills the whole work area starts at address 0, in the page the load copies
// through: after the load it is empty rather than garbage.
TEST_F(SmallWorkAreaVxTest, ALoadEmptiesTheCutBufferOnlyWhereTrackZeroCoversIt) {
  // The load copies the tracks through a buffer of its own: a large block at the bottom of
  // the work area survives an empty track 0, and goes when track 0 covers it.
  cut_buffer.length = 70000;
  cut_buffer.ems_address = (work_pages - ((70000 >> 14) + 1)) * 16384;
  ASSERT_EQ(cut_buffer.ems_address, 0u);
  set_work_bytes(0, pattern_bytes(70000, 7));
  write_host_file("EMPTY0.VX", vx_header(2, 100) + entry_bytes(0, 0, 1, 8, 3, "NONE") +
                                   entry_bytes(0, 100, 1, 8, 3, "DATA") + pattern_bytes(100, 4));
  ASSERT_EQ(read_vx_file("EMPTY0.VX"), error_code::kNone);
  EXPECT_EQ(current_entry().length, 0u);
  EXPECT_EQ(cut_buffer.length, 70000);
  EXPECT_EQ(work_bytes(0, 70000), pattern_bytes(70000, 7));
  // The same when the missing samples of a short file are written as silence.
  write_host_file("SHORT0.VX", vx_header(2, 100) + entry_bytes(0, 0, 1, 8, 3, "NONE") +
                                   entry_bytes(0, 100, 1, 8, 3, "DATA"));
  ASSERT_EQ(read_vx_file("SHORT0.VX"), error_code::kNone);
  EXPECT_EQ(cut_buffer.length, 70000);
  write_host_file("FULL0.VX",
                  vx_header(1, 100) + entry_bytes(0, 100, 1, 8, 3, "DATA") + pattern_bytes(100, 4));
  ASSERT_EQ(read_vx_file("FULL0.VX"), error_code::kNone);
  EXPECT_EQ(cut_buffer.length, 0);
}

}  // namespace

namespace quivar_test {
namespace {

TEST_F(VxTest, TracksThatNeedMoreRoomThanTheDiskHasAreRefusedBeforeAnythingIsDeleted) {
  make_document();
  // 989 tracks of 1 MiB, every one on the same 1 MiB of data: a small file that would make
  // 989 MiB of track files.
  const uint32_t mib = 1 << 20;
  std::string directory = entry_bytes(0, 100, 1, 8, 3, "FIRST");
  for (int i = 1; i < 989; ++i) directory += entry_bytes(0, mib, 1, 8, 3, "SAME");
  write_host_file("OVERLAP.VX", vx_header(989, 0) + directory + pattern_bytes(mib, 5));
  m().dos().set_drive_free_bytes(0, uint64_t(100) * mib);
  const std::vector<std::string> files = drive_a_files();
  EXPECT_EQ(read_vx_file("OVERLAP.VX"), error_code::kNoTemporary);
  EXPECT_EQ(track_count, 2);
  EXPECT_EQ(track_name(1), "KEEP2");
  EXPECT_EQ(work_bytes(0, 3000), pattern_bytes(3000, 1));
  EXPECT_EQ(drive_a_files(), files) << "no track file made, none deleted";

  // Where the disk has the room, the same tracks load.
  write_host_file("FITS.VX", vx_header(3, 0) + entry_bytes(0, 100, 1, 8, 3, "A") +
                                 entry_bytes(0, mib, 1, 8, 3, "B") + entry_bytes(0, mib, 1, 8, 3, "C") +
                                 pattern_bytes(mib, 6));
  EXPECT_EQ(read_vx_file("FITS.VX"), error_code::kNone);
  EXPECT_EQ(track_count, 3);
  EXPECT_EQ(read_host_file("~ZQ~0002.TMP"), pattern_bytes(mib, 6));
}

}  // namespace
}  // namespace quivar_test

namespace {

// A save writes the current track from the work area and the others through a buffer of
// its own: a large cut-buffer block at the work area's start stays whole.
TEST_F(SmallWorkAreaVxTest, ASaveLeavesTheWorkAreaAndACutBufferAtItsStartAlone) {
  add_track(pattern_bytes(300, 3), 1, 8, 3, "OTHER");
  add_track("", 1, 8, 3, "EMPTY");
  cut_buffer.length = 70000;
  cut_buffer.ems_address = 0;
  set_work_bytes(0, pattern_bytes(70000, 7));
  ASSERT_EQ(write_vx_file("CUT.VX"), error_code::kNone);
  EXPECT_EQ(cut_buffer.length, 70000);
  EXPECT_EQ(work_bytes(0, 70000), pattern_bytes(70000, 7));
  EXPECT_EQ(read_host_file("CUT.VX")->substr(16 + 40), pattern_bytes(300, 3));
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

}  // namespace

namespace {

// The tracks that are not current go between their files and the document through the
// machine's copy: the same document, track files, work area and time as through the
// program's own reads and writes (which a drive with a test hook makes it use).
TEST_F(VxTest, AMultiTrackSaveAndLoadAreTheSameWithAndWithoutTheMachinesCopy) {
  const std::string t0 = pattern_bytes(300'001, 11), t1 = pattern_bytes(70'000, 12),
                    t2 = pattern_bytes(123'456, 13);
  add_track(t0, 1, 8, 3, "ZERO");
  add_track(t1, 2, 16, 2, "ONE");
  add_track(t2, 1, 16, 4, "TWO");
  ASSERT_EQ(select_track(1), error_code::kNone);
  const std::string expected =
      vx_header(3, 300'000 + 70'000 + 123'456) + entry_bytes(0, 300'000, 1, 8, 3, "ZERO") +
      entry_bytes(300'000, 70'000, 2, 16, 2, "ONE") + entry_bytes(370'000, 123'456, 1, 16, 4, "TWO") +
      t0.substr(0, 300'000) + t1 + t2;
  pc98::Dos& dos = m().dos();
  struct Run {
    uint64_t save_ns = 0, load_ns = 0, copied = 0;
    std::optional<std::string> document, tracks[3];
    std::string work;
  } runs[2];
  for (int hooked = 0; hooked < 2; ++hooked) {
    SCOPED_TRACE(hooked ? "the program's reads and writes" : "the machine's copy");
    Run& r = runs[hooked];
    if (hooked) dos.limit_drive_writes(0, uint64_t(1) << 40);  // a limit that never bites
    const char* name = hooked ? "B.VX" : "A.VX";
    uint64_t copied = dos.host_copied_bytes(), t = m().clock().now_ns();
    ASSERT_EQ(write_vx_file(name), error_code::kNone);
    r.save_ns = m().clock().now_ns() - t;
    r.document = read_host_file(name);
    // Every track through its file: track 0 is staged and read back.
    mark_work_area_changed();
    t = m().clock().now_ns();
    ASSERT_EQ(read_vx_file(name), error_code::kNone);
    r.load_ns = m().clock().now_ns() - t;
    r.copied = dos.host_copied_bytes() - copied;
    for (int i = 0; i < 3; ++i) r.tracks[i] = read_host_file("~ZQ~000" + std::to_string(i) + ".TMP");
    r.work = work_bytes(0, 300'000);
    ASSERT_TRUE(r.document);
    EXPECT_TRUE(quivar_test::same_bytes(*r.document, expected));
    EXPECT_EQ(m().dos().open_file_count(), 0);
    // The next run starts as this one did: track 1 current and in its file.
    ASSERT_EQ(select_track(1), error_code::kNone);
  }
  dos.limit_drive_writes(0, std::nullopt);
  // Tracks 0 and 2 into the document, all three out of it.
  EXPECT_EQ(runs[0].copied, 2 * 300'000u + 2 * 123'456u + 70'000u);
  EXPECT_EQ(runs[1].copied, 0u);
  EXPECT_EQ(runs[0].save_ns, runs[1].save_ns);
  EXPECT_EQ(runs[0].load_ns, runs[1].load_ns);
  EXPECT_EQ(runs[0].work, t0.substr(0, 300'000));
  EXPECT_EQ(runs[1].work, runs[0].work);
  const std::string* originals[3] = {&t0, &t1, &t2};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runs[0].tracks[i] && runs[1].tracks[i]) << i;
    EXPECT_TRUE(quivar_test::same_bytes(*runs[0].tracks[i],
                                        originals[i]->substr(0, i == 0 ? 300'000 : std::string::npos)));
    EXPECT_TRUE(quivar_test::same_bytes(*runs[1].tracks[i], *runs[0].tracks[i]));
  }
}

}  // namespace
