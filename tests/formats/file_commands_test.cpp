// The file commands driven through the selector as a user drives them: what each type loads
// and replaces, what a save and a region save write, the progress notes, the sound stopped
// first, and the failures (a missing or bad file, a write-protected or full drive) with their
// messages and the document and the old file as they were.
#include "formats/commands/file_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "sound/pcm_device.hpp"
#include "support/file_bytes.hpp"
#include "support/file_selector_fixture.hpp"
#include "view/main_screen.hpp"

namespace selector_test {
namespace {

using quivar_test::wave_bytes;
// 8-bit WAVE data is unsigned: the work area's signed bytes with their top bit flipped.
std::string flipped(std::string s) {
  // Flipping the top bit is its own inverse, so the same helper turns work-area samples into file
  // bytes and file bytes back into samples. A silent sample 00h becomes 80h.
  for (char& c : s) c = char(c ^ 0x80);
  return s;
}

constexpr Point kPastTheList = {300, 90};  // on the page, on nothing

// User input here is scripted ahead. The helpers queue clicks, keys and looks at the screen, and
// the command called afterwards uses them up while it waits. A test must therefore queue its steps
// in the order in which the command will ask for them, and read results set by a look only after
// the command has returned.
class FileCommandsTest : public SelectorTest {
 protected:
  void SetUp() override {
    SelectorTest::SetUp();
    draw_main_screen();
  }
  // In the selector: the type, then a typed name (its extension added from the type), then
  // the action button and RETURN in the confirmation, with the pointer parked again.
  void choose(uint8_t type, const std::string& typed) {
    click(type_button(type));
    // An empty string leaves the name field alone, so the name already in current_file_name is the
    // one used.
    if (!typed.empty()) {
      click(kNameField);
      // The parameter hides the inherited function of the same name, so this-> is needed to reach
      // it.
      this->type(typed + "\r");
    }
    confirm_action();
  }
  void confirm_action() {
    // The pointer moves to the bottom right corner before RETURN is sent, so it is already out of
    // the way when the command goes on with its work.
    click(kActionButton);
    move_to({639, 399});
    key(pc98::key::kReturn, 0x0D);
  }
  // Looks for the error box's message while it waits, then dismisses it.
  void expect_message(const char* message, bool* seen) {
    // The look runs later, inside the command, so the flag behind seen and the message text must
    // both still exist then. The flag has to start as false, because nothing is written to it if
    // the command never gets as far as this look.
    look([this, message, seen] { *seen = shows_text(24, 208, message, 15); });
    click(kPastTheList);
  }
  // Two picks on the waveform at columns x0 and x1.
  void pick(int16_t x0, int16_t x1) {
    click({x0, 200});
    click({x1, 200});
  }
  // Names that begin with ~ZQ~0 are the track files, which come and go with the document. Other
  // temporary names stay in the list, so one left behind by a failed save shows up in a
  // comparison.
  std::vector<std::string> files_on_a() const {
    std::vector<std::string> names;
    for (const std::string& name : drive_a_files())
      if (name.rfind("~ZQ~0", 0) != 0) names.push_back(name);
    return names;
  }
  // track_file_name gives a full path, and read_host_file takes a name relative to the drive, so
  // the first three characters are skipped. A missing file reads as "?" instead of ending the
  // test.
  std::string stored_track(uint16_t i) {
    return read_host_file(std::string(track_file_name(i) + 3)).value_or("?");
  }
};

TEST_F(FileCommandsTest, LoadingAWaveReplacesOnlyTheCurrentTrack) {
  // Lengths from 3000 to 3400 and a seed for each track make the five stored files differ, so
  // tracks that changed places would be noticed.
  for (int i = 0; i < 5; ++i) add_track(pattern_bytes(3000 + 100 * i, uint32_t(i + 1)), 1, 8, 3, "OLD");
  ASSERT_EQ(select_track(2), error_code::kNone);
  std::vector<std::string> before;
  for (uint16_t i = 0; i < 5; ++i) before.push_back(stored_track(i));
  std::string samples = pattern_bytes(777, 9);
  // The file gets the flipped samples because the loader flips them again: work_bytes must then
  // equal the unflipped string. The 22050 Hz in the header comes back as rate index 2.
  write_host_file("TAKE1.WAV", wave_bytes(1, 8, 22050, flipped(samples)));
  choose(kTypeWav, "take1");
  load_command();
  EXPECT_EQ(track_count, 5);
  EXPECT_EQ(current_track, 2);
  EXPECT_EQ(track_name(2), "TAKE1");
  EXPECT_EQ(current_entry().length, 777u);
  EXPECT_EQ(current_entry().rate_index, 2);
  EXPECT_EQ(work_bytes(0, 777), samples);
  EXPECT_STREQ(current_file_name, "TAKE1.WAV");
  // Track 2 is left out since it is the one replaced. The others are compared by name and by the
  // bytes of their track files.
  for (uint16_t i : std::initializer_list<uint16_t>{0, 1, 3, 4}) {
    EXPECT_EQ(track_name(i), "OLD") << i;
    EXPECT_EQ(stored_track(i), before[i]) << i;
  }
}

TEST_F(FileCommandsTest, EachTypeSavesAndLoadsBack) {
  struct Case {
    uint8_t type;
    const char* typed;
    const char* file;
    uint8_t channels, bits;
  };
  const Case cases[] = {
      {kTypeWav, "song", "SONG.WAV", 2, 16},
      {kTypePc8, "song", "SONG.PC8", 1, 8},
      {kTypePhl, "song", "SONG.PHL", 1, 16},
  };
  // Each round saves known data, puts other data in its place and loads the file again. The type
  // also serves as the seed, so the three files hold different samples.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string data = pattern_bytes(4000, c.type);
    make_current(data, c.channels, c.bits, 2, "MINE");
    choose(c.type, c.typed);
    save_command();
    ASSERT_TRUE(read_host_file(c.file).has_value());
    // Zero bytes and an 8-bit mono entry replace the saved track, so the samples found afterwards,
    // and the 16 bits of the WAV and PHL cases, can only come from the load.
    make_current(std::string(4000, '\0'), 1, 8, 3, "OTHER");
    choose(c.type, "");  // the name is the one saved under
    load_command();
    EXPECT_EQ(work_bytes(0, 4000), data);
    EXPECT_EQ(current_entry().bits, c.bits);
    // The track is named after the file without its extension, not after MINE, its name when it
    // was saved.
    EXPECT_EQ(track_name(current_track), "SONG");
    drain();
  }
}

TEST_F(FileCommandsTest, AVxDocumentSavesAndLoadsBackWhole) {
  add_track(pattern_bytes(1000, 1), 1, 8, 3, "KICK");
  add_track(pattern_bytes(4000, 2), 2, 16, 0, "PAD");
  add_track(pattern_bytes(20000, 3), 1, 16, 6, "LONGNAME");
  // The entries and the stored bytes are copied now because clearing the document below overwrites
  // the table they are compared with.
  std::vector<TrackEntry> entries(track_table, track_table + 3);
  std::vector<std::string> data;
  for (uint16_t i = 0; i < 3; ++i) data.push_back(stored_track(i));
  choose(kTypeVx, "doc");
  save_command();
  EXPECT_EQ(current_track, 2) << "the current track stays current";
  ASSERT_TRUE(read_host_file("DOC.VX").has_value());

  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  // The file name is set again after the clear, as choose with an empty string takes whatever name
  // is current.
  std::strcpy(current_file_name, "DOC.VX");
  choose(kTypeVx, "");
  load_command();
  ASSERT_EQ(track_count, 3);
  EXPECT_EQ(current_track, 0);
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Eight bytes are compared at full length: LONGNAME fills them all, so no terminator can be
    // counted on.
    EXPECT_EQ(std::string(track_table[i].name, 8), std::string(entries[i].name, 8));
    EXPECT_EQ(track_table[i].length, entries[i].length);
    EXPECT_EQ(track_table[i].channels, entries[i].channels);
    EXPECT_EQ(track_table[i].bits, entries[i].bits);
    EXPECT_EQ(track_table[i].rate_index, entries[i].rate_index);
    EXPECT_EQ(stored_track(i), data[i]);
  }
}

