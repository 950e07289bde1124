// A load that fails midway brings the current track back from its file only when that file
// holds it: after any edit since the last store the edit comes back, never the older bytes.
// And where nothing changed, the WAV and VX loads and the VX save write no second copy of the
// track: they fit disks that a second copy would not.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/commands/cut_buffer.hpp"
#include "edit/commands/cut_buffer_commands.hpp"
#include "edit/commands/gain_commands.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/dos.hpp"
#include "support/file_bytes.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

using quivar_test::pattern_bytes_of;
using quivar_test::same_bytes;
using quivar_test::vx_bytes;
using quivar_test::wave_bytes;

ErrorCode read_pc8(const char* name) { return read_raw_file(name, 8); }

// The loads that replace the current track's samples, each with a file whose read fails in
// the middle of its first 40000 bytes of samples.
struct Load {
  const char* name;
  ErrorCode (*read)(const char*);
  std::string bytes;
};
std::vector<Load> loads() {
  return {
      {"NEXT.WAV", read_wave_file, wave_bytes(1, 8, 16540, pattern_bytes_of(40000, 31))},
      {"NEXT.PC8", read_pc8, pattern_bytes_of(40000, 32)},
      {"NEXT.VX", read_vx_file, vx_bytes({pattern_bytes_of(30000, 33), pattern_bytes_of(20000, 34)})},
  };
}

class StoredTrackTest : public view_test::ViewTest {
 public:
  // On the waveform's middle row unless told otherwise.
  void click(int16_t x, int16_t y = 200) { tap(x, y); }

 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 16; }  // 256 KB

  // The current track: 4000 bytes of 16-bit mono, one frame per screen column; then stored.
  void new_track() {
    make_current(pattern_bytes(4000, 21), 1, 16, 3, "KEEP");
    view.horizontal_magnification = 1;
    view.view_start = 0;
  }
  void stored_track() {
    new_track();
    ASSERT_EQ(store_track(current_track), error_code::kNone);
  }
  std::string track() { return work_bytes(0, current_entry().length); }
  // The load of `l`, with one bad sector 20000 bytes into the drive's reads.
  ErrorCode failing_load(const Load& l) {
    write_host_file(l.name, l.bytes);
    m().dos().limit_drive_reads(0, 20000, true);
    ErrorCode r = l.read(l.name);
    m().dos().limit_drive_reads(0, std::nullopt);
    return r;
  }
};

// Each edit goes through its command as the main loop runs it, on a track that was stored
// just before; each keeps the track's length, so only the state itself tells the edited
// work area from the stored file.
TEST_F(StoredTrackTest, AnEditAfterTheStoreComesBackAfterALoadThatFailsMidway) {
  struct Edit {
    const char* name;
    std::function<void(StoredTrackTest&)> run;
    std::function<void()> before_store = [] {};
  };
  // What goes into the cut buffer before the store (a copy is an edit command too).
  auto copy_range = [](int32_t start, int32_t end) {
    return [start, end] {
      marks.play_start = start;
      marks.play_end = end;
      copy_command(1);
    };
  };
  const Edit edits[] = {
      {"erase",
       [](StoredTrackTest& t) {
         t.click(10);
         t.click(20);
         erase_command();
       }},
      {"gain of the whole track",
       [](StoredTrackTest&) {
         view.vertical_magnification = 256;
         gain_whole_command();
       }},
      {"gain of a range",
       [](StoredTrackTest& t) {
         view.vertical_magnification = 64;
         t.click(10);
         t.click(20);
         gain_range_command();
       }},
      {"fade",
       [](StoredTrackTest& t) {
         t.click(10, 136);
         t.click(30, 200);
         fade_command();
       }},
      {"mix-paste",
       [](StoredTrackTest&) {
         marks.play_start = 400;
         mix_paste_command(1);
       },
       copy_range(0, 198)},
      {"cut, then paste at the end",
       [](StoredTrackTest&) {
         marks.play_start = 0;
         marks.play_end = 198;
         cut_command(1);
         marks.play_start = int32_t(current_entry().length);
         paste_command(1);
       }},
      {"discard, then paste back elsewhere",
       [](StoredTrackTest& t) {
         t.click(0);
         t.click(99);
         discard_command();
         marks.play_start = 1000;
         paste_command(1);
       },
       copy_range(100, 298)},
  };
  for (const Load& l : loads()) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(l.name) + ", " + e.name);
      new_track();
      e.before_store();
      drain();
      ASSERT_EQ(store_track(current_track), error_code::kNone);
      const std::string stored = track();
      e.run(*this);
      drain();
      const std::string edited = track();
      ASSERT_EQ(edited.size(), stored.size()) << "the edit keeps the length";
      ASSERT_NE(edited, stored) << "the edit changed the samples";
      EXPECT_EQ(failing_load(l), error_code::kReadFailed);
      EXPECT_EQ(current_entry().length, edited.size());
      EXPECT_TRUE(same_bytes(track(), edited));
      EXPECT_EQ(m().dos().open_file_count(), 0);
    }
  }
}

