// The play, record and mixer commands run in the program as the main loop calls them: the
// track store and the graphics up, the sound device open on either back end, the speaker and
// the line input replaced by vectors, and a host that changes the mouse buttons at given
// virtual times. The mouse is not started: MouseState is the test's to set.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "sound/commands/playback_commands.hpp"
#include "sound/pcm_device.hpp"
#include "support/sound_fixture.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "ui/input.hpp"

namespace sound_test {

// Lets virtual time pass like the headless host and runs each action at its time.
class TimedHost : public pc98::Host {
 public:
  using Action = std::function<void()>;
  void at_ms(uint64_t ms, Action a) { actions_.emplace(ms * 1'000'000, std::move(a)); }
  void idle(pc98::Machine& m) override {
    uint64_t now = m.clock().now_ns();
    if (!actions_.empty() && actions_.begin()->first <= now) {
      Action a = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      a();
      return;
    }
    uint64_t limit = now + 1'000'000;
    if (!actions_.empty() && actions_.begin()->first < limit) limit = actions_.begin()->first;
    m.pass_time_until(limit);
    if (++idles_ > 2'000'000)
      throw pc98::MachineStalled("test: the command waits for input the test never gives");
  }
  size_t pending() const { return actions_.size(); }

 private:
  std::multimap<uint64_t, Action> actions_;
  int idles_ = 0;
};

// Equal, or where they first differ.
inline ::testing::AssertionResult same_bytes(const std::vector<uint8_t>& got,
                                             const std::vector<uint8_t>& expected) {
  size_t n = std::min(got.size(), expected.size());
  for (size_t i = 0; i < n; ++i)
    if (got[i] != expected[i])
      return ::testing::AssertionFailure()
             << "byte " << i << " is " << int(got[i]) << ", expected " << int(expected[i]) << " ("
             << got.size() << " bytes, expected " << expected.size() << ")";
  if (got.size() != expected.size())
    return ::testing::AssertionFailure() << got.size() << " bytes, expected " << expected.size();
  return ::testing::AssertionSuccess();
}

enum class Backend { board86, av_driver };

class SoundCommandTest : public view_test::ViewTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    m().set_audio_output(&out_);
    m().set_audio_input(&in_);
    m().set_host(&host_);
    m().board86()->record(true);  // the FIFO and mixer logs
    ASSERT_EQ(pcm_open(av() ? kPcmOptionAvDriver : 0, 8192), 0);
    // As start-up leaves the device: every output at full volume, the mute off.
    for (int o = 0; o < kMixerOutputs; ++o) pcm_set_volume(MixerOutput(o), 0);
    pcm_set_mute(0);
  }
  void TearDown() override {
    pcm_stop();
    pcm_close();
    ViewTest::TearDown();
  }
  bool av() const { return GetParam() == Backend::av_driver; }
  uint64_t now_ms() { return m().clock().now_ns() / 1'000'000; }

  // The bytes an 8-bit mono track played (each left sample's high byte).
  std::vector<uint8_t> played_bytes8() const {
    std::vector<uint8_t> v;
    for (const pc98::StereoFrame& f : out_.frames) v.push_back(uint8_t(uint16_t(f.left) >> 8));
    return v;
  }
  // The frames a 16-bit stereo track played, as the bytes it holds (high byte first).
  std::vector<uint8_t> played_bytes16_stereo() const {
    std::vector<uint8_t> v;
    for (const pc98::StereoFrame& f : out_.frames)
      for (int16_t s : {f.left, f.right}) {
        v.push_back(uint8_t(uint16_t(s) >> 8));
        v.push_back(uint8_t(s));
      }
    return v;
  }
  // Forgets what the speaker played so far.
  void start_listening() {
    m().sync_devices();
    out_.frames.clear();
    resets_before_ = m().board86()->fifo_resets().size();
  }
  // The bytes the board's FIFO received in the last playback (between the stops around it)
  // since start_listening.
  std::vector<uint8_t> fifo_stream() {
    const auto& log = m().board86()->fifo_received();
    const auto& resets = m().board86()->fifo_resets();
    if (resets.size() == resets_before_) return {};  // nothing was started
    // [start stop: reset, zeros, reset] stream [end stop: reset, zeros, reset]
    size_t begin = resets.size() >= 4 ? resets[resets.size() - 3] : 0;
    size_t end = resets.size() >= 4 ? resets[resets.size() - 2] : log.size();
    if (pcm86::pcm86_state.draining && end - begin >= 128) end -= 128;  // the silence behind the end
    return std::vector<uint8_t>(log.begin() + long(begin), log.begin() + long(end));
  }
  // What the speaker played of a track of this format is exactly `expected` (and, through
  // the board, what its FIFO received too).
  ::testing::AssertionResult played_as(const std::vector<uint8_t>& expected, uint8_t channels, uint8_t bits) {
    m().sync_devices();
    std::vector<uint8_t> heard = bits == 8 ? played_bytes8() : played_bytes16_stereo();
    if (channels == 2 && bits == 8) {  // the left and right bytes of each frame
      heard.clear();
      for (const pc98::StereoFrame& f : out_.frames)
        heard.insert(heard.end(), {uint8_t(uint16_t(f.left) >> 8), uint8_t(uint16_t(f.right) >> 8)});
    }
    if (channels == 1 && bits == 16) {
      heard.clear();
      for (const pc98::StereoFrame& f : out_.frames)
        heard.insert(heard.end(), {uint8_t(uint16_t(f.left) >> 8), uint8_t(f.left)});
    }
    if (av()) return same_bytes(heard, expected);
    std::vector<uint8_t> fifo_form;
    const size_t sample = bits / 8;
    for (size_t i = 0; i < expected.size(); i += sample)
      for (int copy = 0; copy < (channels == 1 ? 2 : 1); ++copy)
        fifo_form.insert(fifo_form.end(), expected.begin() + long(i),
                         expected.begin() + long(std::min(i + sample, expected.size())));
    ::testing::AssertionResult fifo = same_bytes(fifo_stream(), fifo_form);
    if (!fifo) return fifo << " (the FIFO)";
    return same_bytes(heard, expected) << " (the speaker)";
  }
  PcmState run_until_idle(uint64_t limit_ms = 60'000) {
    uint32_t pos, rem;
    uint64_t end = now_ms() + limit_ms;
    PcmState st;
    while ((st = pcm_status(&pos, &rem)) != PcmState::idle && now_ms() < end) m().idle();
    return st;
  }
  void run_for_ms(uint64_t ms) {
    uint64_t end = now_ms() + ms;
    while (now_ms() < end) m().idle();
  }

  VectorOutput out_;
  VectorInput in_;
  TimedHost host_;
  size_t resets_before_ = 0;
};

inline std::vector<uint8_t> range_of(const std::string& track, size_t first, size_t last_included) {
  return std::vector<uint8_t>(track.begin() + long(first), track.begin() + long(last_included + 1));
}

inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace sound_test
