// The window host's sound through SDL's dummy audio driver: frames reach the device's
// callback through the ring, scaled by the device's mixer.
#include "host/sdl/sdl_audio.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/bytes.hpp"
#include "machine/ems.hpp"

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
  for (int i = 0; i < 100 && audio.frames_played() < queued; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// Playback: a change of rate flushes SDL's converter into the ring before a new one is made;
// the 10 to 25 ms its resampler holds were lost.
TEST_F(SdlAudioTest, ARateChangeLosesNoPlaybackFrames) {
  pc98::SdlAudio audio(*machine_);
  ASSERT_EQ(audio.open(), "");
  const double device = audio.device_rate_hz();
  std::vector<pc98::StereoFrame> frames(4410, pc98::StereoFrame{1000, -1000});
  audio.play(frames.data(), 4410, 0, pc98::AudioSource::board86);  // 0.1 s at 44100 Hz
  uint64_t first = audio.frames_converted();
  EXPECT_LT(double(first), 0.1 * device) << "the converter holds the last frames back";
  audio.play(frames.data(), 2205, 2, pc98::AudioSource::board86);  // 0.1 s at 22050 Hz
  audio.play(frames.data(), 1, 0, pc98::AudioSource::board86);
  // Both tenths of a second, and no more than a few frames of silence after each.
  EXPECT_GE(double(audio.frames_converted()), 0.2 * device - 2);
  EXPECT_LE(double(audio.frames_converted()), 0.2 * device + 20);
}

// When a device stops playing, the frames the converter still holds are played: without
// that the end of every sound was cut (12 ms at 44100 Hz, 124 ms at 4134 Hz) and heard at
// the start of the next one.
TEST_F(SdlAudioTest, TheEndOfASoundIsPlayedWhenItsDeviceStops) {
  pc98::SdlAudio audio(*machine_);
  ASSERT_EQ(audio.open(), "");
  const double tenth = 0.1 * audio.device_rate_hz();
  std::vector<pc98::StereoFrame> frames(4410, pc98::StereoFrame{1000, -1000});
  audio.play(frames.data(), 4410, 0, pc98::AudioSource::board86);
  EXPECT_LT(double(audio.frames_converted()), tenth - 100);
  audio.playback_stopped();
  EXPECT_NEAR(double(audio.frames_converted()), tenth, 3.0);

  // The board says so when its run bit goes off, the AV driver when its last request ends.
  machine_->set_audio_output(&audio);
  pc98::CurrentMachine current(*machine_);
  pc98::Board86& board = *machine_->board86();
  board.out8(pc98::Board86::kFifoMode, pc98::Board86::kMode8Bit | pc98::Board86::kModeLeft);
  for (int i = 0; i < 4410; ++i) board.out8(pc98::Board86::kFifoData, 0x40);
  uint64_t before = audio.frames_converted();
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRun | 0);  // 44100 Hz
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  machine_->sync_devices();
  ASSERT_EQ(board.fifo_level(), 0u) << "all played";
  board.out8(pc98::Board86::kFifoControl, 0);
  EXPECT_NEAR(double(audio.frames_converted() - before), tenth, 3.0);

  pc98::EmsAllocation a = pc98::int67_allocate(1);
  ASSERT_EQ(a.status, 0);
  std::array<uint8_t, pc98::av_block::kSize> b{};
  b[pc98::av_block::kMode] = pc98::av_block::kLayoutOne | pc98::av_block::kPlay;  // 8-bit mono
  b[pc98::av_block::kOne] = 1;
  pc98::put_le16(&b[pc98::av_block::kHandle], a.handle);
  pc98::put_le32(&b[pc98::av_block::kLength], 4410);
  before = audio.frames_converted();
  ASSERT_FALSE(pc98::intD9_queue(b.data()));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(pc98::intD9_status().al, 0) << "the request has ended";
  EXPECT_NEAR(double(audio.frames_converted() - before), tenth, 3.0);
  machine_->set_audio_output(nullptr);
}

