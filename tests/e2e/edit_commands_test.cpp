// The cut buffer's commands, the gains, the fade and the address export as a user reaches
// them on the headless host: the keys C, K, P, E, INS and DEL (with SHIFT), the menus 編集１,
// 編集２ and ループ再生. The samples are read back from the waveform: an 8-bit mono track at
// 30 frames a column shows sample 30 x of column x on row 200 - sample.
#include <gtest/gtest.h>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "support/host_files.hpp"

namespace e2e {
namespace {

using Samples = std::vector<int8_t>;

constexpr int kFramesPerColumn = 30;
constexpr uint8_t kWave = 4, kPlayMark = 5, kLoopMark = 6;

std::string at_column(int x) { return click(wave(x)); }

// Five runs of 1200 samples: 10, 20, 30, 40, 50 (40 columns each).
Samples runs() {
  Samples s;
  for (int8_t v : {10, 20, 30, 40, 50}) s.insert(s.end(), 1200, v);
  return s;
}

Samples without(Samples s, size_t from, size_t to) {
  s.erase(s.begin() + long(from), s.begin() + long(to));
  return s;
}

// Whether each column shows the model's sample (shown at `factor` / 128): its pixel has the
// wave's colour, and a column inside a run of equal samples has no other wave pixel.
::testing::AssertionResult shows(const Screen& screen, const Samples& model, int factor = 128) {
  int columns = std::min<int>(640, int(model.size()) / kFramesPerColumn);
  auto row_of = [&](int x) {
    return 200 - std::clamp((model[size_t(x * kFramesPerColumn)] * factor) >> 7, -128, 127);
  };
  for (int x = 1; x + 1 < columns; ++x) {
    uint8_t mark = screen.at(x, 100);
    if (mark == kPlayMark || mark == kLoopMark || screen.at(x - 1, 100) == kPlayMark ||
        screen.at(x + 1, 100) == kPlayMark)
      continue;
    int y = row_of(x);
    if (screen.at(x, y) != kWave)
      return ::testing::AssertionFailure() << "column " << x << ": no wave at row " << y;
    if (row_of(x - 1) == y && row_of(x + 1) == y && screen.count(kWave, x, 72, x, 327) != 1)
      return ::testing::AssertionFailure() << "column " << x << ": more than the sample's row";
  }
  return ::testing::AssertionSuccess();
}

class EditCommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    write_file("RUNS.WAV", wave8(runs()));
  }
  RunResult run_on_runs(const std::string& script) { return run(script + kQuit, {"RUNS.WAV"}); }
};

// C: a picked range cut (its end frame included); P: pasted back where it was; E: a range
// silenced; K: copied, the track kept.
TEST_F(EditCommandsTest, TheKeysWithPicks) {
  RunResult r =
      run_on_runs(dump("start.dump") +                                                //
                  key("C") + at_column(40) + at_column(79) + dump("cut.dump") +       //
                  key("P") + at_column(40) + dump("pasted.dump") +                    //
                  key("E") + at_column(120) + at_column(130) + dump("erased.dump") +  //
                  key("K") + at_column(0) + at_column(20) + key("P") + at_column(180) + dump("copied.dump"));
  ASSERT_EQ(r.status, 0) << r.err;
  Samples track = runs();
  EXPECT_TRUE(shows(screen("start.dump"), track));
  Samples cut = without(track, 1200, 2400 - 29);  // frames 1200 .. 2370
  EXPECT_TRUE(shows(screen("cut.dump"), cut));
  EXPECT_TRUE(shows(screen("pasted.dump"), track));
  std::fill(track.begin() + 3600, track.begin() + 3901, int8_t(0));
  EXPECT_TRUE(shows(screen("erased.dump"), track));
  Samples copied = track;
  copied.insert(copied.begin() + 5400, 601, int8_t(10));
  EXPECT_TRUE(shows(screen("copied.dump"), copied));
}

// DEL cuts and SHIFT + DEL copies between the play marks; INS pastes and SHIFT + INS mixes at
// the play start mark.
TEST_F(EditCommandsTest, TheKeysAtThePlayMarks) {
  std::string marks_40_to_79 =
      click(icon(kPlayStartButton)) + at_column(40) + click(icon(kPlayEndButton)) + at_column(79);
  RunResult r = run_on_runs(marks_40_to_79 + key("DEL") + dump("del.dump") +  //
                            key("INS") + dump("ins.dump") +                   //
                            click(icon(kPlayEndButton)) + at_column(79) + key("shift+DEL") +
                            dump("copy.dump") + key("shift+INS") + dump("mix.dump"));
  ASSERT_EQ(r.status, 0) << r.err;
  Samples track = runs();
  EXPECT_TRUE(shows(screen("del.dump"), without(track, 1200, 2371)));
  EXPECT_TRUE(shows(screen("ins.dump"), track));
  EXPECT_TRUE(shows(screen("copy.dump"), track));
  // 1171 bytes: the mix takes an even count, so the block's last byte is not added.
  std::fill(track.begin() + 1200, track.begin() + 2370, int8_t(40));
  EXPECT_TRUE(shows(screen("mix.dump"), track));
}