TEST_F(StoredTrackTest, ALoadOverAnUnchangedTrackWritesNoCopyOfIt) {
  for (const Load& l : loads()) {
    SCOPED_TRACE(l.name);
    stored_track();
    const std::string stored = track();
    marks = MarkSet{100, 300, 120, 280, 3};
    view.view_start = 40;
    std::vector<std::string> files = drive_a_files();
    // The WAV and PC8 loads with less room than a copy of the track would take: the track
    // comes back from its file all the same (a copy written now would have failed and left
    // an empty track). The VX load needs room for its own track files.
    if (l.read != read_vx_file) m().dos().limit_drive_writes(0, 100);
    EXPECT_EQ(failing_load(l), error_code::kReadFailed);
    m().dos().limit_drive_writes(0, std::nullopt);
    EXPECT_EQ(current_entry().length, stored.size());
    EXPECT_EQ(track_name(current_track), "KEEP");
    EXPECT_TRUE(same_bytes(track(), stored));
    if (l.read == read_vx_file) {
      // The whole document stays, its view and marks too.
      EXPECT_EQ(view.view_start, 40);
      EXPECT_EQ(marks.play_end, 300);
      EXPECT_EQ(marks.loop_count, 3);
    }
    std::vector<std::string> after = drive_a_files();
    std::erase(after, l.name);
    std::erase(files, l.name);
    EXPECT_EQ(after, files) << "no staged file left";
  }
}

// The VX load puts track 0 into the work area and its file in one pass: the file holds what
// the work area holds, so a later load that fails brings track 0 back from it.
TEST_F(StoredTrackTest, AVxLoadLeavesTrackZeroInItsFileAndTheWorkArea) {
  const std::vector<std::string> tracks = {pattern_bytes(30000, 41), pattern_bytes(7000, 42)};
  for (bool stored_before : {true, false}) {
    SCOPED_TRACE(stored_before ? "over a stored track" : "over an edited track");
    stored_track();
    if (!stored_before) set_work(0, uint8_t(work(0) ^ 1));
    write_host_file("DOC.VX", vx_bytes(tracks));
    ASSERT_EQ(read_vx_file("DOC.VX"), error_code::kNone);
    ASSERT_EQ(track_count, 2);
    ASSERT_EQ(current_track, 0);
    EXPECT_TRUE(same_bytes(track(), tracks[0]));
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), tracks[0]);
    EXPECT_EQ(read_host_file("~ZQ~0001.TMP"), tracks[1]);
    EXPECT_EQ(marks.play_end, 29999);
    // No room for a copy of track 0: it comes back from the file the load wrote.
    m().dos().limit_drive_writes(0, 100);
    EXPECT_EQ(failing_load(loads()[0]), error_code::kReadFailed);
    m().dos().limit_drive_writes(0, std::nullopt);
    EXPECT_EQ(track_count, 2);
    EXPECT_TRUE(same_bytes(track(), tracks[0]));
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }
}

