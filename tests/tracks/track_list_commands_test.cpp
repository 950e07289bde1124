// The track selector, TRK追加, TRK削除 and 新規 in the program, on a real track store: the track
// files, the work area and the screen afterwards; the user's clicks and keys arrive at the
// dialogs' waits.
#include "tracks/commands/track_list_commands.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "machine/board86.hpp"
#include "machine/dos.hpp"
#include "machine/keyboard.hpp"
#include "sound/pcm_device.hpp"
#include "support/view_fixture.hpp"
#include "view/main_screen.hpp"

namespace {

// Where to click: the middle of selector cell i, and the two arrows.
int16_t cell_x(int i) { return int16_t(4 + 32 * (i % 4) + 16); }
// Cells lie four to a row, 32 pixels wide and 16 high, counted from 0. Cell 14 is in row 3, column
// 2, so its middle is x = 4 + 64 + 16 = 84, y = 48 + 8 = 56.
int16_t cell_y(int i) { return int16_t(16 * (i / 4) + 8); }
// The two arrows share the place a sixteenth cell would take: cell_x(15) would be 116 and
// cell_y(15) 56, halfway between them. That is why a page has 15 cells, not 16.
constexpr int16_t kLeftArrowX = 108, kRightArrowX = 124, kArrowY = 56;
constexpr const char* kDiskFull = "　テンポラリが作れません";

// Each TEST_F body is a class derived from this one, and C++ lets it reach a protected base member
// only through its own type. The lambdas in the case tables take a TrackListTest&, so the names
// they use through it have to be public here.
class TrackListTest : public view_test::ViewTest {
 public:
  // For the tables of cases, whose steps take the test.
  using ProgramTest::drive_a;
  using ProgramTest::host;
  using ProgramTest::host_path;
  using ProgramTest::m;

  // The base set-up goes first, then one full draw, so that a test starts from a complete main
  // screen and the text and colour probes have something to read.
  void SetUp() override {
    ViewTest::SetUp();
    draw_main_screen();
  }
  // Queues the click; nothing happens until a command waits for input. Answers therefore have to
  // be queued before the command is called, in the order in which its dialogs will ask for them.
  void click_at_wait(int16_t x, int16_t y, uint8_t b = kLeftButton) { tap(x, y, b); }
  // OK and cancel differ by the mouse button, not by the place: both click the same point.
  void answer_ok() { click_at_wait(320, 240); }
  void answer_cancel() { click_at_wait(320, 240, kRightButton); }
  // What the user has when every queued answer was taken.
  void expect_all_answers_taken() {
    // A leftover answer would also be taken by the next command, which matters in the tests that
    // loop over cases on one machine.
    EXPECT_EQ(host().pending(), 0u) << "the command asked less than expected";
  }

