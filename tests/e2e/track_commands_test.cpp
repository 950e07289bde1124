// The track selector, TRK追加, TRK削除 and 新規, and the format changes of TRK情報, as the user
// meets them in the editor: the screen afterwards, and the document's tracks, as a VX save at
// the end writes them (the track files are the run's own and go with it).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "edit/commands/track_format_commands.hpp"

namespace e2e {
namespace {

// The exit status of a run whose script ends without kQuit. Scripts here that end in kSaveDocument
// or a dump expect it, so for them 3 is the good result; the ones that end in kQuit expect 0.
constexpr int kScriptUsedUp = 3;

// システム items.
const std::string kAddTrack = command("システム", "TRK追加"), kDeleteTrack = command("システム", "TRK削除"),
                  kNewDocument = command("システム", "新規");
// TRK情報 items.
const std::string kRate = command("TRK情報", "周波数変更"), kChannels = command("TRK情報", "ＣＨ数変更"),
                  kWidth = command("TRK情報", "ビット変更"), kRename = command("TRK情報", "TRK名変更");
// Both aim at the same spot: the mouse button decides, left to accept and right to cancel.
const std::string kOk = click(ok_button()), kCancel = right_click(ok_button());
// The cell's place on the page now shown, from 0, not a track number: on the second page cell(0)
// picks track 16.
std::string cell(int i) { return click(track_cell(i)); }
const std::string kPageLeft = click(page_left()), kPageRight = click(page_right());
// Row `row` of the list of rates, of channel counts or of widths.
std::string rate_row(int row) { return click(list_row(kRateListX, kRateListY, row)); }
// As the format cases below use them, row 0 is mono, 1 stereo, 2 mono labelled Lch and 3 mono
// labelled Rch.
std::string channels_row(int row) { return click(list_row(kChannelCountListX, kChannelCountListY, row)); }
// Row 0 is 8 bits and row 1 is 16 bits.
std::string width_row(int row) { return click(list_row(kWidthListX, kWidthListY, row)); }

// Saves the document as DOC.VX: the type VX, the typed name, 保存開始 and RETURN.
const std::string kSaveDocument = key("S") + save_as(kTypeVx, "doc");
// The colour of the left edge of selector cell i's frame.
uint8_t frame_colour(const Screen& s, int i) { return s.at(4 + 32 * (i % 4), 16 * (i / 4) + 8); }
// The track line: the current track and the count, from 1.
::testing::AssertionResult track_line(const Screen& s, const char* current, const char* count) {
  // Both numbers are compared as drawn, three digits with leading zeros, and the first that
  // differs is the one reported.
  if (!text_at(s, 22, 0, current, 15)) return ::testing::AssertionFailure() << "current " << current;
  if (!text_at(s, 26, 0, count, 15)) return ::testing::AssertionFailure() << "count " << count;
  return ::testing::AssertionSuccess();
}

// A test writes its input with make_song, make_tracks or write_file, does everything in one run,
// then checks the dumps and the saved document. document_tracks reads DOC.VX, so the script must
// have gone through kSaveDocument first.
class TrackCommandsTest : public EditorTest {
 protected:
  // SONG.VX: A (3000 bytes of 20), B (5000 of -20), C (4000 of 40), 8-bit mono.
  void make_song() {
    // Length and sample value both differ from track to track, so either the byte count on the
    // screen or the saved bytes tell which track is which.
    write_file("A.WAV", wave8(std::vector<int8_t>(3000, 20)));
    write_file("B.WAV", wave8(std::vector<int8_t>(5000, -20)));
    write_file("C.WAV", wave8(std::vector<int8_t>(4000, 40)));
    ASSERT_EQ(convert({"A.WAV", "B.WAV", "C.WAV", "SONG.VX"}), 0);
  }
  // A VX of n tracks of two bytes each, named T.
  void make_tracks(int n, const std::string& name) {
    write_file("T.WAV", wave8({1, 2}));
    // The same file name n times over, then the output name last: n tracks from a single WAV.
    std::vector<std::string> args(size_t(n), "T.WAV");
    args.push_back(name);
    ASSERT_EQ(convert(args), 0);
  }
  static std::string bytes_of(size_t n, int8_t v) { return std::string(n, char(v)); }
  // The samples of each track of DOC.VX (the header, the 20-byte entries, the data).
  std::vector<std::string> document_tracks() {
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value. The explicit return below is what keeps a missing or short file from being read.
    std::optional<std::string> vx = read_file("DOC.VX");
    EXPECT_TRUE(vx) << "DOC.VX was saved";
    if (!vx || vx->size() < 16) return {};
    // Each byte goes through uint8_t before it is widened; a plain char of 0x80 or more could be
    // negative and would fill the upper bits with ones.
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t((*vx)[at])) | uint32_t(uint8_t((*vx)[at + 1])) << 8 |
             uint32_t(uint8_t((*vx)[at + 2])) << 16 | uint32_t(uint8_t((*vx)[at + 3])) << 24;
    };
    // The track count is a 16-bit little-endian number at offset 4. With three tracks the sample
    // data starts at 16 + 20 * 3 = 76.
    size_t count = uint8_t((*vx)[4]) | size_t(uint8_t((*vx)[5])) << 8;
    size_t data = 16 + 20 * count;
    std::vector<std::string> tracks;
    // An entry begins with the track's offset, counted from the start of the data and not of the
    // file, followed by its length in bytes. substr cuts a length that runs past the end of the
    // file, so a truncated track comes back short and fails the comparison.
    for (size_t i = 0; i < count; ++i)
      tracks.push_back(vx->substr(data + le32(16 + 20 * i), le32(16 + 20 * i + 4)));
    return tracks;
  }
};