TEST_F(FileCommandsTest, APviBankSavesAndLoadsAsVoices) {
  add_track(pattern_bytes(8270, 1), 1, 8, 3, "A");
  add_track(pattern_bytes(100, 2), 1, 8, 3, "B");
  choose(kTypePvi, "bank");
  save_command();
  std::optional<std::string> bank = read_host_file("BANK.PVI");
  ASSERT_TRUE(bank.has_value());
  EXPECT_EQ(bank->substr(0, 4), "PVI2");
  choose(kTypePvi, "");
  load_command();
  ASSERT_EQ(track_count, 2);
  // The names A and B do not survive the bank. Loading names the tracks by voice number, counted
  // from 0000.
  EXPECT_EQ(track_name(0), "PVI_0000");
  EXPECT_EQ(track_name(1), "PVI_0001");
  EXPECT_EQ(track_table[0].bits, 8);
}

TEST_F(FileCommandsTest, SavingARegion) {
  struct Case {
    const char* name;
    uint8_t channels, bits;
    int16_t end_column;  // one frame a column
    uint8_t type;
    const char* file;
    uint32_t start, end;  // the bytes of the track the file holds (nothing: end 0)
    const char* message;  // the error box, or nullptr for none
  };
  // Both picked columns belong to the region. In 8-bit mono, columns 0 to 99 are 100 frames of one
  // byte. In 16-bit stereo, columns 0 to 24 are 25 frames of four bytes, again 100 bytes.
  const Case cases[] = {
      {"8-bit mono, 0 to 99, PC8", 1, 8, 99, kTypePc8, "R.PC8", 0, 100, nullptr},
      {"16-bit stereo, frames 0 and 24, PHL", 2, 16, 24, kTypePhl, "R.PHL", 0, 100, nullptr},
      {"8-bit mono as WAV", 1, 8, 99, kTypeWav, "R.WAV", 0, 100, nullptr},
      {"VX: nothing", 1, 8, 99, kTypeVx, "R.VX", 0, 0, nullptr},
      {"PVI: nothing", 1, 8, 99, kTypePvi, "R.PVI", 0, 0, nullptr},
      {"8-bit as PHL", 1, 8, 99, kTypePhl, "R.PHL", 0, 0, " 16Bitデータではありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = pattern_bytes(16000, 7);
    make_current(data, c.channels, c.bits, 3);
    // At this magnification a column is one frame, so the picked columns can be read as frame
    // numbers.
    view.horizontal_magnification = 1;
    draw_main_screen();
    park_pointer();
    // The screen is kept before the picks and with the pointer parked, so that the cases that
    // write nothing can be checked for leaving no mark or box behind.
    std::vector<uint8_t> main_screen = planes();
    pick(0, c.end_column);
    choose(c.type, "r");
    bool seen = false;
    if (c.message) expect_message(c.message, &seen);
    save_region_command();
    std::optional<std::string> written = read_host_file(c.file);
    // Here neither the expected file nor a file of another name may appear on the drive.
    if (c.end == 0) {
      EXPECT_FALSE(written.has_value());
      EXPECT_EQ(files_on_a(), std::vector<std::string>{});
    } else if (c.type == kTypeWav) {
      ASSERT_TRUE(written.has_value());
      // A WAVE file is a header of 44 bytes followed by the region, 144 bytes in all.
      EXPECT_EQ(written->size(), 44u + 100u);
      EXPECT_EQ(written->substr(44), flipped(data.substr(0, 100)));
    } else {
      // The raw types hold the work area's bytes unchanged, without a header or a flipped bit. A
      // missing file fails this comparison too, since an empty optional never equals a string.
      EXPECT_EQ(written, data.substr(c.start, c.end - c.start));
    }
    if (c.message) {
      EXPECT_TRUE(seen);
    } else if (c.end == 0) {
      EXPECT_EQ(planes(), main_screen) << "nothing shown";
    }
    // The file has to go before the next case, which may expect an empty drive.
    std::filesystem::remove(drive_a() / c.file);
    drain();
  }
}

// Even with nothing to copy, the command makes a valid file: the 44-byte header and no data.
TEST_F(FileCommandsTest, ARegionOfAnEmptyTrackHoldsNoSample) {
  make_current("", 2, 16, 3);
  pick(100, 200);
  choose(kTypeWav, "empty");
  save_region_command();
  std::optional<std::string> written = read_host_file("EMPTY.WAV");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->size(), 44u) << "the picked frame lies past the data";
}

