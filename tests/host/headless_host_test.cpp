// The headless host runs its script exactly: one command per wait for input, a move done
// before the next command, key modifiers held while the program reads the key, waits for a
// device that take no command, and the end of the script.
#include "host/headless/headless_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/common/png_file.hpp"
#include "machine/display_frame.hpp"
#include "machine/dos.hpp"
#include "machine/io.hpp"
#include "support/program_test.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/ui_state.hpp"

namespace {

// Each test parses a script into a HeadlessHost, attaches it to the machine and then plays the
// part of the program, waiting for input and checking what arrives. Commands are applied inside
// those waits, so the number and kind of waits decide how far the script gets. When the host ends
// the run, run_until_exit returns its status, and the reason is collected in messages_; when the
// body returns by itself, there is no status.
class HeadlessHostTest : public quivar_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_ui_state();
  }
  void TearDown() override {
    // The machine holds a plain pointer to host_, so it is detached before the base class tears
    // down and before the fixture's members are destroyed.
    m().set_host(nullptr);
    reset_ui_state();
    ProgramTest::TearDown();
  }
  // Installs a headless host running `script`; its messages are kept.
  pc98::HeadlessHost& run_script(const std::string& script) {
    pc98::ScriptParse p = pc98::parse_script(script);
    EXPECT_EQ(p.error, "");
    host_ = std::make_unique<pc98::HeadlessHost>(p.commands);
    host_->set_message_sink([this](const std::string& s) { messages_ += s + "\n"; });
    m().set_host(host_.get());
    return *host_;
  }
  // Files named this way lie in the folder of drive A, where read_host_file can find them by their
  // bare name.
  std::string path(const std::string& name) { return (drive_a() / name).string(); }

  std::unique_ptr<pc98::HeadlessHost> host_;
  std::string messages_;
};

TEST_F(HeadlessHostTest, AMoveIsCompleteBeforeTheClickThatFollows) {
  run_script("move 100 50\ndown left\nup left\nclick 600 390 right\n");
  ASSERT_EQ(init_mouse(0), 0);
  InputEvent e = wait_input();
  EXPECT_EQ(e.x, 100);
  EXPECT_EQ(e.y, 50);
  EXPECT_EQ(e.buttons, kLeftButton);
  wait_release();
  e = wait_input();
  EXPECT_EQ(e.x, 600);
  EXPECT_EQ(e.y, 390);
  EXPECT_EQ(e.buttons, kRightButton);
  wait_release();
  // Four script lines count as six commands: the first three are one each, and `click` stands for
  // a move, a press and a release.
  EXPECT_EQ(host_->commands_applied(), 6u);
  // Everything has been applied by now, so one more wait for input finds nothing to give and ends
  // the run.
  auto status = run_until_exit([] { wait_input(); });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("after the last command"), std::string::npos) << messages_;
}

TEST_F(HeadlessHostTest, TheDriverFollowsTooAndEveryClickArrives) {
  run_script("click 10 10\nclick 20 20\nclick 30 30\n");
  ASSERT_EQ(init_mouse(1), 0);
  // Each click has its own position, 10, 20 and 30, so a lost or merged click would show as a
  // wrong coordinate. Waiting for the release lets the next press count as a new event.
  for (int i = 1; i <= 3; ++i) {
    InputEvent e = wait_input();
    EXPECT_EQ(e.x, 10 * i);
    EXPECT_EQ(e.y, 10 * i);
    EXPECT_EQ(e.buttons, kLeftButton);
    wait_release();
  }
}

TEST_F(HeadlessHostTest, CommandsTakeEffectOneAtATime) {
  run_script("key E\nkey Q\nkey P\n");
  // A program that reads at most one key per wait sees one command per wait.
  std::vector<uint16_t> seen;
  // Idling happens only while no key is there, so a pass stops waiting as soon as its key arrives.
  // The second read_key makes no wait and must find the buffer empty.
  for (int pass = 0; pass < 3; ++pass) {
    uint16_t k;
    while ((k = read_key()) == kNoKey) pc98::idle();
    seen.push_back(k);
    EXPECT_EQ(read_key(), kNoKey) << "the next key is not there yet";
  }
  // The high byte is the key's code and the low byte its character: 0x1265 is key 0x12 with 'e',
  // lower case because no shift is held.
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x1265, 0x1071, 0x1970}));
}