// Nothing in this script quits or saves. The run must still report why it ended, remove its track
// files and print the normal closing text.
TEST_F(TrackCommandsTest, ARunWhoseScriptRunsOutEndsAsEveryOtherEnd) {
  make_song();
  RunResult r = run(cell(1) + cell(2), {"song.vx"});
  EXPECT_EQ(r.status, kScriptUsedUp) << r.err;
  EXPECT_NE(r.err.find("after the last command of PC98_SCRIPT"), std::string::npos) << r.err;
  EXPECT_TRUE(track_files_left().empty());
  EXPECT_EQ(r.out, exit_text_then(u8"正常終了"));
}

TEST_F(TrackCommandsTest, DeletingTheFirstOfThreeMovesTheFilesAndLoadsTheFormerSecond) {
  make_song();
  // The dump comes before cell(1), so it shows what the deletion itself made current. The click
  // then switches to the second track, formerly C, before the save, so the renumbered tracks are
  // also used once.
  RunResult r = run(kDeleteTrack + kOk + dump("deleted.dump") + cell(1) + kSaveDocument, {"song.vx"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  Screen s = screen("deleted.dump");
  EXPECT_TRUE(track_line(s, "001", "002"));
  EXPECT_TRUE(text_at(s, 23, 24, "B", 15));
  EXPECT_TRUE(text_at(s, 51, 24, "00005000", 15));
  // A selector number is drawn in colour 15 where a track exists and in 14 where there is none.
  EXPECT_TRUE(text_at(s, 5, 0, "002", 15));
  EXPECT_TRUE(text_at(s, 9, 0, "003", 14)) << "no third track";
  EXPECT_EQ(frame_colour(s, 0), 10);
  EXPECT_EQ(document_tracks(), (std::vector<std::string>{bytes_of(5000, -20), bytes_of(4000, 40)}));
}

TEST_F(TrackCommandsTest, DeletingTheLastOfThreeWhileCurrentMakesTheSecondCurrent) {
  make_song();
  // cell(2) is the third track. Once it is gone its position no longer exists, so the current
  // track has to move back to the second, and the third cell loses its highlight (10 becomes 2).
  RunResult r = run(cell(2) + kDeleteTrack + kOk + dump("deleted.dump") + kSaveDocument, {"song.vx"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  Screen s = screen("deleted.dump");
  EXPECT_TRUE(track_line(s, "002", "002"));
  EXPECT_TRUE(text_at(s, 23, 24, "B", 15));
  EXPECT_TRUE(text_at(s, 51, 24, "00005000", 15));
  EXPECT_EQ(frame_colour(s, 1), 10);
  EXPECT_EQ(frame_colour(s, 2), 2);
  EXPECT_EQ(document_tracks(), (std::vector<std::string>{bytes_of(3000, 20), bytes_of(5000, -20)}));
}

TEST_F(TrackCommandsTest, ATrackJustAddedIsSilentAndCanBeDeleted) {
  write_file("KICK.WAV", wave8(std::vector<int8_t>(3000, 20)));
  // No cell is clicked between adding and deleting: the added track is already the current one, so
  // it is the one deleted.
  RunResult r =
      run(kAddTrack + dump("added.dump") + kDeleteTrack + kOk + dump("deleted.dump") + kSaveDocument,
          {"kick.wav"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  Screen added = screen("added.dump");
  EXPECT_TRUE(track_line(added, "002", "002"));
  EXPECT_TRUE(text_at(added, 23, 24, "PCM_0002", 15));
  // A new track is 16384 bytes long; its name is PCM_ and the track number in four digits.
  EXPECT_TRUE(text_at(added, 51, 24, "00016384", 15));
  EXPECT_EQ(frame_colour(added, 1), 10);
  Screen deleted = screen("deleted.dump");
  EXPECT_TRUE(track_line(deleted, "001", "001"));
  EXPECT_TRUE(text_at(deleted, 23, 24, "KICK", 15));
  EXPECT_TRUE(text_at(deleted, 51, 24, "00003000", 15));
  EXPECT_EQ(document_tracks(), std::vector<std::string>{bytes_of(3000, 20)});
}

TEST_F(TrackCommandsTest, From989TracksTrkAddMakes990AndNoMore) {
  make_tracks(989, "BIG.VX");
  RunResult r =
      run(kAddTrack + dump("990.dump") + kAddTrack + dump("again.dump") + kSaveDocument, {"big.vx"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  // The second TRK追加 must leave everything as the first did, so both dumps get the same checks.
  for (const char* name : {"990.dump", "again.dump"}) {
    SCOPED_TRACE(name);
    Screen s = screen(name);
    EXPECT_TRUE(track_line(s, "990", "990"));
    EXPECT_TRUE(text_at(s, 23, 24, "PCM_0990", 15));
    // A page holds 15 tracks and 990 = 66 * 15, so the last page runs from 976 to 990. Track 990
    // is its cell 14, in the third column of the fourth row.
    EXPECT_TRUE(text_at(s, 1, 0, "976", 15)) << "the last page";
    EXPECT_TRUE(text_at(s, 9, 48, "990", 15));
    EXPECT_EQ(frame_colour(s, 14), 10);
  }
  std::vector<std::string> tracks = document_tracks();
  // ASSERT, because the indexes below would run past the end of a shorter list.
  ASSERT_EQ(tracks.size(), 990u);
  EXPECT_EQ(tracks[0], std::string("\x01\x02"));
  EXPECT_EQ(tracks[988], std::string("\x01\x02"));
  EXPECT_EQ(tracks[989], std::string(16384, '\0')) << "the added track, silent";
}

TEST_F(TrackCommandsTest, TheSelectorPagesWith15And16Tracks) {
  // Fifteen tracks just fill one page, so there is no second page to turn to; the sixteenth is the
  // first to need one.
  make_tracks(15, "T15.VX");
  RunResult r = run(kPageRight + dump("15.dump") + kQuit, {"t15.vx"});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen s15 = screen("15.dump");
  EXPECT_TRUE(text_at(s15, 1, 0, "001", 15)) << "> does nothing with 15 tracks";
  EXPECT_TRUE(text_at(s15, 9, 48, "015", 15));
  // The pixel at (116, 56) belongs to the mark for later pages and the one at (100, 56) to that
  // for earlier pages. Either is 10 when the current track lies that way and 2 otherwise.
  EXPECT_EQ(s15.at(116, 56), 2);

  make_tracks(16, "T16.VX");
  // On page two cell(1) would be track 17, which does not exist, and cell(0) is track 16. Each
  // dump follows one click, so a wrong selection can be pinned to its step.
  r = run(kPageRight + dump("page2.dump") + cell(1) + dump("nothing.dump") + cell(0) + dump("sixteen.dump") +
              kPageLeft + dump("page1.dump") + kQuit,
          {"t16.vx"});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen page2 = screen("page2.dump");
  EXPECT_TRUE(track_line(page2, "001", "016")) << "turning a page selects nothing";
  EXPECT_TRUE(text_at(page2, 1, 0, "016", 15));
  EXPECT_TRUE(text_at(page2, 5, 0, "017", 14));
  EXPECT_TRUE(text_at(page2, 9, 48, "030", 14));
  EXPECT_EQ(page2.at(100, 56), 10) << "the current track lies on the earlier page";
  // Track 1 is current and has cell 0 on its own page; the highlight must not appear on cell 0 of
  // this page, which is track 16.
  EXPECT_EQ(frame_colour(page2, 0), 2);
  Screen nothing = screen("nothing.dump");
  EXPECT_TRUE(track_line(nothing, "001", "016")) << "the empty cell selects nothing";
  Screen sixteen = screen("sixteen.dump");
  EXPECT_TRUE(track_line(sixteen, "016", "016"));
  EXPECT_EQ(frame_colour(sixteen, 0), 10);
  EXPECT_EQ(sixteen.at(100, 56), 2);
  Screen page1 = screen("page1.dump");
  EXPECT_TRUE(track_line(page1, "016", "016"));
  EXPECT_TRUE(text_at(page1, 1, 0, "001", 15));
  EXPECT_EQ(page1.at(116, 56), 10) << "the current track lies on the later page";
  EXPECT_EQ(frame_colour(page1, 0), 2);
}

TEST_F(TrackCommandsTest, CancellingTrkDeleteAndNewChangesNothing) {
  make_song();
  // The menu is opened before the first dump and the later steps use item() alone, so the screens
  // compared pixel by pixel all have the menu in the same state. One question is cancelled with
  // the right button, the other with ESC.
  RunResult r = run(cell(1) + menu("システム") + dump("before.dump") + item("システム", "TRK削除") +
                        dump("asked1.dump") + kCancel + dump("delete.dump") + item("システム", "新規") +
                        dump("asked2.dump") + key("ESC") + dump("new.dump") + kSaveDocument,
                    {"song.vx"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  Screen before = screen("before.dump");
  EXPECT_TRUE(track_line(before, "002", "003"));
  EXPECT_TRUE(text_at(before, 23, 24, "B", 15));
  // Shows that each question really came up; without this, the pixel comparisons would also pass
  // if the clicks had done nothing.
  EXPECT_TRUE(text_at(screen("asked1.dump"), 24, 208, "このトラックを削除します", 15));
  EXPECT_TRUE(text_at(screen("asked2.dump"), 24, 208, "編集中のデータが失われます", 15));
  EXPECT_EQ(screen("delete.dump").pixels, before.pixels);
  EXPECT_EQ(screen("new.dump").pixels, before.pixels);
  EXPECT_EQ(document_tracks(),
            (std::vector<std::string>{bytes_of(3000, 20), bytes_of(5000, -20), bytes_of(4000, 40)}));
}

TEST_F(TrackCommandsTest, NewDocumentLeavesOneSilentTrackAndDeletesTheFiles) {
  make_song();
  RunResult r = run(kNewDocument + dump("asked.dump") + kOk + dump("new.dump"), {"song.vx"});
  ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
  EXPECT_TRUE(text_at(screen("asked.dump"), 24, 208, "編集中のデータが失われます", 15));
  Screen s = screen("new.dump");
  EXPECT_TRUE(track_line(s, "001", "001"));
  EXPECT_TRUE(text_at(s, 23, 24, "PCM_0001", 15));
  EXPECT_TRUE(text_at(s, 51, 24, "00016384", 15));
  // Colour 14: no second track is left.
  EXPECT_TRUE(text_at(s, 5, 0, "002", 14));
  EXPECT_TRUE(track_files_left().empty());
}

// The information line after the format changes, and the samples in the document saved at
// the end exactly as they were read.
TEST_F(TrackCommandsTest, FormatChangesRelabelTheTrack) {
  struct Case {
    const char* what;
    std::string wave;
    std::string stored;  // the samples as the editor holds them
    std::string script;
    const char *bits, *channels, *rate, *name;
  };
  std::string pcm8;
  for (int i = 0; i < 1000; ++i) pcm8 += char(i * 7);
  // 8-bit WAV samples are unsigned with silence at 0x80, while the editor holds them signed.
  // Flipping the top bit converts them: 0x80 becomes 0 and 0x00 becomes -128.
  std::string signed8 = pcm8;
  for (char& c : signed8) c = char(uint8_t(c) ^ 0x80);
  std::string pcm16, big16;  // little-endian in the file, high byte first in the editor
  // The low byte is i and the high byte i * 3, both wrapping at 256, so swapped or lost bytes show
  // up. That makes 2000 bytes: 1000 mono samples or 500 stereo frames.
  for (int i = 0; i < 1000; ++i) {
    pcm16 += char(i);
    pcm16 += char(i * 3);
    big16 += char(i * 3);
    big16 += char(i);
  }
  // Rate rows 0, 1 and 7 are 44100, 33080 and 4130 Hz. A file at 11025 Hz is shown as 11030 even
  // with no rate chosen. Typed names come out in capitals and are cut to eight letters.
  const Case cases[] = {
      {"8-bit mono to 44100 Hz, stereo, 16 bits", wave_pcm(pcm8, 1, 8, 16540), signed8,
       kRate + rate_row(0) + kChannels + channels_row(1) + kWidth + width_row(1), "16", "2", "44100", "TAKE"},
      {"16-bit stereo to 4130 Hz, Lch mono, 8 bits", wave_pcm(pcm16, 2, 16, 44100), big16,
       kRate + rate_row(7) + kChannels + channels_row(2) + kWidth + width_row(0), "08", "1", "04130", "TAKE"},
      {"16-bit mono to Rch mono (still mono), 33080 Hz", wave_pcm(pcm16, 1, 16, 22050), big16,
       kChannels + channels_row(3) + kRate + rate_row(1), "16", "1", "33080", "TAKE"},
      {"8-bit stereo, mono; the list cancelled", wave_pcm(pcm8, 2, 8, 11025), signed8,
       kChannels + channels_row(0) + kWidth + right_click(kPark), "08", "1", "11030", "TAKE"},
      {"renamed", wave_pcm(pcm8, 1, 8, 16540), signed8, kRename + "type snare\nkey RETURN\n", "08", "1",
       "16540", "SNARE"},
      {"renamed to nine letters", wave_pcm(pcm8, 1, 8, 16540), signed8,
       kRename + "type abcdefghi\nkey RETURN\n", "08", "1", "16540", "ABCDEFGH"},
      {"rename cancelled", wave_pcm(pcm8, 1, 8, 16540), signed8, kRename + "type drums\nkey ESC\n", "08", "1",
       "16540", "TAKE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("TAKE.WAV", c.wave);
    RunResult r = run(c.script + dump("after.dump") + kSaveDocument, {"take.wav"});
    ASSERT_EQ(r.status, kScriptUsedUp) << r.err;
    Screen s = screen("after.dump");
    EXPECT_TRUE(text_at(s, 33, 24, c.bits, 15));
    EXPECT_TRUE(text_at(s, 39, 24, c.channels, 15));
    EXPECT_TRUE(text_at(s, 43, 24, c.rate, 15));
    EXPECT_TRUE(text_at(s, 23, 24, c.name, 15));
    // The byte count follows the stored data, not the new labels: 1000 bytes relabelled as 16-bit
    // stereo are still 1000.
    EXPECT_TRUE(text_at(s, 51, 24, c.stored.size() == 1000 ? "00001000" : "00002000", 15))
        << "the length in bytes";
    std::vector<std::string> tracks = document_tracks();
    EXPECT_EQ(tracks, std::vector<std::string>{c.stored}) << "every sample byte as it was";
    // All cases share one directory. With the old DOC.VX gone, a case whose save fails cannot pass
    // on the file of the case before it.
    std::filesystem::remove(dir() / "DOC.VX");
  }
}

}  // namespace
}  // namespace e2e