// 編集１: 取り込み, 合成貼付け and 破棄, each with its picks.
TEST_F(EditCommandsTest, TheFirstEditMenu) {
  const char* edit1 = "編集１";
  RunResult r = run_on_runs(command(edit1, "取り込み") + at_column(40) + at_column(79) +  // copy the 20s
                            command(edit1, "合成貼付け") + at_column(160) +          // mix them over the 50s
                            dump("mixed.dump") +                                     //
                            command(edit1, "破棄") + at_column(0) + at_column(39) +  // discard the 10s
                            dump("discarded.dump") +                                 //
                            command(edit1, "合成貼付け") + at_column(0) + dump("kept.dump"));
  ASSERT_EQ(r.status, 0) << r.err;
  Samples track = runs();
  std::fill(track.begin() + 4800, track.begin() + 4800 + 1170, int8_t(70));  // an even count is mixed
  EXPECT_TRUE(shows(screen("mixed.dump"), track));
  track = without(track, 0, 1171);
  EXPECT_TRUE(shows(screen("discarded.dump"), track));
  // The buffer outlived the discard: mixed in again at the start.
  for (size_t i = 0; i < 1170; ++i) track[i] = int8_t(track[i] + 20);
  EXPECT_TRUE(shows(screen("kept.dump"), track));
}

// 編集２: the whole track at x2.0, a range at x0.5, then a fade from x1.0 to x0; the vertical
// magnification is back at 128 after each gain.
TEST_F(EditCommandsTest, GainAndFade) {
  RunResult r =
      run_on_runs(click(readout_field(true)) + type("256") + key("RETURN") + command("編集２", "全音量縦倍") +
                  dump("whole.dump") +  //
                  click(readout_field(true)) + type("64") + key("RETURN") + command("編集２", "領域音縦倍") +
                  at_column(40) + at_column(79) + dump("range.dump") +  //
                  command("編集２", "フェード") + click(wave_ratio(120, 128)) + click(wave_ratio(159, 0)) +
                  dump("fade.dump"));
  ASSERT_EQ(r.status, 0) << r.err;
  Samples track = runs();
  for (int8_t& s : track) s = int8_t(2 * s);
  Screen whole = screen("whole.dump");
  EXPECT_TRUE(shows(whole, track));
  EXPECT_TRUE(text_at(whole, 70, 48, "128", 15)) << "the magnification back at 1:1";
  for (size_t i = 1200; i < 2371; ++i) track[i] = int8_t(track[i] / 2);
  Screen range = screen("range.dump");
  EXPECT_TRUE(shows(range, track));
  EXPECT_TRUE(text_at(range, 70, 48, "128", 15));
  // Frames 3600 .. 4770: 1171 frames, factor 128 + trunc(-128 i / 1171).
  for (int i = 0; i < 1171; ++i)
    track[size_t(3600 + i)] = int8_t((track[size_t(3600 + i)] * (128 - 128 * i / 1171)) >> 7);
  EXPECT_TRUE(shows(screen("fade.dump"), track));
}

TEST_F(EditCommandsTest, TheAddressExportAppendsALine) {
  std::string export_line = command("ループ再生", "ｱﾄﾞﾚｽ出力");
  RunResult r = run_on_runs(export_line + dump("once.dump") + export_line);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = quivar_test::read_all(dir() / "MARKADRS.TXT");
  ASSERT_EQ(text.size(), 54u + 2 * 60u);
  EXPECT_EQ(text.substr(0, 54), "ファイル名      開始アドレス            終了アドレス\r\n");
  std::string line = text.substr(54, 60);
  EXPECT_EQ(line.substr(0, 8), "RUNS.WAV");
  EXPECT_EQ(line.substr(12), "    00000000(0000000H)      00005999(000176FH)\r\n")
      << "the loop end on the last frame";
  EXPECT_EQ(text.substr(114), line);
  EXPECT_TRUE(shows(screen("once.dump"), runs())) << "nothing shown, the track as it was";
}

}  // namespace
}  // namespace e2e
