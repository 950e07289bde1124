// What the user hears from the window follows the mixer panel: the PCM row's level and the
// output mute scale the SDL host's sound (here through SDL's disk audio driver, which writes
// what the device would play to a file).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "host/sdl/sdl_audio.hpp"
#include "support/host_files.hpp"
#include "support/sound_command_fixture.hpp"

namespace {

using namespace sound_test;

constexpr int16_t kSample = 0x40 << 8;  // the track's constant 8-bit sample 40h, as played

class SdlMixerPanelTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    make_current(std::string(4410, '\x40'), 1, 8, 0);  // 0.1 s at 44100 Hz
  }
  void TearDown() override {
    SoundCommandTest::TearDown();
    ::unsetenv("SDL_DISKAUDIOFILE");
  }
  // The panel with one click at (x, y), closed with the right button.
  void panel_click(int16_t x, int16_t y) {
    uint64_t t = now_ms() + 50;
    host_.at_ms(t, [x, y] {
      mouse_state.x = x;
      mouse_state.y = y;
      mouse_state.buttons = kLeftButton;
    });
    host_.at_ms(t + 5, [] { mouse_state.buttons = 0; });
    host_.at_ms(t + 40, [] { mouse_state.buttons = kRightButton; });
    host_.at_ms(t + 45, [] { mouse_state.buttons = 0; });
    mixer_panel_command();
  }
  // The play button on the whole track, heard through SDL: the samples the device got.
  std::vector<int16_t> heard(const std::string& name) {
    std::string file = (drive_a() / name).string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
      pc98::SdlAudio audio(m());
      std::string error = audio.open();
      EXPECT_EQ(error, "");
      if (!error.empty()) return {};
      m().set_audio_output(&audio);
      marks.loop_count = 0;
      play_command();
      EXPECT_EQ(run_until_idle(), PcmState::idle);
      for (int i = 0; i < 200 && audio.queued_frames() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the last callback's buffer
      m().set_audio_output(&out_);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::vector<uint8_t> b = quivar_test::read_all_bytes(file);
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < b.size(); i += 2) samples.push_back(int16_t(b[i] | b[i + 1] << 8));
    return samples;
  }
  // The level of the sound in the file: the median of the samples that are not silence.
  static double level_of(std::vector<int16_t> samples) {
    std::vector<int16_t> sound;
    for (int16_t s : samples)
      if (std::abs(s) > 200) sound.push_back(s);
    if (sound.size() < 2000) return 0;  // a tenth of a second at 48 kHz is 9600 samples
    std::nth_element(sound.begin(), sound.begin() + long(sound.size() / 2), sound.end());
    return sound[sound.size() / 2];
  }
};

TEST_P(SdlMixerPanelTest, ThePcmRowsLevelAndTheMuteAreWhatTheWindowPlays) {
  EXPECT_NEAR(level_of(heard("full.raw")), kSample, kSample * 0.02) << "start-up: full volume";

  panel_click(288, 128);  // OPNA direct to level 0: not the PCM's output
  EXPECT_NEAR(level_of(heard("other.raw")), kSample, kSample * 0.02);

  panel_click(444, 248);  // the PCM row at level 13: two steps of 3 dB down
  EXPECT_NEAR(level_of(heard("level13.raw")), kSample * 0.501, kSample * 0.02);

  panel_click(100, 280);  // the mute on
  std::vector<int16_t> muted = heard("muted.raw");
  EXPECT_FALSE(muted.empty()) << "the device played (silence)";
  EXPECT_EQ(level_of(muted), 0) << "nothing but silence";

  panel_click(100, 280);  // the mute off: level 13 again
  EXPECT_NEAR(level_of(heard("unmuted.raw")), kSample * 0.501, kSample * 0.02);

  panel_click(476, 248);  // the PCM row at 15
  EXPECT_NEAR(level_of(heard("full_again.raw")), kSample, kSample * 0.02);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, SdlMixerPanelTest,
                         ::testing::Values(Backend::board86, Backend::av_driver), [](const auto& info) {
                           return info.param == Backend::board86 ? "Board86" : "AvDriver";
                         });

}  // namespace
