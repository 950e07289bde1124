// Files as a user meets them on the headless host: the file on the command line, the file
// selector with its types, names, directories, drives and scrolling, and loading, saving
// and saving a range in each format, checked on the screen and in the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "formats/adpcm.hpp"
#include "support/file_bytes.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The screen dumped with the pointer away from every text and from the scroll bar, on the
// main screen and in the selector.
std::string shot(const std::string& name) { return dump(name, kParkAway); }
// The right button, which cancels the selector, its question and the pickers.
const std::string kCancel = right_click(wave(300));

// The selector's places.
std::string choose_type(int type) { return click(type_button(type)); }
const std::string kAction = click(action_button()), kField = click(name_field());
std::string typed(const std::string& name) { return kField + type(name) + key("RETURN"); }

using quivar_test::le16;
std::string bytes_of(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return s;
}
// 8-bit WAVE data is unsigned, the editor's samples signed; 16-bit WAVE words are little-
// endian, the editor's big-endian.
std::string flipped(std::string s) {
  for (char& c : s) c = char(c ^ 0x80);
  return s;
}
std::string swapped(std::string s) {
  for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

// The information line: the name (column 23) and the length's eight digits (51..58).
::testing::AssertionResult shows_track(const Screen& s, const std::string& name, uint32_t length) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08u", length);
  ::testing::AssertionResult r = text_at(s, 23, 24, name, 15);
  if (!r) return r << " (the name " << name << ")";
  r = text_at(s, 51, 24, digits, 15);
  if (!r) return r << " (the length " << digits << ")";
  return r;
}
::testing::AssertionResult shows_name_field(const Screen& s, const std::string& name) {
  return text_at(s, 9, 104, name, 15);
}

class FilesTest : public EditorTest {};

// ---- The file named at start-up

TEST_F(FilesTest, AMissingStartUpFileEndsWithItsMessage) {
  RunResult r = run("key ESC\n", {"NOSUCH.WAV"});  // ESC at the disk-error prompt
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, exit_text_then(u8"　ファイルがオープンできない"));
  EXPECT_TRUE(track_files_left().empty());
}

