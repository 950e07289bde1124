// Playing and recording from the main screen, as a user does it: the record button with
// sound on the line input (PC98_AUDIO_IN), a click to stop, the byte count while it runs,
// and the play button, checked against the exact samples the speaker played (`audio`).
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "edit/commands/mark_commands.hpp"

namespace e2e {
namespace {

const std::string kClickRecord = press(icon(kRecordButton)), kClickPlay = press(icon(kPlayButton));
const std::string kClickStop = press(icon(kStopButton));

std::string eight_digits(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", n);
  return text;
}

// A line input whose channels differ and change with every frame.
Frame input_frame(size_t i) {
  return {int16_t(uint16_t(((i * 3) & 0xFF) << 8 | 0x12)),
          int16_t(uint16_t(((i * 5 + 7) & 0xFF) << 8 | 0x34))};
}
std::vector<Frame> line_input(size_t frames) {
  std::vector<Frame> v;
  for (size_t i = 0; i < frames; ++i) v.push_back(input_frame(i));
  return v;
}

int8_t high(int16_t s) { return int8_t(uint16_t(s) >> 8); }
// An 8-bit sample as the speaker plays it.
int16_t played8(int8_t v) { return int16_t(uint16_t(uint8_t(v)) << 8); }

// What an 8-bit track recorded in each mode plays back for input frame i.
Frame played_back(size_t i, const std::string& mode) {
  Frame f = input_frame(i);
  int8_t l = high(f.left), r = high(f.right);
  if (mode == "/S") return {played8(l), played8(r)};
  if (mode == "/L") return {played8(l), played8(l)};
  if (mode == "/R") return {played8(r), played8(r)};
  int8_t mixed = int8_t((l + r) >> 1);
  return {played8(mixed), played8(mixed)};
}

::testing::AssertionResult same_frames(const std::vector<Frame>& got, const std::vector<Frame>& expected) {
  size_t n = std::min(got.size(), expected.size());
  for (size_t i = 0; i < n; ++i)
    if (!(got[i] == expected[i]))
      return ::testing::AssertionFailure()
             << "frame " << i << " is (" << got[i].left << ", " << got[i].right << "), expected ("
             << expected[i].left << ", " << expected[i].right << ")";
  if (got.size() != expected.size())
    return ::testing::AssertionFailure() << got.size() << " frames, expected " << expected.size();
  return ::testing::AssertionSuccess();
}

class PlayRecordTest : public EditorTest {
 protected:
  // The number shown in the byte-count field (eight digits from text column 51), or -1.
  int64_t shown_byte_count(const Screen& s) {
    int64_t n = 0;
    for (int k = 0; k < 8; ++k) {
      int digit = -1;
      for (int d = 0; d <= 9 && digit < 0; ++d)
        if (text_at(s, 51 + k, 24, std::string(1, char('0' + d)), 15)) digit = d;
      if (digit < 0) return -1;
      n = n * 10 + digit;
    }
    return n;
  }
};

// The play marks of a loaded track are its first and last frames: a 17-byte track (play
// end 16) is too short to play, an 18-byte one plays all 18 bytes.
TEST_F(PlayRecordTest, PlayWithTheLoopOffOnBothDevices) {
  for (const char* device : {"", "/A"}) {
    for (int length : {17, 18, 40}) {
      std::vector<int8_t> samples;
      for (int i = 0; i < length; ++i) samples.push_back(int8_t(i * 9 - 100));
      write_file("T.WAV", wave8(samples));
      std::vector<std::string> args = {"T.WAV"};
      if (*device) args.push_back(device);
      RunResult r = run(kClickPlay + "wait 300\naudio played.wav\n" + kQuit, args);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<Frame> expected;
      if (length > 17)
        for (int8_t v : samples) expected.push_back({played8(v), played8(v)});
      EXPECT_TRUE(same_frames(read_wave16_stereo(dir() / "played.wav"), expected))
          << length << " bytes " << device;
    }
  }
}

// The stop icon ends a playback; a new play command starts the range over.
TEST_F(PlayRecordTest, TheStopButtonAndANewPlayCommand) {
  std::vector<int8_t> samples;
  for (int i = 0; i < 16540; ++i) samples.push_back(int8_t((i * 7) ^ (i >> 5)));  // one second
  write_file("T.WAV", wave8(samples));
  std::vector<Frame> track;
  for (int8_t v : samples) track.push_back({played8(v), played8(v)});
  for (const char* device : {"", "/A"}) {
    std::string script = kClickPlay + "wait 300\n" + kClickStop + "wait 500\n" + "audio stopped.wav\n" +
                         kClickPlay + "wait 400\n" + kClickPlay + "wait 1500\n" + "audio again.wav\n" + kQuit;
    std::vector<std::string> args = {"T.WAV"};
    if (*device) args.push_back(device);
    RunResult r = run(script, args);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<Frame> stopped = read_wave16_stereo(dir() / "stopped.wav");
    EXPECT_GT(stopped.size(), 4000u) << device << ": it played until the stop";
    EXPECT_LT(stopped.size(), 8000u) << device << ": and no further";
    std::vector<Frame> prefix(track.begin(), track.begin() + long(std::min(stopped.size(), track.size())));
    EXPECT_TRUE(same_frames(stopped, prefix)) << device;

    // The first playback up to the second click, then the whole track from its start.
    std::vector<Frame> again = read_wave16_stereo(dir() / "again.wav");
    ASSERT_GT(again.size(), track.size()) << device;
    size_t first = again.size() - track.size();
    EXPECT_GT(first, 5000u) << device;
    EXPECT_TRUE(same_frames(std::vector<Frame>(again.begin(), again.begin() + long(first)),
                            std::vector<Frame>(track.begin(), track.begin() + long(first))))
        << device << ": the first playback";
    EXPECT_TRUE(same_frames(std::vector<Frame>(again.begin() + long(first), again.end()), track))
        << device << ": the new one, whole";
  }
}

// Record about a second, stop with a click (left or right; keys typed meanwhile do not stop
// it), see the new length and the reset view, and play it back: exactly what came in.
TEST_F(PlayRecordTest, RecordUntilAClickThenPlayItBack) {
  write_file("IN.WAV", wave16_stereo(line_input(2 * 16540)));
  // A silent track to record over: its length (99999) is more than the recording will be, so
  // the field cannot show it by chance; its samples cover the zero line under "録音中".
  write_file("T.WAV", wave8(std::vector<int8_t>(99999, 0)));
  struct Case {
    const char* device;
    const char* stop;
  } cases[] = {{"", "left"}, {"", "right"}, {"/A", "left"}, {"/A", "right"}};
  for (const Case& c : cases) {
    std::string script = "# the view scrolled away first\n" + press(icon(kScrollRightButton)) + kClickRecord +
                         "wait 300\nkey RETURN\nkey Q\nwait 700\n" + "dump during.dump\n" + move(wave(300)) +
                         "down " + c.stop + "\nup " + c.stop + "\n" + dump("after.dump") + kClickPlay +
                         "wait 3000\naudio played.wav\n" + kQuit;
    std::vector<std::string> args = {"T.WAV"};
    if (*c.device) args.push_back(c.device);
    RunResult r = run(script, args, {{"PC98_AUDIO_IN", (dir() / "IN.WAV").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> played = read_wave16_stereo(dir() / "played.wav");
    // The default track: 16540 Hz, 8-bit mono, recorded from both channels mixed. Keys did
    // not stop it: it ran the whole second.
    EXPECT_GT(played.size(), 16000u) << c.device << " " << c.stop;
    EXPECT_LT(played.size(), 16540u + 8192u) << c.device << " " << c.stop;
    std::vector<Frame> expected;
    for (size_t i = 0; i < played.size(); ++i) expected.push_back(played_back(i, "/M"));
    EXPECT_TRUE(same_frames(played, expected)) << c.device << " " << c.stop;

    Screen after = screen("after.dump");
    EXPECT_TRUE(text_at(after, 51, 24, eight_digits(uint32_t(played.size())), 15))
        << "the new length in the information line";
    EXPECT_EQ(after.at(0, 150), 5) << "the play start mark at column 0: the view starts at 0 again";
    EXPECT_EQ(after.at(0, 330), 10) << "the scroll thumb at the left";

    Screen during = screen("during.dump");
    EXPECT_TRUE(text_at(during, 36, 198, "録音中", 10));
    // The board stores chunks of half the FIFO size when it mixes to mono; the AV driver
    // counts as it goes. Either way the field shows the bytes so far, below the final length.
    int64_t shown = shown_byte_count(during);
    EXPECT_GE(shown, 8192) << "a count near a second's worth while recording";
    EXPECT_LT(shown, int64_t(played.size()));
    if (!*c.device) {
      EXPECT_EQ(shown % 4096, 0) << shown;
    }
  }
}

// Each of /M /S /L /R records what it says from a stereo line input.
TEST_F(PlayRecordTest, TheFourRecordChannelModes) {
  write_file("IN.WAV", wave16_stereo(line_input(16540)));
  for (const char* mode : {"/M", "/S", "/L", "/R"}) {
    std::string script =
        kClickRecord + "wait 500\n" + press(wave(300)) + kClickPlay + "wait 2000\naudio played.wav\n" + kQuit;
    RunResult r = run(script, {mode}, {{"PC98_AUDIO_IN", (dir() / "IN.WAV").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> played = read_wave16_stereo(dir() / "played.wav");
    EXPECT_GT(played.size(), 4000u) << mode;
    std::vector<Frame> expected;
    for (size_t i = 0; i < played.size(); ++i) expected.push_back(played_back(i, mode));
    EXPECT_TRUE(same_frames(played, expected)) << mode;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The loop as the user sets it: the marks picked from ループ再生, the count chosen from its
// list, then the play button. The track is 16-bit mono, so that every segment is a whole
// number of 16-bit words (the devices move sound two bytes at a time).
class LoopPlayTest : public PlayRecordTest {
 protected:
  void SetUp() override {
    PlayRecordTest::SetUp();
    std::string data;
    for (int i = 0; i < 3000; ++i) {
      samples_.push_back(int16_t(uint16_t((i * 13) ^ (i << 5))));
      data += char(uint16_t(samples_.back()) & 0xFF);
      data += char(uint16_t(samples_.back()) >> 8);
    }
    write_file("T.WAV", wave_pcm(data, 1, 16, 16540));
  }
  // Loop start at column 10 (frame 300), loop end at column 50 (frame 1500), the count's row.
  std::string set_loop(int count_row) const {
    const char* loop = "ループ再生";
    return command(loop, "開始点設定") + click(wave(10)) + item(loop, "終了点設定") + click(wave(50)) +
           item(loop, "ループ回数") + click(list_row(kLoopListX, kLoopListY, count_row));
  }
  std::vector<Frame> played(int first, int last) const {
    std::vector<Frame> v;
    for (int a = first; a <= last; ++a) v.push_back({samples_[size_t(a)], samples_[size_t(a)]});
    return v;
  }
  std::vector<int16_t> samples_;
};

TEST_F(LoopPlayTest, ALoopCountOfTwo) {
  for (const char* device : {"", "/A"}) {
    std::vector<std::string> args = {"T.WAV"};
    if (*device) args.push_back(device);
    RunResult r = run(set_loop(2) + kClickPlay + "wait 1500\naudio played.wav\n" + kQuit, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The start to the loop end, the loop once more, then from the loop start to the play end
    // (the last frame, 2999) less one frame.
    std::vector<Frame> expected = played(0, 1500), again = played(300, 1500), last = played(300, 2998);
    expected.insert(expected.end(), again.begin(), again.end());
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_TRUE(same_frames(read_wave16_stereo(dir() / "played.wav"), expected)) << device;
  }
}

TEST_F(LoopPlayTest, AnEndlessLoopUntilTheStopButton) {
  for (const char* device : {"", "/A"}) {
    std::vector<std::string> args = {"T.WAV"};
    if (*device) args.push_back(device);
    RunResult r = run(
        set_loop(9) + kClickPlay + "wait 1200\n" + kClickStop + "wait 300\naudio played.wav\n" + kQuit, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> got = read_wave16_stereo(dir() / "played.wav");
    std::vector<Frame> expected = played(0, 1500), pass = played(300, 1500);
    if (*device) {
      // The AV driver takes at most nine requests after the first: eight passes of the loop
      // and the final part from the loop start to the play end. Then it is done.
      for (int k = 0; k < 8; ++k) expected.insert(expected.end(), pass.begin(), pass.end());
      std::vector<Frame> last = played(300, 2998);
      expected.insert(expected.end(), last.begin(), last.end());
      EXPECT_TRUE(same_frames(got, expected)) << device;
      continue;
    }
    // The board goes round until the stop button: 1.2 s at 16540 Hz is many passes.
    ASSERT_GT(got.size(), 3 * 3000u) << device;
    EXPECT_LT(got.size(), 16540u * 2) << device << ": and stopped";
    while (expected.size() < got.size()) expected.insert(expected.end(), pass.begin(), pass.end());
    expected.resize(got.size());
    EXPECT_TRUE(same_frames(got, expected)) << device;
  }
}

}  // namespace
}  // namespace e2e
