// Start-up as a user meets it: the machine's settings take away memory, EMS, the mouse or
// the sound device, and the editor says which and ends as documented.
#include <gtest/gtest.h>

#include "e2e/editor_run.hpp"

namespace e2e {
namespace {

struct StartUpFailure {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  int status;
  std::string terminal;  // exactly what reaches it
};

class StartUpFailureTest : public EditorTest, public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(StartUpFailureTest, SaysWhatIsMissingAndEnds) {
  const StartUpFailure& c = GetParam();
  RunResult r = run("", c.args, c.env);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.terminal);
  // The program ended before it waited for input: the script's host has nothing to say.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(track_files_left().empty());
}

// Before the screen is touched: the message alone and status 255. After it: shut-down with
// the exit text, the message and status 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartUpFailureTest,
    ::testing::Values(
        StartUpFailure{
            "NoEmsDriver", {{"PC98_EMS_PAGES", "none"}}, {}, 255, utf8(u8"ＥＭＭが見つかりません\n")},
        StartUpFailure{
            "NoFreeEmsPage", {{"PC98_EMS_PAGES", "0"}}, {}, 255, utf8(u8"ＥＭＳメモリが足りない\n")},
        StartUpFailure{"NoMemoryForTheCutBuffer",
                       {{"PC98_CONV_KB", "63"}},
                       {},
                       255,
                       utf8(u8"カットバッファ用メモリが確保できません。\n")},
        StartUpFailure{"NoMemoryForTheTrackTable",
                       {{"PC98_CONV_KB", "64"}},
                       {},
                       255,
                       utf8(u8"トラックデータ用メモリが確保できません。\n")},
        StartUpFailure{"NoBusMouse",
                       {{"PC98_BUSMOUSE", "0"}},
                       {},
                       0,
                       exit_text_then(u8"マウスデバイスが見つかりません")},
        StartUpFailure{"NoMouseDriver",
                       {{"PC98_MOUSEDRV", "0"}},
                       {"/P"},
                       0,
                       exit_text_then(u8"マウスデバイスが見つかりません")},
        StartUpFailure{"NoSoundBoard",
                       {{"PC98_BOARD86", "none"}},
                       {},
                       0,
                       exit_text_then(u8"利用可能なＰＣＭデバイスがありません。")},
        StartUpFailure{"NoAvDriver",
                       {{"PC98_AVDRV", "0"}},
                       {"/A"},
                       0,
                       exit_text_then(u8"利用可能なＰＣＭデバイスがありません。")}),
    [](const ::testing::TestParamInfo<StartUpFailure>& test_info) {
      return std::string(test_info.param.name);
    });

TEST_F(EditorTest, AStartUpFileThatCannotBeOpenedEndsWithTheReadersMessage) {
  // The disk-error prompt offers a retry first; ESC gives up.
  RunResult r = run("key ESC\n", {"nosuch.wav"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, exit_text_then(u8"　ファイルがオープンできない"));
  EXPECT_TRUE(track_files_left().empty());
}

}  // namespace
}  // namespace e2e
