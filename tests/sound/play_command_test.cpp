// The play button: what the speaker plays for the play marks, the loop marks and the loop
// count, on both back ends.
#include <gtest/gtest.h>

#include "support/sound_command_fixture.hpp"

namespace {

using namespace sound_test;

class PlayCommandTest : public SoundCommandTest {
 protected:
  void set_marks(int32_t play_start, int32_t play_end, int32_t loop_start, int32_t loop_end, int16_t count) {
    marks.play_start = play_start;
    marks.play_end = play_end;
    marks.loop_start = loop_start;
    marks.loop_end = loop_end;
    marks.loop_count = count;
  }
};

TEST_P(PlayCommandTest, WithTheLoopOffThePlayMarksBothFramesIncluded) {
  const std::string track = pattern_bytes(400, 3);
  struct Case {
    uint8_t channels, bits;
    int32_t play_start, play_end;
    size_t expected_bytes;  // from play start
  } cases[] = {
      {1, 8, 0, 16, 0},                           // 16 bytes or fewer: nothing
      {1, 8, 0, 17, 18},                          // both ends included
      {1, 8, 100, 299, 200}, {1, 8, 40, 30, 0},   // the end before the start
      {1, 8, 0, -1, 0},                           // play end of an empty track
      {2, 16, 0, 16, 0},     {2, 16, 0, 20, 24},  // the last frame is 4 bytes
      {2, 16, 8, 396, 392},
  };
  for (const Case& c : cases) {
    make_current(track, c.channels, c.bits, 0);
    set_marks(c.play_start, c.play_end, 0, int32_t(track.size()) - frame_bytes, 0);
    start_listening();
    play_command();
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> expected;
    if (c.expected_bytes)
      expected = range_of(track, size_t(c.play_start), size_t(c.play_start) + c.expected_bytes - 1);
    EXPECT_TRUE(played_as(expected, c.channels, c.bits))
        << c.channels << " ch " << int(c.bits) << " bit, play " << c.play_start << ".." << c.play_end;
  }
}

TEST_P(PlayCommandTest, ALoopCountPlaysTheLoopAndEndsBeforeThePlayEnd) {
  const std::string track = pattern_bytes(800, 5);
  struct Case {
    uint8_t channels, bits;
    int32_t play_start, play_end, loop_start, loop_end;
    int16_t count;
  } cases[] = {
      {1, 8, 10, 300, 100, 199, 2},  {1, 8, 10, 300, 100, 199, 1},
      {1, 8, 0, 700, 0, 99, 3},      {1, 16, 10, 300, 100, 300, 2},  // loop end = play end
      {2, 16, 40, 600, 200, 396, 2}, {2, 16, 0, 796, 400, 796, 4},
  };
  for (const Case& c : cases) {
    make_current(track, c.channels, c.bits, 0);
    set_marks(c.play_start, c.play_end, c.loop_start, c.loop_end, c.count);
    start_listening();
    play_command();
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    const size_t f = frame_bytes;
    std::vector<uint8_t> expected = range_of(track, size_t(c.play_start), size_t(c.loop_end) + f - 1);
    for (int k = 1; k < c.count; ++k)
      expected = joined({expected, range_of(track, size_t(c.loop_start), size_t(c.loop_end) + f - 1)});
    expected = joined({expected, range_of(track, size_t(c.loop_start), size_t(c.play_end) - 1)});
    EXPECT_TRUE(played_as(expected, c.channels, c.bits))
        << "count " << c.count << ", play " << c.play_start << ".." << c.play_end << ", loop " << c.loop_start
        << ".." << c.loop_end;
  }
}

// A play end at or before the loop start leaves no last pass: the first segment and the
// repeats play, and nothing past them (the device would otherwise read on past the data).
TEST_P(PlayCommandTest, NoLastPassWhenThePlayEndIsAtOrBeforeTheLoopStart) {
  const std::string track = pattern_bytes(400, 7);
  make_current(track, 1, 8, 0);
  struct Case {
    int32_t play_end;
    int16_t count;
    int passes;  // over the loop after the first segment
  } cases[] = {{100, 2, 1}, {100, 1, 0}, {50, 3, 2}, {100, 4, 3}};
  for (const Case& c : cases) {
    set_marks(0, c.play_end, 100, 199, c.count);
    start_listening();
    play_command();
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> expected = range_of(track, 0, 199);
    for (int k = 0; k < c.passes; ++k) expected = joined({expected, range_of(track, 100, 199)});
    EXPECT_TRUE(played_as(expected, 1, 8)) << "play end " << c.play_end << " count " << c.count;
  }
}

TEST_P(PlayCommandTest, AnEndlessLoopRepeatsUntilTheStopButton) {
  const std::string track = pattern_bytes(4000, 9);
  make_current(track, 1, 8, 4);            // 11025 Hz
  for (int32_t play_end : {3000, 1000}) {  // also with the play end before the loop start
    set_marks(0, play_end, 1000, 1999, -1);
    start_listening();
    play_command();
    run_for_ms(800);  // about 8 passes
    uint32_t pos, rem;
    EXPECT_EQ(pcm_status(&pos, &rem), PcmState::playing);
    pcm_stop();
    EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
    std::vector<uint8_t> played = played_bytes8();
    // The board repeats for ever; the AV driver queues eight repeats and the last pass.
    std::vector<uint8_t> expected = range_of(track, 0, 1999);
    for (int k = 0; av() ? k < 8 : expected.size() < played.size(); ++k)
      expected = joined({expected, range_of(track, 1000, 1999)});
    if (av())
      expected = joined({expected, play_end > 1000 ? range_of(track, 1000, size_t(play_end) - 1)
                                                   : range_of(track, 1000, 1999)});
    expected.resize(played.size());
    EXPECT_GE(played.size(), 8500u) << "play end " << play_end;
    EXPECT_TRUE(same_bytes(played, expected)) << "play end " << play_end;
    size_t stopped_at = out_.frames.size();
    run_for_ms(200);
    EXPECT_EQ(out_.frames.size(), stopped_at) << "nothing after the stop";
  }
}

TEST_P(PlayCommandTest, ANewPlayCommandReplacesThePlaybackThatRuns) {
  const std::string track = pattern_bytes(4000, 11);
  make_current(track, 1, 8, 4);
  set_marks(0, 3999, 1000, 1999, -1);
  play_command();
  run_for_ms(300);
  uint32_t pos, rem;
  ASSERT_EQ(pcm_status(&pos, &rem), PcmState::playing);
  start_listening();
  set_marks(2000, 2999, 0, 3999, 0);
  play_command();
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  EXPECT_TRUE(played_as(range_of(track, 2000, 2999), 1, 8)) << "only the new range, from its start";
}

// Loop on but loop end - play start of 16 bytes or less: nothing is started, and the loop
// reaches an idle device without effect.
TEST_P(PlayCommandTest, AShortFirstSegmentWithTheLoopOnPlaysNothing) {
  make_current(pattern_bytes(400), 1, 8, 0);
  set_marks(0, 300, 0, 16, 2);
  play_command();
  run_for_ms(100);
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_TRUE(out_.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, PlayCommandTest,
                         ::testing::Values(Backend::board86, Backend::av_driver), [](const auto& test_info) {
                           return test_info.param == Backend::board86 ? "Board86" : "AvDriver";
                         });

}  // namespace
