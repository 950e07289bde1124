// Start-up sets up memory, EMS, the screen, the mouse and the sound device; shut-down gives
// back exactly what was set up, on every way out.
#include "shell/start_up.hpp"

#include <gtest/gtest.h>

#include "core/messages.hpp"
#include "dos/file_services.hpp"
#include "machine/board86.hpp"
#include "machine/ems.hpp"
#include "machine/keyboard.hpp"
#include "machine/sjis.hpp"
#include "support/program_test.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/input.hpp"
#include "view/main_screen.hpp"

namespace {

// Runs start-up and shut-down on the emulated machine and compares what is left behind with what
// was there before: the text on the terminal, the graphics planes, the EMS pages and the mouse's
// interrupt.
class StartUpTest : public quivar_test::ProgramTest {
 protected:
  // The expected terminal text is the exit text from its first '-' on, then the message for the
  // code. Searching the Shift-JIS bytes cannot hit half a character, since a trail byte is 0x40 or
  // higher. An exit text without '-' would make substr throw.
  std::string ending_with(ErrorCode code) const {
    std::string sjis = exit_text();
    return pc98::sjis_to_utf8(sjis.substr(sjis.find('-'))) + pc98::sjis_to_utf8(error_message(code)) + "\n";
  }
  bool planes_clear() {
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 0x8000; ++i)
        if (m().display().plane(k)[i] != 0) return false;
    return true;
  }
};

TEST_F(StartUpTest, ShutDownGivesBackWhatStartUpTook) {
  pc98::FarPtr mouse_vector = m().vector(0x15);
  uint16_t free_pages = m().ems()->free_pages();
  m().board86()->record(true);
  start_up();
  EXPECT_EQ(mouse_state.hooked, 1);
  EXPECT_EQ(work_pages, free_pages) << "every free EMS page is the work area";
  EXPECT_EQ(m().ems()->free_pages(), 0);
  // The six outputs at full volume (attenuation 0) in order, then the mute off, which puts
  // the four outputs it silences back to their volume.
  EXPECT_EQ(m().board86()->mixer_writes(),
            (std::vector<uint8_t>{0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0x00, 0x40, 0x80, 0xA0}));
  EXPECT_STREQ(start_directory, "A:\\");
  EXPECT_FALSE(m().console().function_row_shown()) << "the console's function-key row is off";
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(m().display().palette(i), pc98::PaletteEntry{}) << "black while drawn: " << i;

  // A stored track and a drawn screen give shut_down something to remove. Without the check that
  // the temporary file exists, its absence afterwards would prove nothing.
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  ASSERT_EQ(store_track(0), error_code::kNone);
  ASSERT_TRUE(read_host_file("~ZQ~0000.TMP"));
  draw_main_screen();
  std::optional<int> status = run_until_exit([] { shut_down(0); });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(read_host_file("~ZQ~0000.TMP")) << "the track files are deleted";
  EXPECT_EQ(m().vector(0x15), mouse_vector) << "the mouse's vector given back";
  EXPECT_EQ(mouse_state.hooked, 0);
  EXPECT_EQ(m().pic().slave().imr() & 0x20, 0x20) << "IRQ 13 masked again";
  EXPECT_EQ(m().ems()->free_pages(), free_pages) << "the EMS pages released";
  EXPECT_TRUE(planes_clear());
  EXPECT_EQ(terminal(), ending_with(error_code::kNone));
}

TEST_F(StartUpTest, CancellingTheQuestionRedrawsAndGoesOn) {
  start_up();
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  draw_main_screen();
  std::vector<uint8_t> screen;
  for (int k = 0; k < 4; ++k)
    screen.insert(screen.end(), m().display().plane(k), m().display().plane(k) + 0x8000);
  // The key is queued first because shut_down(kAskFirst) waits for the answer inside the call. ESC
  // makes it return instead of ending the program, which run_until_exit reports as nullopt.
  host().press_key(pc98::key::kEsc, 0x1B);
  EXPECT_EQ(run_until_exit([] { shut_down(kAskFirst); }), std::nullopt);
  std::vector<uint8_t> after;
  for (int k = 0; k < 4; ++k)
    after.insert(after.end(), m().display().plane(k), m().display().plane(k) + 0x8000);
  EXPECT_EQ(after, screen) << "the main screen again";
  EXPECT_EQ(terminal(), "");
}

class NoMouseTest : public StartUpTest {
  void configure(pc98::Settings& s) override { s.bus_mouse = false; }
};

// Here start_up itself ends the program. The exit status is 0 as on a normal end, so the message
// is what tells the two apart. The empty mixer log counts because recording was on before the
// call.
TEST_F(NoMouseTest, EndsWithMessage19WithoutTouchingTheSoundDevice) {
  uint16_t free_pages = m().ems()->free_pages();
  m().board86()->record(true);
  std::optional<int> status = run_until_exit([] { start_up(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(terminal(), ending_with(error_code::kNoMouse));
  EXPECT_TRUE(m().board86()->mixer_writes().empty()) << "the sound device was never opened";
  EXPECT_EQ(m().ems()->free_pages(), free_pages) << "the EMS pages released";
  EXPECT_TRUE(planes_clear());
}

}  // namespace