// Each right click cancels one step further on: the selector, the first pick, the selector after
// both picks, and the confirmation. The empty queue at the end shows that no command returned with
// its input unread or asked for a step out of turn.
TEST_F(FileCommandsTest, CancellingWritesNothing) {
  make_current(pattern_bytes(1000, 1), 1, 8, 3);
  std::vector<std::string> before = files_on_a();
  click({300, 200}, kRightButton);  // the selector
  save_command();
  click({300, 200}, kRightButton);  // the first pick
  save_region_command();
  pick(0, 10);
  click({300, 200}, kRightButton);  // the selector after the picks
  save_region_command();
  click(type_button(kTypeWav));
  click(kActionButton);
  click({300, 200}, kRightButton);  // the confirmation
  save_command();
  EXPECT_EQ(files_on_a(), before);
  EXPECT_EQ(host().pending(), 0u) << "each cancel ended its command";
}

TEST_F(FileCommandsTest, FailedLoadsShowTheirMessageAndKeepTheDocument) {
  struct Case {
    const char* name;
    // This is passed on as a C string, so a zero byte would end it early. The zeros in the cases
    // are the character 0.
    const char* file_bytes;  // nullptr: no file
    uint8_t type;
    const char* message;
  };
  // The missing file must stay the first case, because the later ones leave BAD.WAV and BAD.VX on
  // the drive.
  const Case cases[] = {
      {"missing", nullptr, kTypeWav, "　ファイルがオープンできない"},
      {"not a WAVE file", "RIFX0000WAVEfmt 0000000000000000000000000000", kTypeWav,
       "　　ＷＡＶＥ形式ではありません"},
      {"not a VX file", "XV!0000000000000000000000", kTypeVx, "　　VXFormatではありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = pattern_bytes(5000, 3);
    make_current(data, 1, 8, 3, "KEEP");
    // The same bytes go under both names, so the file is found whichever extension the chosen type
    // adds.
    if (c.file_bytes) write_host_file("BAD.WAV", c.file_bytes);
    if (c.file_bytes) write_host_file("BAD.VX", c.file_bytes);
    choose(c.type, "bad");
    bool seen = false;
    expect_message(c.message, &seen);
    load_command();
    EXPECT_TRUE(seen);
    EXPECT_EQ(track_count, 1);
    EXPECT_EQ(track_name(0), "KEEP");
    EXPECT_EQ(current_entry().length, 5000u);
    EXPECT_EQ(work_bytes(0, 5000), data);
    drain();
  }
}

TEST_F(FileCommandsTest, FailedSavesLeaveTheOldFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(pc98::Dos&)> drive;
    uint8_t type;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"write-protected, WAV", [](pc98::Dos& d) { d.set_write_protected(0, true); }, kTypeWav, "OLD.WAV",
       "　ファイルがオープンできない"},
      {"full, WAV", [](pc98::Dos& d) { d.limit_drive_writes(0, 1000); }, kTypeWav, "OLD.WAV",
       "　　　書き込みエラー"},
      {"full, PC8", [](pc98::Dos& d) { d.limit_drive_writes(0, 1000); }, kTypePc8, "OLD.PC8",
       "　　　書き込みエラー"},
      // Room for the track file that the save stores first, not for the document.
      {"full, VX", [](pc98::Dos& d) { d.limit_drive_writes(0, 16384 + 1000); }, kTypeVx, "OLD.VX",
       "　　　書き込みエラー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = pattern_bytes(16384, 4);
    make_current(data, 1, 8, 3, "NEW");
    write_host_file(c.file, "the old file");
    // Files of earlier cases are still on the drive, so the list is taken anew each time, after
    // this case's old file has been written.
    std::vector<std::string> before = files_on_a();
    std::strcpy(current_file_name, c.file);
    click(type_button(c.type));
    confirm_action();
    bool seen = false;
    expect_message(c.message, &seen);
    // The drive is restricted only now, when the old file and the script are ready, so that the
    // limit counts against the save alone. With 1000 bytes of room, the 16384 bytes of the track
    // cannot fit.
    c.drive(m().dos());
    save_command();
    // The drive is put back to normal before the checks, and so that the next case can prepare its
    // own files.
    m().dos().set_write_protected(0, false);
    m().dos().limit_drive_writes(0, std::nullopt);
    EXPECT_TRUE(seen);
    EXPECT_EQ(read_host_file(c.file), "the old file");
    EXPECT_EQ(files_on_a(), before) << "no temporary file left";
    EXPECT_EQ(work_bytes(0, 16384), data) << "the track as it was";
    drain();
  }
}