TEST_F(HeadlessHostTest, ModifiersAreHeldWhileTheProgramReadsTheKey) {
  run_script("key shift+left\nkey grph+RIGHT\nkey RIGHT\n");
  const struct {
    uint16_t key;
    uint16_t shifts;
  } expected[] = {{0x3B08, 0x01}, {0x3C00 | 0x00, 0x08}, {0x3C0C, 0x00}};
  // Only the key codes in the high bytes are compared, as the low byte may depend on the modifier.
  // The shift state is read straight after wait_input, since another wait would let the host
  // release the keys. Mask 0x19 keeps bits 0, 3 and 4, so shift gives 0x01 and grph 0x08.
  for (const auto& want : expected) {
    InputEvent e = wait_input();
    uint16_t shifts = read_shift_state();
    EXPECT_EQ(e.key >> 8, want.key >> 8);
    EXPECT_EQ(shifts & 0x19, want.shifts);
  }
  EXPECT_TRUE(m().keyboard().is_down(0x3C)) << "not yet released: the next wait does it";
}

TEST_F(HeadlessHostTest, TypedTextArrivesWhole) {
  // 20 characters in 21 bytes, more than the key buffer holds: a kanji and a kana.
  run_script("type ABCDEFGHIJKLMNOPQR\xE3\x81\x82\xEF\xBD\xB1\n");
  std::string got;
  auto status = run_until_exit([&] {
    while (got.size() < 21) got.push_back(char(pc98::int21_input_no_echo()));
  });
  // No status means the body returned by itself: it stops after byte 21 and never waits on the
  // used-up script.
  EXPECT_EQ(status, std::nullopt) << messages_ << " after " << got.size() << " bytes";
  // The UTF-8 text arrives as Shift JIS: 18 letters of one byte, the three bytes E3 81 82 as 82
  // A0, and EF BD B1 as the single byte B1, 21 bytes in all.
  EXPECT_EQ(got, "ABCDEFGHIJKLMNOPQR\x82\xA0\xB1");
  EXPECT_EQ(m().keyboard().buffered(), 0u);
}

TEST_F(HeadlessHostTest, TypedLettersCarryTheirKeyCodes) {
  run_script("type aZ\n");
  InputEvent e = wait_input();
  EXPECT_EQ(e.key, 0x1D61);
  // Read without a wait in between: a single `type` command has already buffered both letters,
  // unlike separate `key` commands.
  EXPECT_EQ(read_key(), 0x295A);
}

TEST_F(HeadlessHostTest, WaitLetsVirtualTimePass) {
  run_script("wait 500\nkey E\n");
  uint64_t start = m().clock().now_ns();
  InputEvent e = wait_input();
  EXPECT_EQ(e.key, 0x1265);
  uint64_t elapsed = m().clock().now_ns() - start;
  // 500 ms is the least that may pass; the upper bound leaves 2 ms for the granularity of the
  // waits.
  EXPECT_GE(elapsed, 500'000'000u);
  EXPECT_LT(elapsed, 502'000'000u);
}

TEST_F(HeadlessHostTest, WaitingForTheRetraceTakesNoCommand) {
  pc98::HeadlessHost& h = run_script("key E\n");
  for (int i = 0; i < 5; ++i) wait_vsync();
  // Five retrace waits leave the script untouched, so the key is still there for the first wait
  // for input.
  EXPECT_EQ(h.commands_applied(), 0u);
  EXPECT_EQ(wait_input().key, 0x1265);
}