// Track 0 read straight into the work area from a file that holds less than the directory
// says, or that is cut short while it is read: silence for the rest, in the work area and in
// its track file alike, whatever the page the file ends in.
TEST_F(StoredTrackTest, ATrackZeroThatTheFileLacksInPartIsSilenceInBothPlaces) {
  const uint32_t data_at = VxHeader::kBytes + TrackEntry::kBytes;
  const std::string whole = pattern_bytes(70000, 45);
  struct Case {
    const char* name;
    size_t file_bytes;            // of the data, the rest cut off the file
    std::optional<uint64_t> cut;  // the drive's reads end after so many bytes
    size_t kept;                  // the samples that arrive
  } cases[] = {
      {"file ends within a page", 40000, std::nullopt, 40000},
      {"file ends on a page boundary", 32768, std::nullopt, 32768},
      {"nothing of it in the file", 0, std::nullopt, 0},
      {"cut short while read", 70000, data_at + 50001, 50001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stored_track();
    std::string doc = vx_bytes({whole});
    doc.resize(data_at + c.file_bytes);
    write_host_file("DOC.VX", doc);
    set_work_bytes(0, std::string(70000, '\x55'));  // what the work area held (an edit)
    ASSERT_EQ(store_track(current_track), error_code::kNone);
    m().dos().end_drive_reads(0, c.cut);
    ASSERT_EQ(read_vx_file("DOC.VX"), error_code::kNone);
    m().dos().end_drive_reads(0, std::nullopt);
    const std::string expected = whole.substr(0, c.kept) + std::string(70000 - c.kept, '\0');
    EXPECT_TRUE(same_bytes(track(), expected));
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), expected);
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }
}

// A load that fails in the second track, after track 0 went into the work area: the open
// track comes back all the same, and so does an edit made before the load.
TEST_F(StoredTrackTest, AVxLoadThatFailsAfterTrackZeroKeepsTheOpenTrack) {
  const std::string doc = vx_bytes({pattern_bytes(9000, 51), pattern_bytes(30000, 52)});
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    stored_track();
    if (edited) set_work(100, uint8_t(work(100) ^ 0x55));
    const std::string before = track();
    std::vector<std::string> files = drive_a_files();
    std::erase(files, "DOC.VX");
    write_host_file("DOC.VX", doc);
    m().dos().limit_drive_reads(0, 20000, true);  // in track 1
    EXPECT_EQ(read_vx_file("DOC.VX"), error_code::kReadFailed);
    m().dos().limit_drive_reads(0, std::nullopt);
    EXPECT_EQ(track_count, 1);
    EXPECT_TRUE(same_bytes(track(), before));
    std::vector<std::string> after = drive_a_files();
    std::erase(after, "DOC.VX");
    EXPECT_EQ(after, files) << "no staged file left";
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), edited ? pattern_bytes(4000, 21) : before);
  }
}

// A large cut-buffer block where track 0 would go: the load leaves the work area alone
// until the document is whole, so a failure keeps the block.
TEST_F(StoredTrackTest, AVxLoadThatFailsKeepsALargeCutBufferBlock) {
  stored_track();
  make_current(pattern_bytes(100000, 61), 1, 8, 3, "BIG");
  ASSERT_EQ(store_track(current_track), error_code::kNone);
  marks.play_start = 0;
  marks.play_end = 69999;
  copy_command(1);
  drain();
  ASSERT_EQ(cut_buffer.length, 70000);
  ASSERT_EQ(store_track(current_track), error_code::kNone);  // stored again after the copy
  const std::string block = work_bytes(cut_buffer.ems_address, 70000);
  write_host_file("DOC.VX", vx_bytes({pattern_bytes(200000, 62)}));
  m().dos().limit_drive_reads(0, 195000, true);  // past the block's start at 180224
  EXPECT_EQ(read_vx_file("DOC.VX"), error_code::kReadFailed);
  m().dos().limit_drive_reads(0, std::nullopt);
  ASSERT_EQ(cut_buffer.length, 70000);
  EXPECT_TRUE(same_bytes(work_bytes(cut_buffer.ems_address, 70000), block));
  EXPECT_TRUE(same_bytes(track(), pattern_bytes(100000, 61)));
}

