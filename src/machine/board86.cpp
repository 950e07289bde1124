/*
 * The board catches up lazily: each port access first runs advance_to() to the present time, so
 * the frames already due are converted under the settings they were due under. Frames are counted
 * from start_ns_ at the rate in control_, and move between fifo_ and the audio jacks.
 * next_event_ns() foretells the frame at which the flag will rise, so a write that changes the
 * control bits, mode or threshold makes the schedule ask again.
 */
#include "machine/board86.hpp"

#include <algorithm>

namespace pc98 {

namespace {
constexpr uint8_t kDspReady = 0x08, kDspBusy = 0x40, kDspDataSelect = 0x80;
constexpr uint8_t kMuteOn = 0x01;
constexpr uint8_t kOpnaIrqRegister = 0x0E;
constexpr uint64_t kNsTimes8 = 8'000'000'000ull;
}  // namespace

Board86::Board86(const Clock& clock, DeviceSchedule& schedule, InterruptLine line, const AudioJacks& audio,
                 uint8_t identification, uint8_t irq_setting)
    : clock_(clock), schedule_(schedule), line_(line), audio_(audio), identification_(identification) {
  uint8_t number = identification_ >> 4;
  opna_port_ = (number == 3 || number == 5) ? 0x288 : 0x188;
  // Setting 3 reads back as C0h; out8() logs writes to this register but does not store them, so
  // it keeps naming the line the board was given.
  opna_[kOpnaIrqRegister] = uint8_t((irq_setting & 3) << 6);
  schedule_.add(this);
}

Board86::~Board86() { schedule_.remove(this); }

void Board86::attach(PortBus& bus) {
  for (uint16_t p : {kIdPort, kDspControl, kDspData, kMixer, kFifoControl, kFifoMode, kFifoData, kMute})
    bus.attach(p, this);
  bus.attach(opna_port_, this);
  bus.attach(uint16_t(opna_port_ + 2), this);
}

uint32_t Board86::frame_bytes() const {
  uint32_t sample = (mode_ & kMode8Bit) ? 1 : 2;
  uint32_t channels = ((mode_ & kModeLeft) ? 1 : 0) + ((mode_ & kModeRight) ? 1 : 0);
  // With neither channel on a frame still counts as one sample, so playback keeps draining the
  // FIFO and next_event_ns() never divides by zero.
  return sample * std::max<uint32_t>(channels, 1);
}

uint64_t Board86::frames_at(uint64_t t_ns) const {
  if (t_ns <= start_ns_) return 0;
  // At 44100 Hz this product outgrows 64 bits after about 14.5 hours of running, hence the wider
  // type.
  unsigned __int128 n = (unsigned __int128)(t_ns - start_ns_) * kRateCodeHzTimes8[control_ & kRateMask];
  return uint64_t(n / kNsTimes8);
}

uint64_t Board86::time_of_frame(uint64_t frame) const {
  uint32_t rate8 = kRateCodeHzTimes8[control_ & kRateMask];
  // Rounded up, so that frames_at() of the result already counts the frame: at 44100 Hz frame 1
  // ends at 22675.7 ns and is given as 22676, while 22675 would still count none.
  unsigned __int128 t = ((unsigned __int128)frame * kNsTimes8 + rate8 - 1) / rate8;
  return start_ns_ + uint64_t(t);
}

void Board86::start_converter() {
  start_ns_ = clock_.now_ns();
  frames_done_ = 0;
}

void Board86::push_fifo(uint8_t b) {
  // The log takes the byte before the size check, so it also holds bytes a full FIFO drops.
  if (recording_log_) fifo_log_.push_back(b);
  if (fifo_.size() >= kFifoBytes) return;  // a full FIFO drops the byte
  fifo_.push_back(b);
}

void Board86::set_flag() {
  // The interrupt goes out only as the flag rises; a flag left up raises no second one.
  if (flag_) return;
  flag_ = true;
  if (control_ & kInterruptEnable) line_.raise();
}

void Board86::update_flag() {
  if (!running() || flag_) return;
  size_t level = fifo_.size();
  bool due = recording_direction() ? level >= threshold_bytes() : level <= threshold_bytes();
  if (due) set_flag();
}

void Board86::play_frame() {
  uint32_t fb = frame_bytes();
  StereoFrame f;
  // A partial frame, such as 3 bytes of a 4-byte one, is thrown away with the underrun, so the
  // next refill starts on a frame boundary; f stays zero, which is silence.
  if (fifo_.size() < fb) {
    ++underruns_;
    fifo_.clear();
  } else {
    uint8_t bytes[4];
    for (uint32_t i = 0; i < fb; ++i) {
      bytes[i] = fifo_.front();
      fifo_.pop_front();
    }
    if (recording_log_) dac_log_.insert(dac_log_.end(), bytes, bytes + fb);
    bool eight = mode_ & kMode8Bit;
    auto sample = [&](int i) -> int16_t {
      // An 8-bit 80h becomes -32768; the 16-bit bytes 12h 34h become 1234h.
      return eight ? int16_t(int8_t(bytes[i]) * 256) : int16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    };
    bool left = mode_ & kModeLeft, right = mode_ & kModeRight;
    if (left && right) {
      f.left = sample(0);
      f.right = sample(1);
    } else if (left) {
      f.left = sample(0);
    } else if (right) {
      f.right = sample(0);
    }
  }
  out_batch_.push_back(f);
}

void Board86::record_frame() {
  AudioInput* in = audio_.input;
  StereoFrame f = in ? in->take_frame(control_ & kRateMask) : StereoFrame{};
  bool eight = mode_ & kMode8Bit;
  uint8_t bytes[4];
  size_t n = 0;
  auto put = [&](int16_t v) {
    if (eight) {
      bytes[n++] = uint8_t(uint16_t(v) >> 8);  // a 16-bit sample recorded as 8 bits keeps its high byte
    } else {
      bytes[n++] = uint8_t(uint16_t(v) >> 8);
      bytes[n++] = uint8_t(v);
    }
  };
  if (mode_ & kModeLeft) put(f.left);
  if (mode_ & kModeRight) put(f.right);
  // A frame that does not fit is lost whole, which keeps left and right in step; the input has
  // already given it up.
  if (fifo_.size() + n > kFifoBytes) {
    ++overruns_;
    return;
  }
  fifo_.insert(fifo_.end(), bytes, bytes + n);
}

void Board86::advance_to(uint64_t now_ns) {
  if (!running()) return;
  uint64_t due = frames_at(now_ns);
  if (due <= frames_done_) return;
  // One frame at a time, so the flag rises at the frame that meets its condition.
  while (frames_done_ < due) {
    if (!recording_direction() && fifo_.size() < frame_bytes() && clock_.mode() == ClockMode::real_time) {
      // In real time a late refill is the host's scheduling, not the program's: the
      // converter waits for it instead of playing a gap the real board would not have.
      stalled_frames_ += due - frames_done_;
      // The old start is still needed on the right. With start 0, 100 frames done at 44100 Hz and
      // now at 5000000 ns, the frames took 2267574 ns, so the start moves to 2732426.
      start_ns_ = now_ns - (time_of_frame(frames_done_) - start_ns_);  // frames_at(now) is frames_done_
      break;
    }
    if (recording_direction())
      record_frame();
    else
      play_frame();
    ++frames_done_;
    update_flag();
  }
  if (!out_batch_.empty()) {
    // One rate holds for the whole batch, because out8() calls this method before control_ can
    // change.
    if (AudioOutput* out = audio_.output)
      out->play(out_batch_.data(), out_batch_.size(), control_ & kRateMask, AudioSource::board86);
    out_batch_.clear();
  }
}

uint64_t Board86::next_event_ns() const {
  if (!running() || flag_) return UINT64_MAX;
  size_t level = fifo_.size();
  uint32_t fb = frame_bytes();
  uint64_t frames;
  if (recording_direction()) {
    uint32_t t = threshold_bytes();
    // Rounded up to whole frames: threshold 128, level 30 and 4-byte frames give 25, since 24
    // would reach only 126. A condition that already holds is looked at again after one frame.
    frames = level >= t ? 1 : (t - level + fb - 1) / fb;
  } else {
    uint32_t t = threshold_bytes();
    frames = level <= t ? 1 : (level - t + fb - 1) / fb;
  }
  return time_of_frame(frames_done_ + frames);
}

uint8_t Board86::in8(uint16_t port) {
  advance_to(clock_.now_ns());
  if (port == opna_port_) return 0;  // status: never busy
  if (port == opna_port_ + 2) return opna_[opna_address_];
  switch (port) {
    case kIdPort:
      return identification_;
    case kDspControl:
      return uint8_t((dsp_control_ & ~(kDspReady | kDspBusy)) | kDspReady);
    case kFifoControl:
      return uint8_t((control_ & ~kFlag) | (flag_ ? kFlag : 0));
    case kFifoData: {
      if (fifo_.empty()) return 0;
      uint8_t b = fifo_.front();
      fifo_.pop_front();
      return b;  // the next event can only come later: the schedule stays as it is
    }
    case kMute:
      return mute_;
  }
  return 0xFF;
}

void Board86::write_fifo_control(uint8_t value) {
  bool was_running = running();
  bool was_recording = running() && recording_direction();
  bool was_playing = running() && !recording_direction();
  uint8_t old_rate = control_ & kRateMask;
  if (value & kReset) {
    fifo_.clear();
    if (recording_log_) reset_marks_.push_back(fifo_log_.size());
  }
  // Writing the flag bit as 0 clears the flag; the driver writes it back as 1 after.
  if (!(value & kFlag)) flag_ = false;
  // The flag lives in flag_ alone; in8() merges it into what the control port reads.
  control_ = uint8_t(value & ~kFlag);
  // A new rate counts its frames from now: the frames so far were made at the old one.
  if (running() && (!was_running || (control_ & kRateMask) != old_rate)) start_converter();
  bool recording = running() && recording_direction();
  // The input hears only of changes, so rewriting the control port during a recording does not
  // restart it.
  if (AudioInput* in = audio_.input; in && recording != was_recording) {
    if (recording)
      in->recording_started();
    else
      in->recording_stopped();
  }
  AudioOutput* out = audio_.output;
  if (out && was_playing && !(running() && !recording_direction())) out->playback_stopped();
  // This needs the new control_. If the level still meets the condition, a flag just cleared rises
  // again within this write, as it does when playback starts on an empty FIFO.
  update_flag();
  schedule_.reschedule();
}

void Board86::out8(uint16_t port, uint8_t value) {
  advance_to(clock_.now_ns());
  if (port == opna_port_) {
    opna_address_ = value;
    return;
  }
  if (port == opna_port_ + 2) {
    if (recording_log_) opna_log_.push_back({opna_address_, value});
    if (opna_address_ != kOpnaIrqRegister) opna_[opna_address_] = value;
    return;
  }
  switch (port) {
    case kDspControl:
      dsp_control_ = value;
      if (recording_log_) dsp_log_.push_back({port, value});
      return;
    case kDspData:
      if (recording_log_) dsp_log_.push_back({uint16_t(dsp_control_ & kDspDataSelect ? 0xD : 0xA), value});
      return;
    case kMixer:
      // A3h sets output 5 to attenuation 3.
      attenuation_[value >> 5] = value & 0x0F;
      if (recording_log_) mixer_log_.push_back(value);
      return;
    case kMute:
      mute_ = value & kMuteOn ? kMuteOn : 0;
      return;
    case kFifoMode:
      if (control_ & kInterruptEnable)
        threshold_ = value;
      else
        mode_ = value;
      // A new threshold can meet the condition at the present level, without another frame.
      update_flag();
      schedule_.reschedule();
      return;
    case kFifoData:
      if (!recording_direction()) push_fifo(value);
      return;  // a fuller FIFO only puts the next event later
    case kFifoControl:
      write_fifo_control(value);
      return;
  }
}

}  // namespace pc98