  // No value means that the file does not exist; a file of zero bytes would still give a value.
  // EXPECT_FALSE(track_file(i)) is thus a test for absence.
  std::optional<std::string> track_file(uint16_t i) { return read_host_file(file_of(i)); }
  // The index counts from 0 while the names and numbers on the screen count from 1: track index 1
  // is ~ZQ~0001.TMP but is shown as 002.
  static std::string file_of(uint16_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "~ZQ~%04u.TMP", unsigned(i));
    return name;
  }
  // A new document whose first track is `bytes`, stored.
  void start_document(const std::string& bytes, uint8_t channels = 1, uint8_t bits = 8, RateIndex rate = 3,
                      const char* name = "T") {
    // Clearing comes first, so a test may call this again in a loop and get rid of the tracks and
    // files of the case before.
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    make_current(bytes, channels, bits, rate, name);
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails at
    // its own checks.
    ASSERT_EQ(store_track(current_track), error_code::kNone);
  }
  // Appends a stored track, which becomes current.
  void append(const std::string& bytes, uint8_t channels = 1, uint8_t bits = 8, RateIndex rate = 3,
              const char* name = "T") {
    // The old count is the new index: with one track, current_track becomes 1 and track_count 2.
    // The track left behind is not stored here, so it must have been stored before. The index is
    // set before prepare_track, which works on the current entry.
    current_track = track_count++;
    prepare_track(PT_INIT_ENTRY);
    make_current(bytes, channels, bits, rate, name);
    ASSERT_EQ(store_track(current_track), error_code::kNone);
  }
  // Three stored tracks of distinct bytes and formats; the third is current.
  void make_three() {
    // The formats give frames of 1, 4 and 2 bytes, so a frame size kept from the wrong track shows
    // up in the marks. The lengths are even because a store drops an odd last byte.
    start_document(a_, 1, 8, 3, "ALPHA");
    append(b_, 2, 16, 0, "BRAVO");
    append(c_, 1, 16, 5, "CHARLIE");
  }
  // Whether the screen is the main screen as it draws now (no box left over it).
  bool is_main_screen() {
    // The picture is saved before the redraw and compared with it afterwards. The redraw stays on
    // the screen: a box left over is wiped by the check itself, and text read after this call
    // comes from the fresh drawing.
    std::vector<uint8_t> now = planes();
    draw_main_screen();
    return planes() == now;
  }
  // The colour of the "<" (column 13) or ">" (column 15): 10 or 14, from the glyph's middle rows
  // (the half-cell frame runs along the top and bottom rows).
  int arrow_colour(int column) {
    // Column 13 covers x 104 to 111 and column 15 covers 120 to 127, around the two arrow click
    // points. If both colours or neither are found the result is -1, which matches no expected
    // value.
    int red = count(10, column * 8, 50, column * 8 + 7, 60),
        yellow = count(14, column * 8, 50, column * 8 + 7, 60);
    return red > 0 && yellow == 0 ? 10 : yellow > 0 && red == 0 ? 14 : -1;
  }
  // The colour of the left edge of selector cell i's frame.
  uint8_t frame_colour(int i) { return pixel(4 + 32 * (i % 4), 16 * (i / 4) + 8); }
  // A long playback from the work area through the 86 board.
  void start_playing() {
    // The range runs to 600000, far beyond the 20000 bytes of the longest track of make_three, so
    // that the sound does not end by itself before the command under test is done. Whoever calls
    // this has to stop and close the device again.
    ASSERT_EQ(pcm_open(0, 8192), 0);
    pcm_play(work_handle, 0, 600000, 0, 8, 1, 0);
    ASSERT_EQ(playing(), PcmState::playing);
  }
  // pcm_status needs places for the position and the remainder; only the state it returns matters
  // here.
  PcmState playing() {
    uint32_t position = 0, remaining = 0;
    return pcm_status(&position, &remaining);
  }

  // The seeds differ so that a mix-up of tracks shows in the bytes. 20000 bytes need more than one
  // 16384-byte page of the work area; the other two fit in one.
  const std::string a_ = pattern_bytes(3000, 1), b_ = pattern_bytes(20000, 2), c_ = pattern_bytes(5000, 3);
};

