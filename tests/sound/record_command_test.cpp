// The record button: what lands in the work area from the line input, when the recording
// stops, and the track, the marks and the view afterwards, on both back ends.
#include <gtest/gtest.h>

#include "formats/wave_file.hpp"
#include "machine/dos.hpp"
#include "machine/keyboard.hpp"
#include "support/file_bytes.hpp"
#include "support/sound_command_fixture.hpp"

namespace {

using namespace sound_test;
using pc98::StereoFrame;

class RecordCommandTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    for (size_t i = 0; i < 200000; ++i) in_.frames.push_back(input_frame(i));
  }
  // A stereo input whose two channels differ and change with every frame.
  static StereoFrame input_frame(size_t i) {
    return {int16_t(uint16_t(((i * 3) & 0xFF) << 8 | (i & 0xFF))),
            int16_t(uint16_t(((i * 5 + 7) & 0xFF) << 8 | 0x40))};
  }
  // The track becomes an empty 8-bit (or 16-bit) one with the given recording mode.
  void make_track(uint8_t channels, uint8_t bits, RecordChannelMode mode, RateIndex rate = 3) {
    make_current(std::string(64, '\x11'), channels, bits, rate);
    recording_channel_mode = mode;
  }
  // The command as the record button's click starts it: the left button is down; the test
  // schedules its release and the press that stops (ms after the start).
  void record(uint64_t stop_ms, uint8_t stop_buttons = kLeftButton) {
    mouse_state.buttons = kLeftButton;
    uint64_t t0 = now_ms();
    host_.at_ms(t0 + 30, [] { mouse_state.buttons = 0; });
    host_.at_ms(t0 + stop_ms, [stop_buttons] { mouse_state.buttons = stop_buttons; });
    host_.at_ms(t0 + stop_ms + 30, [] { mouse_state.buttons = 0; });
    record_command();
    started_ms_ = t0;
  }
  // The bytes the documents say each mode stores for input frame i.
  static std::vector<uint8_t> stored(size_t i, RecordChannelMode mode, uint8_t bits) {
    StereoFrame f = input_frame(i);
    auto put = [bits](std::vector<uint8_t>& v, int16_t s) {
      v.push_back(uint8_t(uint16_t(s) >> 8));
      if (bits == 16) v.push_back(uint8_t(s));
    };
    std::vector<uint8_t> v;
    switch (mode) {
      case RecordChannelMode::stereo:
        put(v, f.left), put(v, f.right);
        break;
      case RecordChannelMode::left_only:
        put(v, f.left);
        break;
      case RecordChannelMode::right_only:
        put(v, f.right);
        break;
      case RecordChannelMode::mono_mixed:
        if (bits == 16)
          put(v, int16_t((f.left >> 1) + (f.right >> 1)));
        else
          v.push_back(uint8_t((int8_t(uint16_t(f.left) >> 8) + int8_t(uint16_t(f.right) >> 8)) >> 1));
        break;
    }
    return v;
  }
  std::vector<uint8_t> expected_recording(uint32_t length, RecordChannelMode mode, uint8_t bits) {
    std::vector<uint8_t> all;
    for (size_t i = 0; all.size() < length; ++i) {
      std::vector<uint8_t> f = stored(i, mode, bits);
      all.insert(all.end(), f.begin(), f.end());
    }
    all.resize(length);
    return all;
  }
  std::vector<uint8_t> work_vector(uint32_t length) {
    std::string s = work_bytes(0, length);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  uint64_t started_ms_ = 0;
};

TEST_P(RecordCommandTest, AClickStopsItAndTheTrackIsWhatWasRecorded) {
  make_track(2, 8, RecordChannelMode::stereo);
  marks = MarkSet{100, 200, 120, 180, 2};
  view.view_start = 64;
  record(1000);
  const uint32_t length = current_entry().length;
  // About a second at 16540 Hz, 2 bytes a frame; the board stores whole chunks of 8 KB.
  EXPECT_GT(length, 30000u);
  EXPECT_LT(length, 36000u);
  EXPECT_EQ(length % 2, 0u);
  EXPECT_TRUE(same_bytes(work_vector(length), expected_recording(length, RecordChannelMode::stereo, 8)));
  EXPECT_EQ(marks.play_start, 0);
  EXPECT_EQ(marks.loop_start, 0);
  EXPECT_EQ(marks.play_end, int32_t(length) - 2);
  EXPECT_EQ(marks.loop_end, int32_t(length) - 2);
  EXPECT_EQ(marks.loop_count, 2) << "the loop count is the user's, not the track's";
  EXPECT_EQ(view.view_start, 0);
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_EQ(mouse_state.buttons, 0) << "the command waited for the stopping click's release";

  // Played back, it is exactly the recording.
  marks.loop_count = 0;
  start_listening();
  play_command();
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  EXPECT_TRUE(played_as(work_vector(length), 2, 8));
}

