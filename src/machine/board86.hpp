// The PC-9801-86 sound board: its PCM FIFO, mixer, mute, DSP ports and the OPNA registers
// a PCM driver touches.
//
//   A460h  read   identification (bits 7-4 the board number: 4 = OPNA at 188h, 5 = 288h)
//   A462h  r/w    DSP control; read: bit 3 ready, bit 6 busy (never busy here)
//   A464h  write  DSP address or data (as the last control write chose: bit 7 = data)
//   A466h  write  mixer: bits 7-5 output, bits 3-0 attenuation (0 loudest, 15 silent)
//   A468h  r/w    FIFO control: 7 run, 6 recording, 5 interrupt enable, 4 flag (read;
//                 cleared by writing it 0, then 1), 3 reset, 2-0 rate code
//   A46Ah  write  with A468h bit 5 set: threshold, (n + 1) x 128 bytes; else the mode
//                 (bit 6 8-bit samples, bit 5 left on, bit 4 right on)
//   A46Ch  r/w    FIFO data (32768 bytes; 16-bit samples high byte first, left first)
//   A66Eh  write  hardware mute (bit 0 set = muted)
//   OPNA   188h/18Ah (or 288h/28Ah): address (read = status, bit 7 busy), data;
//          register 07h read/write, 0Eh bits 7-6 = the interrupt-line setting, 27h timers
//
// Playback drains the FIFO at the rate code's true rate into the host's audio output and
// raises the flag when the bytes still queued drop to the threshold or below; an empty FIFO
// plays silence (in real time the converter waits for the refill instead: a late refill
// there is the host's scheduling, which the real board never met). Recording fills the
// FIFO from the host's input and raises the flag when at least the threshold is queued;
// bytes that find it full are lost. The flag stays up until the driver clears it, and
// rises again after that whenever its condition holds: once per refill (or per chunk read).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/audio.hpp"
#include "machine/clock.hpp"
#include "machine/ports.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

class Board86 : public PortDevice, public TimedDevice {
 public:
  static constexpr uint16_t kIdPort = 0xA460, kDspControl = 0xA462, kDspData = 0xA464, kMixer = 0xA466,
                            kFifoControl = 0xA468, kFifoMode = 0xA46A, kFifoData = 0xA46C, kMute = 0xA66E;
  static constexpr size_t kFifoBytes = 32768;
  // FIFO control bits.
  static constexpr uint8_t kRun = 0x80, kRecording = 0x40, kInterruptEnable = 0x20, kFlag = 0x10,
                           kReset = 0x08, kRateMask = 0x07;
  // Mode bits.
  static constexpr uint8_t kMode8Bit = 0x40, kModeLeft = 0x20, kModeRight = 0x10;
  // The IRQ of each interrupt-line setting (OPNA register 0Eh bits 7-6).
  static constexpr int kIrqOfSetting[4] = {3, 13, 10, 12};

  // The board converts by `clock`, keeps its place in `schedule`, raises `line` (the one
  // `irq_setting` names) and plays into and records from `audio`.
  Board86(const Clock& clock, DeviceSchedule& schedule, InterruptLine line, const AudioJacks& audio,
          uint8_t identification, uint8_t irq_setting);
  ~Board86() override;
  Board86(const Board86&) = delete;
  Board86& operator=(const Board86&) = delete;

  void attach(PortBus& bus);

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void advance_to(uint64_t now_ns) override;
  uint64_t next_event_ns() const override;

  uint16_t opna_port() const { return opna_port_; }
  int irq() const { return line_.irq(); }
  size_t fifo_level() const { return fifo_.size(); }
  uint8_t mode() const { return mode_; }
  uint32_t threshold_bytes() const { return (uint32_t(threshold_) + 1) * 128; }
  uint8_t attenuation(int output) const { return attenuation_[output & 7]; }
  bool muted() const { return mute_ & 1; }
  // What the user hears of the PCM: the PCM direct output's attenuation and the mute.
  float pcm_output_gain() const { return muted() ? 0.0f : attenuation_gain(attenuation_[5]); }
  uint64_t underrun_frames() const { return underruns_; }
  // Real time only: frames the converter waited for a late refill instead of playing silence.
  uint64_t stalled_frames() const { return stalled_frames_; }
  uint64_t overrun_frames() const { return overruns_; }

  // Test records: every byte written to the FIFO (with the log positions at which a reset
  // emptied it), every byte the DAC consumed, the mixer writes, the DSP and OPNA writes.
  void record(bool on) { recording_log_ = on; }
  const std::vector<uint8_t>& fifo_received() const { return fifo_log_; }
  const std::vector<size_t>& fifo_resets() const { return reset_marks_; }
  const std::vector<uint8_t>& dac_consumed() const { return dac_log_; }
  const std::vector<uint8_t>& mixer_writes() const { return mixer_log_; }
  const std::vector<std::pair<uint16_t, uint8_t>>& dsp_writes() const { return dsp_log_; }
  const std::vector<std::pair<uint8_t, uint8_t>>& opna_writes() const { return opna_log_; }

 private:
  bool running() const { return control_ & kRun; }
  bool recording_direction() const { return control_ & kRecording; }
  uint32_t frame_bytes() const;
  uint64_t frames_at(uint64_t t_ns) const;  // frames the converter has made since the start
  uint64_t time_of_frame(uint64_t frame) const;
  void start_converter();
  // A write of 0xA468: reset, flag, run, direction and rate.
  void write_fifo_control(uint8_t value);
  void play_frame();
  void record_frame();
  void update_flag();
  void set_flag();
  void push_fifo(uint8_t b);

  const Clock& clock_;
  DeviceSchedule& schedule_;
  InterruptLine line_;
  const AudioJacks& audio_;
  uint8_t identification_;
  uint16_t opna_port_;

  std::deque<uint8_t> fifo_;
  uint8_t control_ = 0;
  bool flag_ = false;
  uint8_t mode_ = 0;
  uint8_t threshold_ = 0;
  uint64_t start_ns_ = 0;
  uint64_t frames_done_ = 0;
  uint64_t underruns_ = 0, overruns_ = 0, stalled_frames_ = 0;

  std::array<uint8_t, 8> attenuation_{};
  uint8_t mute_ = 0;  // power-on: not muted
  uint8_t dsp_control_ = 0;
  uint8_t opna_address_ = 0;
  std::array<uint8_t, 256> opna_{};

  bool recording_log_ = false;
  std::vector<uint8_t> fifo_log_;
  std::vector<size_t> reset_marks_;
  std::vector<uint8_t> dac_log_;
  std::vector<uint8_t> mixer_log_;
  std::vector<std::pair<uint16_t, uint8_t>> dsp_log_;
  std::vector<std::pair<uint8_t, uint8_t>> opna_log_;
  std::vector<StereoFrame> out_batch_;
};

}  // namespace pc98
