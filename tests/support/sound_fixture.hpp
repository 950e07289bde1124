// A machine with the 86 board and the AV driver, a work area to play from, and the host's
// audio replaced by vectors.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "dos/ems_services.hpp"
#include "machine/audio.hpp"
#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/ems.hpp"
#include "sound/pcm86_driver.hpp"
#include "sound/pcm_device.hpp"
#include "support/ems_bytes.hpp"
#include "support/program_test.hpp"

namespace sound_test {

struct VectorOutput : pc98::AudioOutput {
  std::vector<pc98::StereoFrame> frames;
  void play(const pc98::StereoFrame* f, size_t n, uint8_t, pc98::AudioSource) override {
    frames.insert(frames.end(), f, f + n);
  }
};

struct VectorInput : pc98::AudioInput {
  std::deque<pc98::StereoFrame> frames;
  size_t taken = 0;
  pc98::StereoFrame take_frame(uint8_t) override {
    ++taken;
    if (frames.empty()) return {};
    pc98::StereoFrame f = frames.front();
    frames.pop_front();
    return f;
  }
};

class SoundTest : public quivar_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    m().set_audio_output(&out_);
    m().set_audio_input(&in_);
    handle_ = ems_allocate(64);
    ASSERT_NE(handle_, kEmsFailed);
  }
  pc98::Board86& board() { return *m().board86(); }
  // The work area's bytes through the EMS driver's own read and write.
  uint8_t work(uint32_t address) { return quivar_test::ems_byte(*m().ems(), handle_, address); }
  std::vector<uint8_t> work_bytes(uint32_t address, uint32_t length) {
    return quivar_test::ems_bytes(*m().ems(), handle_, address, length);
  }
  void fill_work(uint32_t address, const std::vector<uint8_t>& bytes) {
    quivar_test::set_ems_bytes(*m().ems(), handle_, address, bytes);
  }
  // Lets the machine run until the device is idle (or a virtual minute has passed).
  PcmState run_until_idle(uint64_t limit_ns = 60'000'000'000ull) {
    uint32_t pos, rem;
    uint64_t start = m().clock().now_ns();
    PcmState st;
    while ((st = pcm_status(&pos, &rem)) != PcmState::idle && m().clock().now_ns() - start < limit_ns)
      m().idle();
    return st;
  }
  void run_for(uint64_t ns) {
    uint64_t end = m().clock().now_ns() + ns;
    while (m().clock().now_ns() < end) m().idle();
  }
  // The bytes the FIFO received from the start of the last playback (after the stop that
  // begins it) to the stop that ended it.
  std::vector<uint8_t> fifo_stream() {
    const auto& log = board().fifo_received();
    const auto& marks = board().fifo_resets();
    // Marks: [start stop: reset, zeros, reset] stream [end stop: reset, zeros, reset]
    size_t begin = marks.size() >= 4 ? marks[marks.size() - 3] : 0;
    size_t end = marks.size() >= 4 ? marks[marks.size() - 2] : log.size();
    if (marks.size() >= 2 && marks.size() < 4) begin = marks[1];
    // A playback that ended by itself has the driver's silence behind its last segment.
    if (pcm86::pcm86_state.draining && end - begin >= 128) end -= 128;
    return std::vector<uint8_t>(log.begin() + long(begin), log.begin() + long(end));
  }

  VectorOutput out_;
  VectorInput in_;
  uint16_t handle_ = 0;
};

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + n));
}

}  // namespace sound_test