TEST_P(RecordCommandTest, TheRightButtonStopsItTooButKeysDoNot) {
  make_track(1, 8, RecordChannelMode::mono_mixed);
  uint64_t t0 = now_ms();
  host_.at_ms(t0 + 200, [this] { m().keyboard().press(0x1C, 0x0D); });  // RETURN
  host_.at_ms(t0 + 230, [this] { m().keyboard().release(0x1C); });
  host_.at_ms(t0 + 300, [this] { m().keyboard().press(0x00, 0x1B); });  // ESC
  host_.at_ms(t0 + 330, [this] { m().keyboard().release(0x00); });
  record(800, kRightButton);
  uint64_t took = now_ms() - t0;
  EXPECT_GE(took, 800u) << "the keys did not stop it";
  const uint32_t length = current_entry().length;
  EXPECT_GT(length, 11000u);  // about 0.8 s at 16540 Hz
  EXPECT_LT(length, 18000u);
  EXPECT_TRUE(same_bytes(work_vector(length), expected_recording(length, RecordChannelMode::mono_mixed, 8)));
}

TEST_P(RecordCommandTest, EachChannelModeStoresWhatItSays) {
  struct Case {
    uint8_t channels, bits;
    RecordChannelMode mode;
  } cases[] = {
      {1, 8, RecordChannelMode::mono_mixed},  {2, 8, RecordChannelMode::stereo},
      {1, 8, RecordChannelMode::left_only},   {1, 8, RecordChannelMode::right_only},
      {1, 16, RecordChannelMode::mono_mixed}, {2, 16, RecordChannelMode::stereo},
      {1, 16, RecordChannelMode::left_only},  {1, 16, RecordChannelMode::right_only},
  };
  for (const Case& c : cases) {
    in_.frames.clear();
    for (size_t i = 0; i < 200000; ++i) in_.frames.push_back(input_frame(i));
    make_track(c.channels, c.bits, c.mode);
    record(700);
    const uint32_t length = current_entry().length;
    EXPECT_GT(length, 4000u) << "mode " << int(c.mode) << ", " << int(c.bits) << " bit";
    // The AV driver has no left-only layout: the adapter asks it for the mix of both.
    RecordChannelMode stored_as =
        av() && c.mode == RecordChannelMode::left_only ? RecordChannelMode::mono_mixed : c.mode;
    EXPECT_TRUE(same_bytes(work_vector(length), expected_recording(length, stored_as, c.bits)))
        << "mode " << int(c.mode) << ", " << int(c.bits) << " bit";
    EXPECT_EQ(marks.play_end, int32_t(length) - frame_bytes);
  }
}

// Stopped as soon as it can be (the other button is already down when it starts): the
// board's driver stores the one chunk its stop waits for; the AV driver stores as it goes,
// so the track holds what it caught until the stop, less than a chunk.
TEST_P(RecordCommandTest, AStopBeforeTheFirstChunk) {
  make_track(2, 16, RecordChannelMode::stereo);
  mouse_state.buttons = kRightButton | kLeftButton;
  host_.at_ms(now_ms() + 200, [] { mouse_state.buttons = 0; });
  record_command();
  const uint32_t length = current_entry().length;
  if (av()) {
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, 8192u);
  } else {
    EXPECT_EQ(length, 8192u) << "the chunk the stop waited for";
  }
  EXPECT_TRUE(same_bytes(work_vector(length), expected_recording(length, RecordChannelMode::stereo, 16)));
  EXPECT_EQ(marks.play_end, int32_t(length) - 4);
  EXPECT_EQ(view.view_start, 0);
}

// A device that cannot record reports idle at once: the track is empty, its play and loop
// end marks one frame before 0, and the screen shows it. (The AV driver refuses a request
// that does not fit its handle; a work area said to be one page larger than its handle makes
// it refuse. The board's driver has no refusal.)
class RefusedRecordTest : public RecordCommandTest {};