TEST_F(FileCommandsTest, TheProgressNotes) {
  // A missing file or directory stops at the disk-error prompt, with the note still drawn
  // behind the text screen.
  disk_error_prompt_enabled = 1;
  struct Case {
    const char* name;
    std::function<void()> command;
    const char* file;
    const char* note;
  };
  const Case cases[] = {
      {"load", load_command, "NOSUCH.WAV", "読み込み中"},
      {"save", save_command, "NODIR\\X.WAV", "書き込み中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(current_file_name, c.file);
    click(type_button(kTypeWav));
    confirm_action();
    bool note = false, prompt = false;
    // The look runs while the prompt waits for a key. The prompt turns the graphics off, but the
    // note can still be read from the graphics planes.
    look([&] {
      note = shows_text(35, 208, c.note, 15);
      prompt = !m().display().graphics_shown();
    });
    // ESC answers the disk-error prompt. Then the command shows its own error box, which takes a
    // click to dismiss.
    key(pc98::key::kEsc, 0x1B);
    bool seen = false;
    expect_message("　ファイルがオープンできない", &seen);
    c.command();
    EXPECT_TRUE(note);
    EXPECT_TRUE(prompt) << "the prompt was up";
    EXPECT_TRUE(seen);
    drain();
    // A key left in the buffer could answer the next case's confirmation too early.
    flush_keyboard();
  }
}

TEST_F(FileCommandsTest, LoadingAndSavingStopTheSound) {
  ASSERT_EQ(pcm_open(0, 8192), 0);
  // The long sample is used where the work area can hold 300000 bytes; a smaller one gets 16000.
  make_current(pattern_bytes(300000 > work_area_bytes() ? 16000 : 300000, 5), 1, 8, 7);
  write_host_file("TAKE.WAV", wave_bytes(1, 8, 4130, std::string(1000, '\x80')));
  for (auto command : {load_command, save_command}) {
    // The length is read afresh in each round: the load in the first round leaves a track of 1000
    // bytes, and that is what plays before the save.
    pcm_play(work_handle, 0, current_entry().length, 7, 8, 1, 0);
    uint32_t position = 0, remaining = 0;
    // Playback must be running at this point, or finding it idle after the command would prove
    // nothing.
    ASSERT_EQ(pcm_status(&position, &remaining), PcmState::playing);
    std::strcpy(current_file_name, "TAKE.WAV");
    click(type_button(kTypeWav));
    confirm_action();
    command();
    EXPECT_EQ(pcm_status(&position, &remaining), PcmState::idle);
    drain();
  }
  pcm_close();
}

}  // namespace
}  // namespace selector_test