// set_work_bytes changes the work area alone, so the edit can reach the file of track 2 only
// through the store that the click does before it loads track 1. Six bytes are overwritten and the
// length stays 5000, hence the expected file is "edited" plus the old bytes from 6 on.
TEST_F(TrackListTest, ASelectorCellStoresTheCurrentTrackAndLoadsTheOther) {
  make_three();
  set_work_bytes(0, "edited");  // not stored yet
  marks.play_start = 100;
  on_track_selector_click(cell_x(1), cell_y(1));
  EXPECT_EQ(current_track, 1);
  EXPECT_EQ(work_bytes(0, uint32_t(b_.size())), b_);
  EXPECT_EQ(frame_bytes, 4);
  EXPECT_EQ(marks.play_start, 0);
  // A mark is the offset of a frame's first byte, so the end mark is the last frame's start: 20000
  // - 4 = 19996.
  EXPECT_EQ(marks.play_end, int32_t(b_.size()) - 4);
  EXPECT_EQ(track_file(2), "edited" + c_.substr(6)) << "the edit reached the track file";
  EXPECT_TRUE(shows_text(23, 24, "BRAVO", 15));
  EXPECT_TRUE(shows_text(18, 0, "TRK:", 3));
  EXPECT_TRUE(shows_text(22, 0, "002", 15));
  EXPECT_EQ(frame_colour(1), 10) << "the second cell framed as current";
  EXPECT_EQ(frame_colour(2), 2);

  // The current one again: stored and reloaded, its view and marks reset.
  marks.play_start = 200;
  // Any value other than 30 will do: the point is that a click on the track already current is a
  // full reload and not a shortcut that leaves the view alone.
  view.horizontal_magnification = 5;
  on_track_selector_click(cell_x(1), cell_y(1));
  EXPECT_EQ(current_track, 1);
  EXPECT_EQ(marks.play_start, 0);
  EXPECT_EQ(view.horizontal_magnification, 30);
}