TEST_P(RefusedRecordTest, ARefusedRecordingLeavesAnEmptyTrack) {
  make_track(2, 16, RecordChannelMode::stereo);
  ++work_pages;
  record(500);
  --work_pages;
  EXPECT_EQ(current_entry().length, 0u);
  EXPECT_EQ(marks.play_start, 0);
  EXPECT_EQ(marks.play_end, -4);
  EXPECT_EQ(marks.loop_end, -4);
  EXPECT_EQ(view.view_start, 0);
  EXPECT_TRUE(shows_text(51, 24, "00000000", 15)) << "the length shown";
  start_listening();
  play_command();
  run_for_ms(100);
  EXPECT_TRUE(out_.frames.empty()) << "an empty track plays nothing";
}

// The work area here is 64 pages (1 MiB). A cut-buffer block of 64 KB or more lies in its
// top pages: a recording that stops below the block keeps it, one that runs past it
// overwrote it and empties the buffer. A small block lives elsewhere and is never touched.
TEST_P(RecordCommandTest, ALargeCutBufferBlockSurvivesOnlyARecordingThatStopsBelowIt) {
  struct Case {
    int32_t cut_length;
    uint64_t stop_ms;  // 16-bit stereo at 44100 Hz: 176400 bytes a second
    bool kept;
  } cases[] = {{70000, 1000, true},
               {70000, 5800, false},
               {65536, 5800, false},
               {65535, 5800, true},
               {70000, 0, false}};  // 0: no stop, the work area fills
  for (const Case& c : cases) {
    make_track(2, 16, RecordChannelMode::stereo, 0);
    cut_buffer.length = c.cut_length;
    cut_buffer.ems_address =
        c.cut_length >= 65536 ? (work_pages - ((uint32_t(c.cut_length) >> 14) + 1)) * 16384 : 0;
    in_.frames.clear();
    for (size_t i = 0; i < 300000; ++i) in_.frames.push_back(input_frame(i));
    if (c.stop_ms)
      record(c.stop_ms);
    else
      record(60000);  // the work area is full long before
    const uint32_t length = current_entry().length;
    if (c.stop_ms == 0) {
      EXPECT_EQ(length, work_area_bytes()) << "it stopped by itself when the work area was full";
    }
    EXPECT_EQ(cut_buffer.length, c.kept ? c.cut_length : 0)
        << "cut " << c.cut_length << " at " << cut_buffer.ems_address << ", recorded " << length;
    host_ = TimedHost{};
  }
}

// A recording is an edit: a load that fails midway after it brings back the recording, not
// the track its file held from before.
TEST_P(RecordCommandTest, ALoadThatFailsAfterARecordingBringsTheRecordingBack) {
  make_track(1, 8, RecordChannelMode::mono_mixed);
  record(500);
  ASSERT_EQ(store_track(current_track), error_code::kNone);
  const std::vector<uint8_t> stored = work_vector(current_entry().length);
  record(500);  // the input goes on: other samples
  const uint32_t length = current_entry().length;
  // The board records whole chunks: the same length as before, so that only the recording
  // itself tells the work area from the stored file.
  if (!av()) {
    ASSERT_EQ(length, stored.size());
  }
  const std::vector<uint8_t> recorded = work_vector(length);
  ASSERT_NE(recorded, stored);
  write_host_file("NEXT.WAV", quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(40000, 3)));
  m().dos().limit_drive_reads(0, 20000, true);
  EXPECT_EQ(read_wave_file("NEXT.WAV"), error_code::kReadFailed);
  m().dos().limit_drive_reads(0, std::nullopt);
  EXPECT_EQ(current_entry().length, length);
  EXPECT_TRUE(same_bytes(work_vector(length), recorded));
}

INSTANTIATE_TEST_SUITE_P(AvDriverOnly, RefusedRecordTest, ::testing::Values(Backend::av_driver),
                         [](const auto&) { return "AvDriver"; });
INSTANTIATE_TEST_SUITE_P(BothBackEnds, RecordCommandTest,
                         ::testing::Values(Backend::board86, Backend::av_driver), [](const auto& info) {
                           return info.param == Backend::board86 ? "Board86" : "AvDriver";
                         });

}  // namespace