// Capture: what the converter holds when the recording's rate changes comes first at the
// new rate.
TEST_F(SdlAudioTest, ARateChangeLosesNoCapturedFrames) {
  pc98::SdlAudio audio(*machine_);
  audio.recording_started();
  ASSERT_TRUE(audio.capturing()) << "SDL's dummy driver captures silence";
  audio.recording_stopped();  // the device paused: the test's frames are the only ones
  ASSERT_FALSE(audio.capturing());
  const int device = 48000;
  std::vector<pc98::StereoFrame> caught(device / 10, pc98::StereoFrame{2000, -2000});
  audio.deliver_captured_for_test(caught.data(), caught.size());
  auto loud = [](pc98::StereoFrame f) { return f.left > 1000 && f.right < -1000; };
  size_t heard = 0;
  for (int i = 0; i < 6000; ++i) heard += loud(audio.take_frame(0));  // 44100 Hz
  EXPECT_LT(heard, 4400u) << "the converter holds the last frames back";
  for (int i = 0; i < 2000; ++i) heard += loud(audio.take_frame(2));  // 22050 Hz
  EXPECT_NEAR(double(heard), 4410.0, 6.0) << "a tenth of a second at 44100 Hz";
}

// Capture runs only while something records, and a recording hears nothing the device
// caught before it started.
TEST_F(SdlAudioTest, ARecordingHearsNothingFromBeforeItStarted) {
  pc98::SdlAudio audio(*machine_);
  audio.recording_started();
  ASSERT_TRUE(audio.capturing());
  for (int i = 0; i < 100 && audio.frames_captured() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(audio.frames_captured(), 0u);
  for (int i = 0; i < 1000; ++i) audio.take_frame(0);
  audio.recording_stopped();
  EXPECT_FALSE(audio.capturing());
  uint64_t caught = audio.frames_captured();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(audio.frames_captured(), caught) << "nothing is captured between recordings";

  // Frames the device would have delivered after the first recording ended.
  std::vector<pc98::StereoFrame> stale(8000, pc98::StereoFrame{9999, 9999});
  audio.deliver_captured_for_test(stale.data(), stale.size());
  audio.recording_started();
  EXPECT_TRUE(audio.capturing());
  for (int i = 0; i < 20000; ++i) {
    pc98::StereoFrame f = audio.take_frame(0);
    ASSERT_LT(std::abs(f.left), 100) << i << ": a frame from before the recording";
  }
}

// The devices say when they start and stop recording: the board by its FIFO control, the AV
// driver by the requests it runs.
TEST_F(SdlAudioTest, TheDevicesRecordingsStartAndStopCapture) {
  pc98::SdlAudio audio(*machine_);
  machine_->set_audio_input(&audio);
  pc98::CurrentMachine current(*machine_);
  pc98::Board86& board = *machine_->board86();
  board.out8(pc98::Board86::kFifoMode, pc98::Board86::kMode8Bit | pc98::Board86::kModeLeft);
  EXPECT_FALSE(audio.capturing());
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRun | pc98::Board86::kRecording | 4);
  EXPECT_TRUE(audio.capturing());
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRun | pc98::Board86::kRecording | 2);
  EXPECT_TRUE(audio.capturing()) << "a new rate is the same recording";
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRecording | 2);
  EXPECT_FALSE(audio.capturing());
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRun | 2);
  EXPECT_FALSE(audio.capturing()) << "playback does not listen";
  board.out8(pc98::Board86::kFifoControl, 0);

  pc98::EmsAllocation a = pc98::int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  auto block = [&](uint8_t mode, uint32_t length) {
    std::array<uint8_t, pc98::av_block::kSize> b{};
    b[pc98::av_block::kMode] = mode;
    b[pc98::av_block::kOne] = 1;
    pc98::put_le16(&b[pc98::av_block::kHandle], a.handle);
    pc98::put_le32(&b[pc98::av_block::kLength], length);
    return b;
  };
  auto play = block(pc98::av_block::kLayoutOne | pc98::av_block::kPlay, 8000);
  auto record = block(pc98::av_block::kLayoutStereo | 0x06, 8000);
  ASSERT_FALSE(pc98::intD9_queue(play.data()));
  EXPECT_FALSE(audio.capturing());
  ASSERT_FALSE(pc98::intD9_queue(record.data()));
  EXPECT_FALSE(audio.capturing()) << "not before the playback ahead of it ends";
  pc98::intD9_stop();
  ASSERT_FALSE(pc98::intD9_queue(record.data()));
  EXPECT_TRUE(audio.capturing());
  pc98::intD9_stop();
  EXPECT_FALSE(audio.capturing());
  machine_->set_audio_input(nullptr);
}

}  // namespace