// The edit stays in the work area and out of the file in each case: a store would change the file,
// a reload would lose the edit. Both are checked after every click.
TEST_F(TrackListTest, ClicksThatSelectNothingOnlyWaitForTheRelease) {
  make_three();
  set_work_bytes(0, "edited");
  // With three tracks, cell 3 is the first without one. The cells end at x = 4 + 4 * 32 = 132, so
  // x = 133 lies just outside them.
  struct Case {
    int16_t x, y;
    const char* what;
  } const cases[] = {
      {cell_x(3), cell_y(3), "a cell beyond the last track"},
      {cell_x(14), cell_y(14), "the last cell"},
      {133, 8, "right of the cells"},
      {kRightArrowX, kArrowY, "> with one page"},
      {kLeftArrowX, kArrowY, "< on the first page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mouse_state.buttons = kLeftButton;
    // The button is already down when the handler is entered, and this queued step lets it go
    // during the handler's wait. If the handler returned without waiting, the step would still be
    // pending and the next check would fail.
    host().then([](pc98::Machine&) { mouse_state.buttons = 0; });
    on_track_selector_click(c.x, c.y);
    expect_all_answers_taken();
    EXPECT_EQ(mouse_state.buttons, 0) << "returns after the release";
    EXPECT_EQ(current_track, 2);
    EXPECT_EQ(track_list_top, 0);
    EXPECT_EQ(track_file(2), c_) << "nothing stored";
    EXPECT_EQ(work_bytes(0, 6), "edited");
  }
}

// A page holds 15 tracks, so the fifteenth still fits on the first page and the sixteenth opens a
// second. Arrow colour 10 means there is a page to turn to on that side, 14 that there is none.
TEST_F(TrackListTest, TheArrowsTurnPagesOnlyWhenALaterPageHoldsTracks) {
  start_document(pattern_bytes(100, 0));
  for (int i = 1; i < 15; ++i) append(pattern_bytes(100, uint32_t(i)));
  ASSERT_EQ(select_track(0), error_code::kNone);
  on_track_selector_click(kRightArrowX, kArrowY);
  EXPECT_EQ(track_list_top, 0) << "15 tracks: one page";
  EXPECT_EQ(arrow_colour(15), 14);

  append(pattern_bytes(100, 99), 1, 8, 3, "SIXTEEN");  // current: track 15, on page 2
  // Puts the first page back by hand while track 15 stays current, a state in which the page shown
  // does not hold the current track.
  track_list_top = 0;
  on_track_selector_click(kLeftArrowX, kArrowY);
  EXPECT_EQ(track_list_top, 0);
  EXPECT_EQ(arrow_colour(13), 14);
  EXPECT_EQ(arrow_colour(15), 10) << "a later page holds tracks";
  // x = 100 and x = 116 are the left edges of the two arrow halves. The edge takes the current
  // colour 10 on the side where the current track's page lies, and 2 otherwise.
  EXPECT_EQ(pixel(116, 56), 10) << "and the current track is on it";
  EXPECT_EQ(pixel(100, 56), 2);
  EXPECT_EQ(current_track, 15) << "turning a page selects nothing";

  on_track_selector_click(kRightArrowX, kArrowY);
  EXPECT_EQ(track_list_top, 15);
  EXPECT_TRUE(shows_text(1, 0, "016", 15));
  EXPECT_TRUE(shows_text(5, 0, "017", 14)) << "no track 17";
  EXPECT_EQ(arrow_colour(13), 10);
  EXPECT_EQ(arrow_colour(15), 14);
  EXPECT_EQ(frame_colour(0), 10) << "track 16 framed as current";
  // Page 2 now shows track 15 itself, so neither arrow has to point to it.
  EXPECT_EQ(pixel(116, 56), 2);

  on_track_selector_click(kRightArrowX, kArrowY);
  EXPECT_EQ(track_list_top, 15) << "no third page";
  // A cell stands for track_list_top plus its number: 15 + 1 = 16, which equals track_count and so
  // names no track.
  on_track_selector_click(cell_x(1), cell_y(1));
  EXPECT_EQ(current_track, 15) << "the empty cell selects nothing";

  on_track_selector_click(kLeftArrowX, kArrowY);
  EXPECT_EQ(track_list_top, 0);
  EXPECT_EQ(pixel(100, 56), 2);
  EXPECT_EQ(pixel(116, 56), 10);
  // On the first page the same sum gives 0 + 4 = 4. Leaving track 15 stores it, which the last
  // check of this test relies on.
  on_track_selector_click(cell_x(4), cell_y(4));
  EXPECT_EQ(current_track, 4);
  EXPECT_EQ(work_bytes(0, 100), pattern_bytes(100, 4));
  on_track_selector_click(kRightArrowX, kArrowY);
  // Cell 0 on the second page is 15 + 0 = track 15, read back from its file.
  on_track_selector_click(cell_x(0), cell_y(0));
  EXPECT_EQ(current_track, 15);
  EXPECT_EQ(track_list_top, 15);
  EXPECT_EQ(work_bytes(0, 100), pattern_bytes(100, 99));
}

// The drive takes 1000 bytes and the track has 5000, so the store fails. The load must then not
// happen, because it would overwrite the edit in the work area.
TEST_F(TrackListTest, AFullDriveKeepsTheCurrentTrackAndShowsWhy) {
  make_three();
  std::string edited = pattern_bytes(5000, 42);
  set_work_bytes(0, edited);
  m().dos().limit_drive_writes(0, 1000);
  bool shown = false;
  // Queued ahead of the click, so it looks at the screen while the box is still up.
  look([&] { shown = shows_text(24, 208, kDiskFull, 15); });
  click_at_wait(639, 399);  // dismisses the message
  on_track_selector_click(cell_x(0), cell_y(0));
  expect_all_answers_taken();
  EXPECT_TRUE(shown);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(work_bytes(0, 5000), edited) << "the only complete copy is still there";
  EXPECT_TRUE(shows_text(23, 24, "CHARLIE", 15));
  EXPECT_TRUE(shows_text(22, 0, "003", 15));

  // With room again the same click goes through, and the edit is kept.
  m().dos().limit_drive_writes(0, std::nullopt);
  on_track_selector_click(cell_x(0), cell_y(0));
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(work_bytes(0, 3000), a_);
  // The retry writes the whole track again, so nothing of the cut-off first attempt remains in the
  // file.
  EXPECT_EQ(track_file(2), edited);
}

// The selector's own click is still down when the switch fails: the box waits for that
// release and stays until the next click, for a failed store and for a failed load alike.
TEST_F(TrackListTest, TheErrorBoxOfAFailedSwitchWaitsForTheSelectorsRelease) {
  // The two cases fail at different steps of one switch: the first while track 2 is stored, the
  // second when track 0 is opened after a store that went through.
  const struct {
    const char* name;
    std::function<void(TrackListTest&)> fail;
    const char* message;
  } cases[] = {
      {"store", [](TrackListTest& t) { t.m().dos().limit_drive_writes(0, 1000); }, kDiskFull},
      {"load", [](TrackListTest& t) { std::filesystem::remove(t.host_path(file_of(0))); },
       "　ファイルがオープンできない"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is built anew for each case, since a case may have removed a track file.
    make_three();
    c.fail(*this);
    mouse_state.x = cell_x(0);
    mouse_state.y = cell_y(0);
    mouse_state.buttons = kLeftButton;  // the click on the selector, still held
    // The queue holds the release, then the look, then a fresh click. The release has to be used
    // up without closing the box, or the look that follows would find no message.
    buttons(0);
    bool shown = false;
    const char* message = c.message;
    look([&, message] { shown = shows_text(24, 208, message, 15); });
    click_at_wait(639, 399);  // dismisses it
    on_track_selector_click(cell_x(0), cell_y(0));
    expect_all_answers_taken();
    EXPECT_TRUE(shown) << "the box is up after the release";
    EXPECT_TRUE(is_main_screen());
    // Without room again, the stores in the next round's make_three would fail.
    m().dos().limit_drive_writes(0, std::nullopt);
  }
}

// The current track is the second of three, which shows that the new one goes to the end of the
// list and not behind the current one. It is stored before the work area is filled with silence.
TEST_F(TrackListTest, AddAppendsASilentTrackNamedByItsNumberWithTheOptionDefaults) {
  make_three();
  on_track_selector_click(cell_x(1), cell_y(1));
  set_work_bytes(0, "edited");
  options.default_bits = 16;
  options.default_channels = 2;
  options.default_rate = 1;
  options.record_channel_mode = RecordChannelMode::right_only;
  marks.play_start = 8;
  add_track_command();
  EXPECT_EQ(track_count, 4);
  EXPECT_EQ(current_track, 3);
  // The number in the name is the index plus one, in four digits.
  EXPECT_EQ(track_name(3), "PCM_0004");
  const TrackEntry& e = track_table[3];
  EXPECT_EQ(e.length, 16384u);
  EXPECT_EQ(e.bits, 16);
  EXPECT_EQ(e.channels, 2);
  EXPECT_EQ(e.rate_index, 1);
  EXPECT_EQ(frame_bytes, 4);
  EXPECT_EQ(marks.play_start, 0);
  // Two channels of 16 bits make 4-byte frames, so the last one of 16384 bytes starts at 16380.
  EXPECT_EQ(marks.play_end, 16380);
  EXPECT_EQ(recording_channel_mode, RecordChannelMode::right_only);
  EXPECT_EQ(work_bytes(0, 16384), std::string(16384, '\0'));
  EXPECT_EQ(track_file(1), "edited" + b_.substr(6)) << "the track left behind was stored";
  EXPECT_FALSE(track_file(3)) << "the new track gets its file at its first store";
  // Column 22 shows the number of the current track and column 26 how many tracks there are; here
  // both are 4.
  EXPECT_TRUE(shows_text(22, 0, "004", 15));
  EXPECT_TRUE(shows_text(26, 0, "004", 15));
  EXPECT_TRUE(shows_text(23, 24, "PCM_0004", 15));
  EXPECT_EQ(frame_colour(3), 10) << "the fourth cell framed as current";

  // The new track survives a switch away and back.
  on_track_selector_click(cell_x(0), cell_y(0));
  // The click before this one left track 3 and so gave it its file; this one loads it from there.
  on_track_selector_click(cell_x(3), cell_y(3));
  EXPECT_EQ(current_track, 3);
  EXPECT_EQ(track_file(3), std::string(16384, '\0'));
}

// Filling the table by hand avoids 989 real stores. The copied entries have no files, which does
// no harm as long as none of them is selected.
TEST_F(TrackListTest, AddStopsAt990Tracks) {
  // 989 tracks (only the current one matters: the others are never read here).
  for (uint16_t i = 1; i < 989; ++i) track_table[i] = track_table[0];
  track_count = 989;
  current_track = 988;
  // Without flags the copied entry is not initialised again; the call brings the state that
  // depends on the current track into line with index 988.
  prepare_track(0);
  add_track_command();
  EXPECT_EQ(track_count, 990);
  EXPECT_EQ(current_track, 989);
  EXPECT_EQ(track_name(989), "PCM_0990");
  EXPECT_TRUE(track_file(988));
  // 989 / 15 is 65 whole pages, and 65 * 15 = 975.
  EXPECT_EQ(track_list_top, 975);
  set_work_bytes(0, "new");
  add_track_command();
  EXPECT_EQ(track_count, 990) << "no more";
  EXPECT_EQ(current_track, 989);
  // The limit is checked before the store: a refused add does not even write the current track,
  // and its new bytes stay in the work area.
  EXPECT_FALSE(track_file(989)) << "and nothing stored";
  EXPECT_EQ(work_bytes(0, 3), "new");
  EXPECT_TRUE(shows_text(22, 0, "990", 15));
  EXPECT_TRUE(shows_text(26, 0, "990", 15));
}

// The store comes before the count is raised, so a failure leaves no half-made fourth entry
// behind.
TEST_F(TrackListTest, AddAfterAFailedStoreAddsNothing) {
  make_three();
  m().dos().limit_drive_writes(0, 100);
  bool shown = false;
  look([&] { shown = shows_text(24, 208, kDiskFull, 15); });
  click_at_wait(639, 399);
  add_track_command();
  expect_all_answers_taken();
  EXPECT_TRUE(shown);
  EXPECT_EQ(track_count, 3);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(work_bytes(0, 5000), c_);
}

// Files and table entries above the deleted index each move down by one. The track then current is
// the one that moved into the gap, or the new last one if there is none: deleting 2 of 3 leaves
// index 1.
TEST_F(TrackListTest, DeleteClosesTheGapInTheFilesAndLoadsTheTrackInItsPlace) {
  struct Case {
    uint16_t deleted;
    uint16_t current_after;
    std::vector<std::string> files_after;  // of tracks 0 and 1
    std::vector<std::string> names_after;
  };
  const Case cases[] = {
      {0, 0, {b_, c_}, {"BRAVO", "CHARLIE"}},
      {1, 1, {a_, c_}, {"ALPHA", "CHARLIE"}},
      {2, 1, {a_, b_}, {"ALPHA", "BRAVO"}},  // the last, while current: the second is current
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("delete track " + std::to_string(c.deleted));
    make_three();
    ASSERT_EQ(select_track(c.deleted), error_code::kNone);
    answer_ok();
    delete_track_command();
    expect_all_answers_taken();
    EXPECT_EQ(track_count, 2);
    EXPECT_EQ(current_track, c.current_after);
    for (uint16_t i = 0; i < 2; ++i) {
      EXPECT_EQ(track_file(i), c.files_after[i]) << "track file " << i;
      EXPECT_EQ(track_name(i), c.names_after[i]);
      // Entry and file have to move together; a length left behind would load the wrong number of
      // bytes.
      EXPECT_EQ(track_table[i].length, c.files_after[i].size());
    }
    EXPECT_FALSE(track_file(2));
    const std::string& loaded = c.files_after[c.current_after];
    EXPECT_EQ(work_bytes(0, uint32_t(loaded.size())), loaded);
    // frame_bytes is read after the command, so it belongs to the track just loaded.
    EXPECT_EQ(marks.play_end, int32_t(loaded.size()) - frame_bytes);
    EXPECT_TRUE(shows_text(22, 0, c.current_after == 0 ? "001" : "002", 15));
    EXPECT_TRUE(shows_text(26, 0, "002", 15));
    EXPECT_TRUE(shows_text(23, 24, c.names_after[c.current_after].c_str(), 15));
    EXPECT_TRUE(is_main_screen()) << "the question is gone";
  }
}

// Once track 1's file cannot move to name 0, moving track 2's file to name 1 would destroy the one
// copy of track 1's samples. Both files have to keep their old names, although the count still
// drops to 2.
TEST_F(TrackListTest, AFailedRenameKeepsTheFileItWouldHaveMoved) {
  make_three();
  ASSERT_EQ(select_track(0), error_code::kNone);
  // Something the program cannot delete holds track 0's name, so track 1's file cannot take it.
  std::filesystem::remove(host_path(file_of(0)));
  std::filesystem::create_directory(host_path(file_of(0)));
  answer_ok();
  click_at_wait(639, 399);  // the track in place 0 cannot be loaded: its message
  delete_track_command();
  expect_all_answers_taken();
  EXPECT_EQ(track_count, 2);
  EXPECT_EQ(track_file(1), b_) << "the samples of the former track 1 are still on the disk";
  EXPECT_EQ(track_file(2), c_);
}

// Unlike a blocked target, a missing source does not hold up the files behind it: track 2's file
// still moves to name 1, which is free. The error appears when the now empty place 0 is loaded.
TEST_F(TrackListTest, AFailedLoadAfterTheDeleteIsShown) {
  make_three();
  ASSERT_EQ(select_track(0), error_code::kNone);
  std::filesystem::remove(host_path(file_of(1)));  // the file that would take track 0's place
  answer_ok();
  bool shown = false;
  // Queued behind the OK, so it sees the error box and not the question.
  look([&] { shown = shows_text(24, 208, "　ファイルがオープンできない", 15); });
  click_at_wait(639, 399);
  delete_track_command();
  expect_all_answers_taken();
  EXPECT_TRUE(shown);
  EXPECT_EQ(track_count, 2);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(track_file(1), c_);
}

// The added track has no file yet, so the delete must cope with a missing one. c_ can be loaded
// again because adding stored it first.
TEST_F(TrackListTest, DeletingATrackJustAddedLoadsTheLastOne) {
  make_three();
  add_track_command();
  ASSERT_EQ(current_track, 3);
  answer_ok();
  delete_track_command();
  expect_all_answers_taken();
  EXPECT_EQ(track_count, 3);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(work_bytes(0, 5000), c_);
  EXPECT_EQ(track_file(2), c_);
  EXPECT_FALSE(track_file(3));
}

// The fixture starts with one track and no answer is queued, so a question would have nothing to
// reply to it.
TEST_F(TrackListTest, TheOnlyTrackIsNotDeletedAndNothingIsAsked) {
  set_work_bytes(0, "only");
  delete_track_command();
  EXPECT_EQ(track_count, 1);
  EXPECT_EQ(work_bytes(0, 4), "only");
}

// The document is made once, outside the loop, since a cancelled command must leave it fit for the
// next case. File 1 still holding b_ shows that the edit was not stored before the question
// either.
TEST_F(TrackListTest, CancellingTheQuestionsChangesNothing) {
  make_three();
  on_track_selector_click(cell_x(1), cell_y(1));
  set_work_bytes(0, "edited");
  marks.play_start = 12;
  struct Case {
    const char* what;
    std::function<void()> command;
    const char* question;
    std::function<void(TrackListTest&)> cancel;
  } const cases[] = {
      {"TRK削除, right button", delete_track_command, "このトラックを削除します",
       [](TrackListTest& t) { t.answer_cancel(); }},
      {"TRK削除, ESC", delete_track_command, "このトラックを削除します",
       [](TrackListTest& t) { t.host().press_key(pc98::key::kEsc, 0x1B); }},
      {"新規, right button", new_document_command, "編集中のデータが失われます",
       [](TrackListTest& t) { t.answer_cancel(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;
    // The look goes into the queue before the cancelling input, so that the question is still on
    // the screen.
    look([&] { asked = shows_text(24, 208, c.question, 15); });
    c.cancel(*this);
    c.command();
    while (host().pending()) host().idle(m());
    EXPECT_TRUE(asked);
    EXPECT_EQ(track_count, 3);
    EXPECT_EQ(current_track, 1);
    EXPECT_EQ(marks.play_start, 12);
    EXPECT_EQ(work_bytes(0, 6), "edited");
    for (uint16_t i = 0; i < 3; ++i) EXPECT_TRUE(track_file(i)) << i;
    EXPECT_EQ(track_file(1), b_);
    EXPECT_TRUE(is_main_screen()) << "the main screen again";
    EXPECT_TRUE(shows_text(23, 24, "BRAVO", 15));
  }
}

// The files of the old tracks go, and the new track gets none until its first store, so name 0 is
// absent too. The document's file name returns to its default as well.
TEST_F(TrackListTest, NewDocumentLeavesOneSilentTrackAndNoFiles) {
  make_three();
  std::strcpy(current_file_name, "A:\\SONG.VX");
  answer_ok();
  new_document_command();
  expect_all_answers_taken();
  EXPECT_EQ(track_count, 1);
  EXPECT_EQ(current_track, 0);
  EXPECT_EQ(track_name(0), "PCM_0001");
  EXPECT_EQ(track_table[0].length, 16384u);
  EXPECT_STREQ(current_file_name, "UNTITLED.VX");
  EXPECT_EQ(work_bytes(0, 16384), std::string(16384, '\0'));
  for (uint16_t i = 0; i < 3; ++i) EXPECT_FALSE(track_file(i)) << i;
  EXPECT_TRUE(shows_text(22, 0, "001", 15));
  EXPECT_TRUE(shows_text(26, 0, "001", 15));
}

// A playback reads the work area, so a command that loads or clears it has to end the sound before
// it starts. Turning a page leaves the work area alone and may let the sound run.
TEST_F(TrackListTest, TheCommandsThatReplaceTheWorkAreaStopTheSoundFirst) {
  struct Case {
    const char* what;
    std::function<void(TrackListTest&)> run;
    PcmState after;
  } const cases[] = {
      {"a selector cell", [](TrackListTest&) { on_track_selector_click(cell_x(0), cell_y(0)); },
       PcmState::idle},
      // Stopped before the store, so also when the store fails.
      {"a selector cell on a full drive",
       [](TrackListTest& t) {
         // The limit is set and lifted inside the step, so that make_three can store its tracks in
         // the next round.
         t.m().dos().limit_drive_writes(0, 10);
         t.click_at_wait(639, 399);
         on_track_selector_click(cell_x(0), cell_y(0));
         t.m().dos().limit_drive_writes(0, std::nullopt);
       },
       PcmState::idle},
      {"a page arrow", [](TrackListTest&) { on_track_selector_click(kRightArrowX, kArrowY); },
       PcmState::playing},
      {"TRK追加", [](TrackListTest&) { add_track_command(); }, PcmState::idle},
      {"TRK削除",
       [](TrackListTest& t) {
         t.answer_ok();
         delete_track_command();
       },
       PcmState::idle},
      // 新規 lets a playback go on over the new, silent data.
      {"新規",
       [](TrackListTest& t) {
         t.answer_ok();
         new_document_command();
       },
       PcmState::playing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_three();
    start_playing();
    c.run(*this);
    expect_all_answers_taken();
    EXPECT_EQ(playing(), c.after);
    // Done after each case, also where the command has already stopped the sound, so that
    // start_playing finds the device closed next time.
    pcm_stop();
    pcm_close();
  }
}

}  // namespace
