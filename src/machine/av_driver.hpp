// The resident AV sound driver, called through INT D9h. It plays and records by itself from
// queued 22-byte transfer blocks, reading or writing the EMS memory of each block's handle,
// and writes each block's status and position back as it goes.
//
//   AH 00h  presence: AH = 0Fh would mean no usable driver      AH 05h  AL = output << 4 | level
//   AH 07h  AL = 0Ah (set-up)                                   AH 09h  AL = mute (1) / unmute (0)
//   AH 10h  ES:BX = block: queue it; carry = refused            AH 11h  stop, drop the queue
//   AH 12h  AL bit 0 = a transfer runs; CX:DX = bytes left in the transfer that runs
//
// Block: +0 mode (bit 7 16-bit; bits 5-4 channels: playback 10h mono, 20h stereo; recording
// 20h stereo, 10h right only, 00h mono from both; bits 3-0 1 = play, else a record code),
// +1 rate code, +2 1, +3 status (FFh while queued or running, 00h when done), +4 handle,
// +6 start, +10 length, +14 position (the next byte's address), +18 reserved.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/audio.hpp"
#include "machine/clock.hpp"
#include "machine/intd9.hpp"
#include "machine/memory.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

class Ems;

class AvDriver : public TimedDevice {
 public:
  static constexpr uint16_t kSegment = 0x0180;
  static constexpr FarPtr kEntry{0x0010, kSegment};
  static constexpr size_t kMaxQueued = 16;
  static constexpr uint8_t kPresent = 0x00, kNotUsable = 0x0F;
  static constexpr uint8_t kPcmOutput = 5;

  // The driver makes itself resident: its header in `memory`, INT D9h in `vectors`. It
  // transfers by `clock`, keeps its place in `schedule`, plays into and records from
  // `audio`, and reaches the blocks' memory through `ems` (none: every block is refused).
  AvDriver(const Clock& clock, DeviceSchedule& schedule, MemoryMap& memory, LowMemory& vectors,
           const AudioJacks& audio, Ems* ems);
  ~AvDriver() override;
  AvDriver(const AvDriver&) = delete;
  AvDriver& operator=(const AvDriver&) = delete;

  uint8_t probe() { return usable_ ? kPresent : kNotUsable; }
  // Test hook: a driver that is resident but answers function 00h with "no usable driver"
  // (a real one does when it finds no sound hardware it can drive).
  void set_usable(bool usable) { usable_ = usable; }
  void set_volume(uint8_t al) {
    volume_log_.push_back(al);
    if ((al >> 4) == kPcmOutput) pcm_level_ = al & 0x0F;
  }
  void setup(uint8_t al) { setup_log_.push_back(al); }
  void set_mute(uint8_t al) {
    muted_ = al & 1;
    mute_log_.push_back(al);
  }
  bool queue(uint8_t* block);  // true = refused
  void stop();
  AvStatus status();

  void advance_to(uint64_t now_ns) override;
  uint64_t next_event_ns() const override;

  bool muted() const { return muted_; }
  // What the user hears of the PCM: its level (15 loudest) and the mute.
  float pcm_output_gain() const { return muted_ ? 0.0f : attenuation_gain(uint8_t(15 - pcm_level_)); }
  size_t queued() const { return queue_.size(); }
  const std::vector<uint8_t>& volume_calls() const { return volume_log_; }
  const std::vector<uint8_t>& setup_calls() const { return setup_log_; }
  const std::vector<uint8_t>& mute_calls() const { return mute_log_; }
  // Copies of every block accepted, in order.
  const std::vector<std::vector<uint8_t>>& accepted_blocks() const { return accepted_; }

 private:
  struct Transfer {
    uint8_t* block;
    uint32_t done_bytes = 0;
  };
  uint32_t frame_bytes(const uint8_t* block) const;
  void begin_front(uint64_t at_ns);
  void finish_front();
  uint64_t frames_at(uint64_t t_ns) const;
  uint64_t time_of_frame(uint64_t frame) const;
  bool transfer_frame(Transfer& t);  // false: the block's memory is gone
  void note_recording();
  void note_playing();

  const Clock& clock_;
  DeviceSchedule& schedule_;
  const AudioJacks& audio_;
  Ems* ems_;
  std::deque<Transfer> queue_;
  uint64_t start_ns_ = 0;
  uint64_t frames_done_ = 0;
  bool muted_ = false;
  bool usable_ = true;
  bool recording_ = false;  // the input was told a recording runs
  bool playing_ = false;    // a playback runs; the output is told when it ends
  uint8_t pcm_level_ = 15;
  uint8_t header_[32];
  std::vector<uint8_t> volume_log_, setup_log_, mute_log_;
  std::vector<std::vector<uint8_t>> accepted_;
  std::vector<StereoFrame> out_batch_;
};

}  // namespace pc98