TEST_F(FilesTest, AStartUpNameWithoutAKnownExtensionOpensOneEmptyTrack) {
  write_file("README.TXT", "not samples");
  RunResult r = run(shot("main.dump") + key("L") + shot("selector.dump") + kCancel + kQuit, {"readme.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(shows_track(screen("main.dump"), "PCM_0001", 16384));
  EXPECT_TRUE(text_at(screen("main.dump"), 22, 0, "001", 15) &&
              text_at(screen("main.dump"), 26, 0, "001", 15))
      << "track 1 of 1";
  EXPECT_TRUE(shows_name_field(screen("selector.dump"), "README.TXT")) << "and that file name";
}

TEST_F(FilesTest, TwoExtensionsRunBothReadersAndTheWaveReaderDecides) {
  write_file("A.VX.WAV", wave8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  RunResult loaded = run(shot("a.dump") + kQuit, {"a.vx.wav"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_TRUE(shows_track(screen("a.dump"), "A", 10));

  // A VX document under such a name: the VX reader loads it, then the WAVE reader refuses it
  // and its message ends the program.
  write_file("T.WAV", wave8({1, 2, 3}));
  ASSERT_EQ(convert({"T.WAV", "B.VX"}), 0);
  fs::rename(dir() / "B.VX", dir() / "B.VX.WAV");
  RunResult refused = run("", {"B.VX.WAV"});
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, exit_text_then(u8"　　ＷＡＶＥ形式ではありません"));
  EXPECT_TRUE(track_files_left().empty());
}

TEST_F(FilesTest, StartUpNamesReachHostFilesOfAnyForm) {
  struct Case {
    const char* host;  // the host file, relative to the start-up directory
    const char* word;  // the command line's file name
    const char* track;
  };
  const Case cases[] = {
      {"take1.wav", "take1.wav", "TAKE1"},
      {"Important Take.wav", "IMPORT~1.WAV", "IMPORT~1"},        // through its alias
      {"Important Take.wav", "Important Take.wav", "IMPORTAN"},  // whole
      {"samples/take1.wav", "samples/take1.wav", "TAKE1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    fs::create_directories((dir() / c.host).parent_path());
    std::vector<int8_t> samples(123, 40);
    write_file(c.host, wave8(samples));
    RunResult r = run(shot("t.dump") + kQuit, {c.word});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(shows_track(screen("t.dump"), c.track, 123));
    fs::remove(dir() / c.host);
  }
}

// ---- The selector

TEST_F(FilesTest, TheTypesTheTypedNameAndTheConfirmation) {
  write_file("T.WAV", wave8({5, 6, 7}));
  write_file("SONG.WAV", wave8({1, 2, 3, 4, 5}));
  ASSERT_EQ(convert({"T.WAV", "SONG.VX"}), 0);
  RunResult r = run(key("L") + choose_type(kTypeWav) + shot("wav.dump") + choose_type(kTypePhl) +
                        shot("phl.dump") + choose_type(kTypeVx) + typed("song") + shot("typed.dump") +
                        kAction + shot("confirm.dump") + key("RETURN") + shot("loaded.dump") + key("L") +
                        choose_type(kTypeWav) + kAction + shot("wav_confirm.dump") + kCancel + kQuit,
                    {"song.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen wav = screen("wav.dump");
  EXPECT_TRUE(shows_name_field(wav, "SONG.WAV"));
  EXPECT_TRUE(text_at(wav, 22, 380, ".PHL", 3)) << "marked: the track has 8 bits";
  EXPECT_TRUE(text_at(wav, 16, 380, ".PC8", 15));
  EXPECT_TRUE(shows_name_field(screen("phl.dump"), "SONG.PHL"));
  EXPECT_TRUE(text_at(screen("phl.dump"), 22, 381, ".PHL", 3)) << "pressed, still marked";
  EXPECT_TRUE(shows_name_field(screen("typed.dump"), "SONG.VX "));
  EXPECT_TRUE(text_at(screen("confirm.dump"), 24, 208, "VX  ファイルを読み込みます", 15));
  // A VX file holds even lengths: the converter kept 2 of the 3 bytes.
  EXPECT_TRUE(shows_track(screen("loaded.dump"), "T", 2)) << "SONG.VX was loaded";
  EXPECT_TRUE(text_at(screen("wav_confirm.dump"), 24, 208, "WAV ファイルを読み込みます", 15));
}

TEST_F(FilesTest, DirectoriesDrivesAndAliases) {
  fs::create_directories(dir() / "SAMPLES");
  fs::create_directories(dir() / "other");
  write_file("SAMPLES/KICK.WAV", wave8({1}));
  write_file("Important Take.wav", wave8({1, 2, 3, 4}));
  write_file("other/ON_B.WAV", wave8({1, 2}));
  // The root lists, sorted by host name: IMPORT~1.WAV ("Important Take.wav"), SAMPLES, and
  // this test's own script is no WAVE file.
  RunResult r =
      run(key("L") + choose_type(kTypeWav) + shot("root.dump") + click(entry(1)) + shot("samples.dump") +
              click(entry(1)) + shot("up.dump") + move(entry(0)) + "wait 20\ndump hover.dump\n" +
              click(entry(0)) + shot("picked.dump") + click(drive_button(1)) + shot("b.dump") +
              click(drive_button(0)) + kAction + key("RETURN") + shot("loaded.dump") + kQuit,
          {}, {{"PC98_DRIVE_B", (dir() / "other").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen root = screen("root.dump");
  EXPECT_TRUE(text_at(root, 9, 80, "A:\\", 15));
  EXPECT_TRUE(text_at(root, 2, 128, "IMPORT~1.WAV", 15)) << "a long name's alias";
  EXPECT_TRUE(text_at(root, 17, 128, "/", 14) && text_at(root, 18, 128, "SAMPLES", 15));
  Screen samples = screen("samples.dump");
  EXPECT_TRUE(text_at(samples, 9, 80, "A:\\SAMPLES\\", 15));
  // The pointer that clicked SAMPLES (entry 1) lights the entry now there.
  EXPECT_TRUE(text_at(samples, 2, 128, ".", 15) && text_at(samples, 18, 128, "..", 13) &&
              text_at(samples, 34, 128, "KICK.WAV", 15));
  EXPECT_TRUE(text_at(screen("up.dump"), 9, 80, "A:\\", 15)) << "\"..\" leads back to the root";
  EXPECT_TRUE(text_at(screen("hover.dump"), 2, 128, "IMPORT~1.WAV", 13)) << "lit under the pointer";
  EXPECT_TRUE(shows_name_field(screen("picked.dump"), "IMPORT~1.WAV"));
  Screen b = screen("b.dump");
  EXPECT_TRUE(text_at(b, 9, 80, "B:\\", 15));
  EXPECT_TRUE(text_at(b, 2, 128, "ON_B.WAV", 15));
  EXPECT_TRUE(shows_track(screen("loaded.dump"), "IMPORT~1", 4)) << "back on A:, the alias loads";
}

TEST_F(FilesTest, ScrollingALongListing) {
  for (int i = 0; i < 100; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%03d.WAV", i);
    write_file(n, wave8({1}));
  }
  RunResult r = run(key("L") + choose_type(kTypeWav) + shot("top.dump") + click(down_arrow()) +
                    click(down_arrow()) + shot("two.dump") + kCancel + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  Screen top = screen("top.dump"), two = screen("two.dump");
  EXPECT_TRUE(text_at(top, 2, 128, "F000.WAV", 15));
  EXPECT_TRUE(text_at(top, 66, 352, "F074.WAV", 15)) << "75 entries a page";
  EXPECT_TRUE(text_at(two, 2, 128, "F010.WAV", 15)) << "two rows down";
  // 20 rows: the thumb from 145 + 2 x 206 / 20 = 165 to 144 + 16 x 206 / 20 = 308.
  auto thumb = [](const Screen& s) {
    std::pair<int, int> rows{-1, -1};
    for (int y = 128; y < 370; ++y)
      if (s.at(625, y) == 10) rows = {rows.first < 0 ? y : rows.first, y};
    return rows;
  };
  EXPECT_EQ(thumb(top), (std::pair{145, 288}));
  EXPECT_EQ(thumb(two), (std::pair{165, 308}));
}

// The selector reads no keys: what is typed while it waits is dropped when the field opens.
TEST_F(FilesTest, KeysTypedWhileTheSelectorWaitsAreDroppedWhenTheFieldOpens) {
  RunResult r = run(key("L") + choose_type(kTypePc8) + type("snare") + typed("drum") + shot("typed.dump") +
                    kCancel + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(shows_name_field(screen("typed.dump"), "DRUM.PC8"));
}

TEST_F(FilesTest, TheRightButtonCancelsAndNothingIsWritten) {
  write_file("TAKE1.WAV", wave8({1, 2, 3}));
  RunResult r = run(shot("before.dump") + key("S") + choose_type(kTypeWav) + kCancel + shot("after.dump") +
                        key("S") + kAction + kCancel + shot("after_box.dump") + kQuit,
                    {"TAKE1.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(screen("after.dump").pixels, screen("before.dump").pixels) << "the main screen again";
  EXPECT_EQ(screen("after_box.dump").pixels, screen("before.dump").pixels);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir()))
    if (e.path().extension() != ".dump") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"TAKE1.WAV"}));
}

TEST_F(FilesTest, AFailedLoadShowsItsMessageAndKeepsTheTrack) {
  write_file("TAKE1.WAV", wave8({1, 2, 3}));
  write_file("BAD.WAV", "RIFF but nothing of a WAVE file after it");
  // Confirmed with RETURN: the prompt waits for a key pressed after it appeared.
  // A click anywhere takes the error box away.
  RunResult r =
      run(key("L") + choose_type(kTypeWav) + typed("nosuch") + kAction + key("RETURN") + key("ESC") +
              shot("missing.dump") + click(wave(300)) + shot("after_missing.dump") + key("L") + typed("bad") +
              kAction + key("RETURN") + shot("bad.dump") + click(wave(300)) + shot("after_bad.dump") + kQuit,
          {"TAKE1.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(text_at(screen("missing.dump"), 24, 208, "　ファイルがオープンできない", 15));
  EXPECT_TRUE(shows_track(screen("after_missing.dump"), "TAKE1", 3));
  EXPECT_TRUE(text_at(screen("bad.dump"), 24, 208, "　　ＷＡＶＥ形式ではありません", 15));
  EXPECT_TRUE(shows_track(screen("after_bad.dump"), "TAKE1", 3));
}

// ---- Loading and saving

TEST_F(FilesTest, AVxDocumentOfMixedTracksSurvivesASaveAndANewRun) {
  write_file("MONO8.WAV", wave_file(1, 8, 16540, bytes_of(1000, 1)));
  write_file("ST16.WAV", wave_file(2, 16, 44100, bytes_of(4000, 2)));
  write_file("MONO16.WAV", wave_file(1, 16, 11025, bytes_of(2000, 3)));
  ASSERT_EQ(convert({"MONO8.WAV", "ST16.WAV", "MONO16.WAV", "DOC.VX"}), 0);
  RunResult first = run(key("S") + save_as(kTypeVx, "copy") + kQuit, {"DOC.VX"});
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult second = run(key("S") + save_as(kTypeVx, "again") + kQuit, {"COPY.VX"});
  ASSERT_EQ(second.status, 0) << second.err;
  std::string doc_info, copy_info;
  ASSERT_EQ(convert({"--info", "DOC.VX"}, &doc_info), 0);
  ASSERT_EQ(convert({"--info", "COPY.VX"}, &copy_info), 0);
  // Past the first line, which names the file.
  EXPECT_EQ(copy_info.substr(copy_info.find('\n')), doc_info.substr(doc_info.find('\n')))
      << "every track's name, width, channels, rate and length";
  std::optional<std::string> copy = read_file("COPY.VX"), again = read_file("AGAIN.VX");
  ASSERT_TRUE(copy && again);
  EXPECT_EQ(*again, *copy) << "loaded in a new run and saved again: the same bytes";
  EXPECT_EQ(copy->substr(4, 2), le16(3));
  EXPECT_TRUE(track_files_left().empty());
}

TEST_F(FilesTest, Pc8PhlAndPviSaveAndLoad) {
  std::string samples8 = bytes_of(3000, 4), samples16 = bytes_of(3000, 5);
  write_file("EIGHT.WAV", wave_file(1, 8, 16540, flipped(samples8)));
  write_file("SIXTEEN.WAV", wave_file(1, 16, 16540, swapped(samples16)));
  RunResult eight =
      run(key("S") + save_as(kTypePc8, "t8") + key("S") + save_as(kTypePvi, "bank") + kQuit, {"EIGHT.WAV"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  RunResult sixteen = run(key("S") + save_as(kTypePhl, "t16") + kQuit, {"SIXTEEN.WAV"});
  ASSERT_EQ(sixteen.status, 0) << sixteen.err;
  EXPECT_EQ(read_file("T8.PC8"), samples8) << "PC8: the samples as they are";
  EXPECT_EQ(read_file("T16.PHL"), samples16) << "PHL: 16-bit words high byte first";
  std::optional<std::string> bank = read_file("BANK.PVI");
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->substr(0, 4), "PVI2");

  RunResult loads = run(shot("pc8.dump") + key("L") + choose_type(kTypePhl) + typed("t16") + kAction +
                            key("RETURN") + shot("phl.dump") + key("L") + choose_type(kTypePvi) +
                            typed("bank") + kAction + key("RETURN") + shot("pvi.dump") + kQuit,
                        {"T8.PC8"});
  ASSERT_EQ(loads.status, 0) << loads.err;
  EXPECT_TRUE(shows_track(screen("pc8.dump"), "T8", 3000));
  EXPECT_TRUE(text_at(screen("pc8.dump"), 33, 24, "08", 15));
  EXPECT_TRUE(shows_track(screen("phl.dump"), "T16", 3000));
  EXPECT_TRUE(text_at(screen("phl.dump"), 33, 24, "16", 15));
  Screen pvi = screen("pvi.dump");
  EXPECT_TRUE(text_at(pvi, 23, 24, "PVI_0000", 15));
  EXPECT_TRUE(text_at(pvi, 33, 24, "08", 15));
}

// A voice is played to the end of its last 32-byte unit, so that unit's padding must hold
// the track's last level: the bank's nibbles decoded as the chip decodes them end within 2
// of the track's last sample (zero nibbles would climb by step / 8 each, to full scale).
TEST_F(FilesTest, APviVoiceEndsAtItsTracksLastLevel) {
  const struct {
    size_t length;
    int8_t level;  // reached after a short ramp and held to the end
  } cases[] = {{35, -80}, {100, 127}, {8270 + 41, 100}, {8270 + 70, -128}, {1000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " samples ending at " << int(c.level));
    std::vector<int8_t> samples(c.length);
    for (size_t i = 0; i < c.length; ++i) samples[i] = int8_t(c.level * int(std::min<size_t>(i, 20)) / 20);
    write_file("LOUD.WAV", wave8(samples));
    RunResult r = run(key("S") + save_as(kTypePvi, "loud") + kQuit, {"LOUD.WAV"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<std::string> bank = read_file("LOUD.PVI");
    ASSERT_TRUE(bank);
    ASSERT_GT(bank->size(), 528u);
    auto le16_at = [&](size_t at) { return uint16_t(uint8_t((*bank)[at]) | uint8_t((*bank)[at + 1]) << 8); };
    const uint16_t start = le16_at(16), end = le16_at(18);
    ASSERT_EQ(bank->size(), 528u + 32u * (end - start + 1u));
    reset_adpcm_state();
    adpcm_reset(16000, 16000);
    std::vector<int> decoded;
    for (size_t at = 528 + 32u * start; at < bank->size(); ++at) {
      const uint8_t byte = uint8_t((*bank)[at]);
      decoded.push_back(adpcm_decode_nibble(uint8_t(byte >> 4)) >> 8);
      decoded.push_back(adpcm_decode_nibble(uint8_t(byte & 0x0F)) >> 8);
    }
    ASSERT_GE(decoded.size(), 16u);
    for (size_t i = decoded.size() - 16; i < decoded.size(); ++i)
      EXPECT_NEAR(decoded[i], c.level, 2) << "sample " << i << " of " << decoded.size();
  }
}

TEST_F(FilesTest, SavingARange) {
  std::string mono = bytes_of(5000, 6), stereo = bytes_of(8000, 7);
  write_file("MONO.WAV", wave_file(1, 8, 16540, flipped(mono)));
  write_file("STEREO.WAV", wave_file(2, 16, 22050, swapped(stereo)));
  // One frame a column; picks at columns 0 and 99 (8-bit mono) or 0 and 24 (16-bit stereo).
  std::string one_frame_a_column = click(readout_field(false)) + type("1") + key("RETURN");
  auto region = [&](int end_column, int type, const std::string& name) {
    return command("システム", "領域保存") + click(wave(0)) + click(wave(end_column)) + save_as(type, name);
  };
  RunResult m = run(one_frame_a_column + region(99, kTypePc8, "r8") + region(99, kTypeWav, "r8w") +
                        shot("before_vx.dump") + region(99, kTypeVx, "rvx") + shot("after_vx.dump") +
                        region(99, kTypePvi, "rpvi") + kQuit,
                    {"MONO.WAV"});
  ASSERT_EQ(m.status, 0) << m.err;
  RunResult s = run(one_frame_a_column + region(24, kTypePhl, "r16") + kQuit, {"STEREO.WAV"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(read_file("R8.PC8"), mono.substr(0, 100));
  std::optional<std::string> r8w = read_file("R8W.WAV");
  ASSERT_TRUE(r8w);
  EXPECT_EQ(r8w->size(), 144u);
  EXPECT_EQ(read_file("R16.PHL"), stereo.substr(0, 100)) << "frames 0 to 24: 100 bytes";
  EXPECT_FALSE(read_file("RVX.VX ").has_value() || read_file("RVX.VX").has_value()) << "VX writes nothing";
  EXPECT_FALSE(read_file("RPVI.PVI").has_value()) << "PVI writes nothing";
  EXPECT_EQ(screen("after_vx.dump").pixels, screen("before_vx.dump").pixels) << "and shows nothing";
}

// A WAVE load while track 3 of 5 is current replaces that track only: the others and the
// track count stay, as a save of the whole document and its listing show.
TEST_F(EditorTest, LoadingAWaveIntoTrackThreeOfFive) {
  std::vector<std::string> inputs;
  for (int i = 1; i <= 5; ++i) {
    std::string name = std::string("T").append(std::to_string(i)).append(".WAV");  // GCC 12 -O3: no "T" +
    write_file(name, wave8(std::vector<int8_t>(size_t(1000 * i), int8_t(10 * i))));
    inputs.push_back(name);
  }
  inputs.push_back("SONG.VX");
  ASSERT_EQ(convert(inputs), 0);
  write_file("NEW.WAV", wave8(std::vector<int8_t>(777, -33)));
  RunResult r = run(click(track_cell(2)) + key("L") + choose_type(kTypeWav) + typed("new") + kAction +
                        key("RETURN") + shot("loaded.dump") + key("S") + save_as(kTypeVx, "out") + kQuit,
                    {"SONG.VX"});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen s = screen("loaded.dump");
  EXPECT_TRUE(text_at(s, 22, 0, "003", 15));
  EXPECT_TRUE(text_at(s, 26, 0, "005", 15)) << "still five tracks";
  EXPECT_TRUE(text_at(s, 23, 24, "NEW", 15));
  EXPECT_TRUE(text_at(s, 51, 24, "00000777", 15));
  std::string listing;
  ASSERT_EQ(convert({"--info", "OUT.VX"}, &listing), 0) << listing;
  EXPECT_EQ(listing,
            "OUT.VX: 5 tracks\n"
            "   1  T1         8 bit  mono    16540 Hz  1000 bytes  1000 frames  0.060 s\n"
            "   2  T2         8 bit  mono    16540 Hz  2000 bytes  2000 frames  0.121 s\n"
            "   3  NEW        8 bit  mono    16540 Hz  776 bytes  776 frames  0.047 s\n"
            "   4  T4         8 bit  mono    16540 Hz  4000 bytes  4000 frames  0.242 s\n"
            "   5  T5         8 bit  mono    16540 Hz  5000 bytes  5000 frames  0.302 s\n");
}

// The selector's down arrow: a click of 90 ms scrolls one row; held for 0.6 s it repeats after
// the 0.4 s delay, at most once a frame.
TEST_F(EditorTest, TheSelectorsArrowScrollsOncePerClickAndRepeatsWhenHeld) {
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.VX", i);
    write_file(name, "");
  }
  RunResult r = run(key("L") + press(down_arrow(), 90) + shot("click.dump") + press(down_arrow(), 600) +
                    shot("held.dump") + kCancel + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  // 150 entries are 30 rows; the thumb's top is row 145 + first_row x 206 / 30.
  auto thumb_top = [](const Screen& s) {
    for (int y = 145; y < 352; ++y)
      if (s.at(630, y) == 10) return y;
    return -1;
  };
  EXPECT_EQ(thumb_top(screen("click.dump")), 145 + 1 * 206 / 30) << "one row";
  int held = thumb_top(screen("held.dump"));
  // Each step re-reads the listing and redraws the page, which takes the program some time.
  EXPECT_GE(held, 145 + (1 + 1 + 2) * 206 / 30) << "repeated after the delay";
  EXPECT_LE(held, 145 + (1 + 1 + 200 / 17 + 1) * 206 / 30) << "at most once a frame";
}

// An ESC pressed while the selector waits does nothing there, and is gone when the name
// field opens: the name typed next is taken.
TEST_F(EditorTest, AKeyTypedInTheSelectorDoesNotReachTheNameField) {
  RunResult r = run(key("L") + key("ESC") + key("X") + typed("abc") + shot("field.dump") + kCancel + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(text_at(screen("field.dump"), 9, 104, "ABC.VX", 15));
}

// 合成貼付け of a 4-byte block 3 bytes before the end of an 8-bit mono track: all three bytes
// inside the track are mixed, the last one too (one frame a column: column = address).
TEST_F(FilesTest, MixPasteNearTheEndMixesEveryByteInsideTheTrack) {
  write_file("SEVEN.PC8", std::string("\x0A\x14\x1E\x28\x32\x3C\x46"));        // 10, 20 .. 70
  RunResult r = run(click(readout_field(false)) + type("1") + key("RETURN") +  // one frame a column
                        key("K") + click(wave(0)) + click(wave(3)) +           // copy 10, 20, 30, 40
                        item("編集１", "合成貼付け") + click(wave(4)) +        // mix them in at 4
                        key("S") + save_as(kTypePc8, "out") + kQuit,
                    {"SEVEN.PC8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("OUT.PC8"), std::string("\x0A\x14\x1E\x28\x3C\x50\x64"));  // .. 60, 80, 100
}

// Without PC98_DRIVE_B the selector's B button reaches the home folder on a fresh start.
TEST_F(FilesTest, DriveBIsTheHomeFolder) {
  fs::create_directory(dir() / "home");
  write_file("home/IN_HOME.WAV", wave8({1, 2}));
  RunResult r =
      run(key("L") + choose_type(kTypeWav) + click(drive_button(1)) + shot("b.dump") + kCancel + kQuit, {},
          {{"HOME", (dir() / "home").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  Screen b = screen("b.dump");
  EXPECT_TRUE(text_at(b, 9, 80, "B:\\", 15));
  EXPECT_TRUE(text_at(b, 2, 128, "IN_HOME.WAV", 15));
}

}  // namespace
}  // namespace e2e