// The work area as a 16-bit WAVE file's data arrives in it: each sample's two bytes
// exchanged.
std::string exchanged(std::string bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// A WAV or PC8 load over an edited track, with free pages past it (below a large cut-buffer
// block, where there is one) for the file's samples: they go there first and down to address
// 0 only once read whole. A read that fails midway leaves the track, its view and marks, and
// the block as they were, and writes no copy of the track anywhere (its file still holds
// what was stored before the edit). A file that would reach the block's pages stores the
// track first instead.
TEST_F(StoredTrackTest, ALoadOverAnEditedTrackReadsThePagesPastIt) {
  const std::string data = pattern_bytes(40000, 71);
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    ErrorCode (*read)(const char*);
    std::string loaded;  // the work area after the load
    bool cut_block;      // a 70000-byte block at the work area's top
    bool stores_first = false;
  };
  const Case cases[] = {
      {"16-bit WAV", "NEXT.WAV", wave_bytes(2, 16, 22050, data), read_wave_file, exchanged(data), false},
      {"8-bit PC8", "NEXT.PC8", data, read_pc8, data, false},
      {"16-bit WAV below a cut block", "NEXT.WAV", wave_bytes(2, 16, 22050, data), read_wave_file,
       exchanged(data), true},
      // Pages 7 to 11: the block's first page among them.
      {"PC8 as far as the cut block", "NEXT.PC8", pattern_bytes(70000, 75), read_pc8,
       pattern_bytes(70000, 75), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 100000 bytes: pages 0 to 6; 40000 more take pages 7 to 9, below the block's page 11.
    make_current(pattern_bytes(100000, 72), 1, 8, 3, "KEEP");
    ASSERT_EQ(store_track(current_track), error_code::kNone);
    const std::string stored = track();
    std::string block;
    if (c.cut_block) {
      marks.play_start = 0;
      marks.play_end = 69999;
      copy_command(1);
      drain();
      ASSERT_EQ(cut_buffer.length, 70000);
      ASSERT_EQ(cut_buffer.ems_address, 180224u);
      block = work_bytes(cut_buffer.ems_address, 70000);
    }
    set_work(5, uint8_t(work(5) ^ 0x5A));
    mark_work_area_changed();
    const std::string edited = track();
    marks = MarkSet{100, 300, 120, 280, 3};
    view.view_start = 40;
    write_host_file(c.file, c.bytes);
    m().dos().limit_drive_reads(0, 20000, true);
    EXPECT_EQ(c.read(c.file), error_code::kReadFailed);
    m().dos().limit_drive_reads(0, std::nullopt);
    EXPECT_EQ(current_entry().length, 100000u);
    EXPECT_TRUE(same_bytes(track(), edited));
    EXPECT_EQ(marks.play_end, 300);
    EXPECT_EQ(view.view_start, 40);
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), c.stores_first ? edited : stored);
    if (c.cut_block) {
      EXPECT_TRUE(same_bytes(work_bytes(cut_buffer.ems_address, 70000), block));
    }

    ASSERT_EQ(c.read(c.file), error_code::kNone);
    EXPECT_EQ(current_entry().length, c.loaded.size());
    EXPECT_TRUE(same_bytes(track(), c.loaded));
    EXPECT_EQ(cut_buffer.length, c.cut_block ? 70000 : 0);
    if (c.cut_block) {
      EXPECT_TRUE(same_bytes(work_bytes(cut_buffer.ems_address, 70000), block));
    }
    EXPECT_EQ(m().dos().open_file_count(), 0);
    cut_buffer.length = 0;
  }
}

