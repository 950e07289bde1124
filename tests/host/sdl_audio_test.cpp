// The window host's sound through SDL's dummy audio driver: frames reach the device's
// callback through the ring, scaled by the device's mixer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <thread>

#include "host/sdl/sdl_audio.hpp"
#include "machine/board86.hpp"

namespace {

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    settings_.drives[0] = "/tmp";
    machine_ = std::make_unique<pc98::Machine>(settings_, pc98::ClockMode::real_time);
  }
  void TearDown() override {
    machine_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  pc98::Settings settings_;
  std::unique_ptr<pc98::Machine> machine_;
};

TEST_F(SdlAudioTest, FramesFlowToTheDeviceAtItsRate) {
  pc98::SdlAudio audio(*machine_);
  ASSERT_EQ(audio.open(), "");
  EXPECT_GT(audio.device_rate_hz(), 0);
  std::vector<pc98::StereoFrame> frames(4410, pc98::StereoFrame{1000, -1000});
  audio.play(frames.data(), frames.size(), 0, pc98::AudioSource::board86);  // 0.1 s at 44100 Hz
  size_t queued = audio.queued_frames();
  EXPECT_NEAR(double(queued), 0.1 * audio.device_rate_hz(), 0.02 * audio.device_rate_hz());
  for (int i = 0; i < 100 && audio.frames_played() < queued; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(audio.frames_played(), queued * 9 / 10) << "the device's callback took them";
}

TEST_F(SdlAudioTest, OpenedOnFirstUseTheDeviceWaitsForTheFirstFrames) {
  pc98::SdlAudio audio(*machine_);
  audio.open_on_first_use();
  EXPECT_EQ(audio.device_rate_hz(), 0) << "nothing played: no device yet";
  std::vector<pc98::StereoFrame> frames(4410, pc98::StereoFrame{1000, -1000});
  audio.play(frames.data(), frames.size(), 0, pc98::AudioSource::board86);
  EXPECT_GT(audio.device_rate_hz(), 0);
  EXPECT_GT(audio.queued_frames() + audio.frames_played(), 0u) << "the first frames are kept, not lost";
}

TEST_F(SdlAudioTest, ARecordingWithNoCaptureDeviceSaysSoOnce) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  pc98::SdlAudio audio(*machine_);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) {
    pc98::StereoFrame f = audio.take_frame(0);
    ASSERT_EQ(f.left, 0);
    ASSERT_EQ(f.right, 0);
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  size_t at = said.find("no recording device");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("no recording device", at + 1), std::string::npos) << "once: " << said;
}

TEST_F(SdlAudioTest, TheBoardsMixerAndMuteSetWhatIsHeard) {
  pc98::Board86& board = *machine_->board86();
  board.out8(pc98::Board86::kMixer, 0xA0);  // PCM direct output at full level
  EXPECT_FLOAT_EQ(board.pcm_output_gain(), 1.0f);
  board.out8(pc98::Board86::kMixer, 0xA2);
  EXPECT_NEAR(board.pcm_output_gain(), 0.5f, 0.01f) << "two 3 dB steps";
  board.out8(pc98::Board86::kMixer, 0xAF);
  EXPECT_EQ(board.pcm_output_gain(), 0.0f);
  board.out8(pc98::Board86::kMixer, 0xA0);
  board.out8(pc98::Board86::kMute, 0x01);
  EXPECT_EQ(board.pcm_output_gain(), 0.0f);
}

}  // namespace