TEST_F(HeadlessHostTest, ShotAndDumpWriteTheScreen) {
  run_script("shot " + path("s.png") + "\ndump " + path("s.idx") + "\nkey E\n");
  start_graphics();
  for (int i = 0; i < 16; ++i) set_palette_entry(i, DefaultPalette[i]);
  fill_rect(10, 10, 100, 50, 10);
  m().text_screen().put(0, 0, 'A', 0xE1);
  // The expected images are taken before the first wait, because the single wait_input below runs
  // shot, dump and key in turn and returns only at the key. Nothing is drawn in between, so both
  // must match exactly.
  std::vector<uint8_t> frame = pc98::compose_frame(m());
  std::vector<uint8_t> indices(pc98::kFramePixels);
  pc98::graphics_indices(m().display(), indices.data());
  EXPECT_EQ(wait_input().key, 0x1265);

  std::vector<uint8_t> png;
  int w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(pc98::read_png(path("s.png"), &png, &w, &h, &error)) << error;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  EXPECT_EQ(png, frame);
  auto dumped = read_host_file("s.idx");
  ASSERT_TRUE(dumped);
  EXPECT_EQ(std::vector<uint8_t>(dumped->begin(), dumped->end()), indices);
  // The dump has one byte per pixel in rows of 640, so pixel (20, 20) is at 20 * 640 + 20 = 12820,
  // inside the rectangle filled with colour 10.
  EXPECT_EQ(indices[size_t(20) * 640 + 20], 10);
}

TEST_F(HeadlessHostTest, AShotThatCannotBeWrittenEndsTheRun) {
  run_script("shot /nonexistent/dir/s.png\n");
  auto status = run_until_exit([] { wait_input(); });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("line 1"), std::string::npos) << messages_;
  EXPECT_NE(messages_.find("/nonexistent/dir/s.png"), std::string::npos) << messages_;
}

TEST_F(HeadlessHostTest, AnEmptyScriptEndsAtTheFirstWaitForInput) {
  run_script("");
  auto status = run_until_exit([] { wait_input(); });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("gives none"), std::string::npos);
}

TEST_F(HeadlessHostTest, AMouseThatNeverReportsEndsTheRun) {
  run_script("move 10 10\nkey E\n");
  ASSERT_EQ(init_mouse(0), 0);
  // Masks all eight lines of this interrupt controller. It comes after init_mouse, so the mouse is
  // set up but its movement never reaches the program, and the host has to give up on the move.
  m().out8(0x0A, 0xFF);  // the program masks its own interrupt
  auto status = run_until_exit([] { wait_input(); });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("did not take"), std::string::npos) << messages_;
}

TEST_F(HeadlessHostTest, TextTheProgramNeverReadsEndsTheRun) {
  // More than the key buffer holds, while the program only follows the mouse.
  run_script("type ABCDEFGHIJKLMNOPQRST\nkey E\n");
  // The body never reads a key and never returns, so only the host giving up on the unread text
  // can end this loop.
  auto status = run_until_exit([] {
    for (;;) pc98::idle();
  });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("did not read"), std::string::npos) << messages_;
  EXPECT_EQ(host_->commands_applied(), 1u) << "the key after it never applied";
}

TEST_F(HeadlessHostTest, AudioIsHandedToTheSoundSide) {
  pc98::HeadlessHost& h = run_script("audio " + path("a.wav") + "\nkey E\naudio x.wav\n");
  std::vector<std::string> asked;
  int calls = 0;
  // The writer signals failure by returning false with a reason in *error. The first call
  // succeeds; the second fails, and its reason must appear in the host's message.
  h.set_audio_writer([&](const std::string& p, std::string* error) {
    asked.push_back(p);
    if (++calls == 2) *error = "no room";
    return calls == 1;
  });
  wait_input();
  // The first wait stops at the key, so the second `audio` has not been asked for yet; the next
  // wait reaches it.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], path("a.wav"));
  auto status = run_until_exit([] { wait_input(); });
  EXPECT_EQ(status, 3);
  EXPECT_NE(messages_.find("no room"), std::string::npos);
}

}  // namespace