// Where the pages past an edited track cannot take the file's samples, the track goes to its
// file first and comes back from it after a read that fails midway; the file then holds the
// edit.
TEST_F(StoredTrackTest, ALoadWithNoRoomPastTheTrackStoresItFirst) {
  // 200000 bytes take pages 0 to 12 of 16; the file's 60000 would need pages 13 to 16.
  make_current(pattern_bytes(200000, 73), 1, 8, 3, "KEEP");
  ASSERT_EQ(store_track(current_track), error_code::kNone);
  set_work(5, uint8_t(work(5) ^ 0x5A));
  mark_work_area_changed();
  const std::string edited = track();
  const std::string data = pattern_bytes(60000, 74);
  write_host_file("NEXT.WAV", wave_bytes(1, 8, 16540, data));
  m().dos().limit_drive_reads(0, 20000, true);
  EXPECT_EQ(read_wave_file("NEXT.WAV"), error_code::kReadFailed);
  m().dos().limit_drive_reads(0, std::nullopt);
  EXPECT_TRUE(same_bytes(track(), edited));
  EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), edited);
  ASSERT_EQ(read_wave_file("NEXT.WAV"), error_code::kNone);
  std::string as_signed = data;  // 8-bit WAVE samples are unsigned
  for (char& b : as_signed) b = char(uint8_t(b) ^ 0x80);
  EXPECT_TRUE(same_bytes(track(), as_signed));
}

// A VX save writes the current track from the work area into the document, and only the
// document: its file, once there, is left as it is (older than the work area after an edit,
// as any edit leaves it). So a disk with room for the document alone takes the save, edited
// or not; a write-protected disk still fails it as the store of the track would (6).
TEST_F(StoredTrackTest, AVxSaveWritesOnlyTheDocumentOnceTheTrackHasAFile) {
  stored_track();
  const std::string stored = track();
  const uint32_t document = VxHeader::kBytes + TrackEntry::kBytes + 4000;
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    if (edited) set_work(0, uint8_t(work(0) ^ 1));
    const std::string now = track();
    m().dos().limit_drive_writes(0, document + 16);  // no room for a second copy of the track
    EXPECT_EQ(write_vx_file("SONG.VX"), error_code::kNone);
    m().dos().limit_drive_writes(0, std::nullopt);
    EXPECT_EQ(read_host_file("SONG.VX")->substr(VxHeader::kBytes + TrackEntry::kBytes), now);
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), stored);
    EXPECT_TRUE(same_bytes(track(), now));
    m().dos().set_write_protected(0, true);
    EXPECT_EQ(write_vx_file("SONG.VX"), error_code::kNoTemporary);
    m().dos().set_write_protected(0, false);
    EXPECT_EQ(read_host_file("SONG.VX")->substr(VxHeader::kBytes + TrackEntry::kBytes), now);
    EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), stored) << "the probe changes nothing";
  }
}

// A track that has no file yet is stored before the document is written, as the documents'
// order has it: with room for the track file alone the store succeeds and the save fails
// (7), the track file then holding the track.
TEST_F(StoredTrackTest, AVxSaveStoresATrackThatHasNoFileFirst) {
  stored_track();
  set_work(0, uint8_t(work(0) ^ 1));
  const std::string edited = track();
  ASSERT_EQ(dos_delete(track_file_name(0)), 0);
  const uint32_t document = VxHeader::kBytes + TrackEntry::kBytes + 4000;
  m().dos().limit_drive_writes(0, document + 16);
  EXPECT_EQ(write_vx_file("SONG.VX"), error_code::kWriteFailed);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_FALSE(read_host_file("SONG.VX").has_value());
  EXPECT_EQ(read_host_file("~ZQ~0000.TMP"), edited);
  EXPECT_TRUE(same_bytes(track(), edited));
  EXPECT_TRUE(work_area_stored());
}

}  // namespace
