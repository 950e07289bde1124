// A close of the host's window (the STOP key going down) in the running program: asked like
// 終了 while the main loop waits, the end at once during any other wait for the user.
#include <gtest/gtest.h>

#include "core/messages.hpp"
#include "machine/keyboard.hpp"
#include "machine/sjis.hpp"
#include "shell/entry.hpp"
#include "shell/main_loop.hpp"
#include "shell/start_up.hpp"
#include "support/program_test.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/input.hpp"

namespace {

constexpr uint8_t kStop = 0x60;

class WindowCloseTest : public quivar_test::ProgramTest {
 protected:
  void close_window() { host().press_key(kStop, 0); }
  // Whether the exit question's box is up (its ＯＫ button's face, colour 2).
  void expect_question(bool up) {
    host().then([this, up](pc98::Machine&) { asked_.push_back(m().display().pixel(306, 246) == 2 && up); });
  }
  std::string normal_end() const {
    std::string sjis = exit_text();
    return pc98::sjis_to_utf8(sjis.substr(sjis.find('-'))) +
           pc98::sjis_to_utf8(error_message(error_code::kNone)) + "\n";
  }
  std::vector<bool> asked_;
};

TEST_F(WindowCloseTest, InTheMainLoopItAsksAndASecondCloseEnds) {
  close_window();
  expect_question(true);
  host().press_key(pc98::key::kEsc, 0x1B);  // stays
  close_window();
  expect_question(true);
  close_window();  // while the question is up
  char name[] = "QUIVAR";
  char* argv[] = {name, nullptr};
  std::optional<int> status = run_until_exit([&] { quivar_main(1, argv); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(asked_, (std::vector<bool>{true, true}));
  EXPECT_EQ(terminal(), normal_end());
}

TEST_F(WindowCloseTest, DuringAnotherDialogItEndsAtOnce) {
  start_up();
  set_window_close_handler(on_window_close);
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
  const char* const items[] = {"a", "b"};
  close_window();
  std::optional<int> status = run_until_exit([&] { choose_from_list(200, 200, items, 2, 0); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(terminal(), normal_end());
}

// The disk-error prompt of a missing start-up file waits for RETURN or ESC; a close there
// ends the editor as during any other dialog.
TEST_F(WindowCloseTest, DuringTheDiskErrorPromptItEndsAtOnce) {
  close_window();
  char name[] = "QUIVAR", file[] = "NOSUCH.WAV";
  char* argv[] = {name, file, nullptr};
  std::optional<int> status = run_until_exit([&] { quivar_main(2, argv); });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(terminal().ends_with(normal_end())) << terminal();
}

TEST_F(WindowCloseTest, WithoutAHandlerTheStopKeyIsOnlyAKey) {
  host().press_key(kStop, 0);
  InputEvent e = wait_input();
  EXPECT_EQ(e.key, 0x6000);
}

}  // namespace
