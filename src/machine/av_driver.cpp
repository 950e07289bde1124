#include "machine/av_driver.hpp"

#include <algorithm>
#include <cstring>

#include "machine/bytes.hpp"
#include "machine/ems.hpp"

namespace pc98 {

namespace {
constexpr uint64_t kNsTimes8 = 8'000'000'000ull;
constexpr uint8_t kNotIret = 0xFB;  // the driver's entry starts with real code, not IRET
}  // namespace

AvDriver::AvDriver(const Clock& clock, DeviceSchedule& schedule, MemoryMap& memory, LowMemory& vectors,
                   const AudioJacks& audio, Ems* ems)
    : clock_(clock), schedule_(schedule), audio_(audio), ems_(ems) {
  std::memset(header_, 0, sizeof header_);
  std::memcpy(header_ + 2, "AVSOUND", 7);
  header_[kEntry.offset] = kNotIret;
  memory.add(uint32_t(kSegment) << 4, sizeof header_, header_);
  vectors.set_vector(0xD9, kEntry);
  schedule_.add(this);
}

AvDriver::~AvDriver() { schedule_.remove(this); }

uint32_t AvDriver::frame_bytes(const uint8_t* block) const {
  uint8_t mode = block[av_block::kMode];
  uint32_t sample = (mode & av_block::kMode16Bit) ? 2 : 1;
  bool play = (mode & 0x0F) == av_block::kPlay;
  uint8_t layout = mode & av_block::kLayoutMask;
  uint32_t channels = layout == av_block::kLayoutStereo ? 2 : 1;
  if (!play && layout == av_block::kLayoutStereo) channels = 2;
  return sample * channels;
}

bool AvDriver::queue(uint8_t* block) {
  uint8_t mode = block[av_block::kMode];
  uint8_t layout = mode & av_block::kLayoutMask;
  uint16_t handle = get_le16(block + av_block::kHandle);
  uint32_t start = get_le32(block + av_block::kStart);
  uint32_t length = get_le32(block + av_block::kLength);
  Ems* ems = ems_;
  bool bad = queue_.size() >= kMaxQueued || block[av_block::kRate] > 7 || (mode & 0x0F) == 0 ||
             layout == av_block::kLayoutMask || !ems || !ems->contains(handle, start, length);
  if ((mode & 0x0F) == av_block::kPlay && layout == 0) bad = true;  // a playback needs a channel count
  if (bad) return true;
  block[av_block::kStatus] = av_block::kInProgress;
  put_le32(block + av_block::kPosition, start);
  accepted_.emplace_back(block, block + av_block::kSize);
  queue_.push_back(Transfer{block});
  if (queue_.size() == 1) begin_front(clock_.now_ns());
  schedule_.reschedule();
  note_recording();
  note_playing();
  return false;
}

// Tells the output when a playback has ended (after its last frames).
void AvDriver::note_playing() {
  bool now = !queue_.empty() && (queue_.front().block[av_block::kMode] & 0x0F) == av_block::kPlay;
  if (now == playing_) return;
  playing_ = now;
  if (AudioOutput* out = audio_.output; out && !now) out->playback_stopped();
}

// Tells the input when the running transfer starts or stops being a recording; requests
// that record one after another are one recording.
void AvDriver::note_recording() {
  bool now = !queue_.empty() && (queue_.front().block[av_block::kMode] & 0x0F) != av_block::kPlay;
  if (now == recording_) return;
  recording_ = now;
  if (AudioInput* in = audio_.input) {
    if (now)
      in->recording_started();
    else
      in->recording_stopped();
  }
}

void AvDriver::begin_front(uint64_t at_ns) {
  start_ns_ = at_ns;
  frames_done_ = 0;
}

void AvDriver::finish_front() {
  uint8_t* b = queue_.front().block;
  b[av_block::kStatus] = av_block::kDone;
  queue_.pop_front();
}

void AvDriver::stop() {
  for (Transfer& t : queue_) t.block[av_block::kStatus] = av_block::kDone;
  queue_.clear();
  schedule_.reschedule();
  note_recording();
  note_playing();
}

AvStatus AvDriver::status() {
  advance_to(clock_.now_ns());
  AvStatus s;
  if (queue_.empty()) return s;
  const Transfer& t = queue_.front();
  uint32_t left = get_le32(t.block + av_block::kLength) - t.done_bytes;
  s.al = 1;
  s.cx = uint16_t(left >> 16);
  s.dx = uint16_t(left);
  return s;
}

uint64_t AvDriver::frames_at(uint64_t t_ns) const {
  if (queue_.empty() || t_ns <= start_ns_) return 0;
  uint32_t rate8 = kRateCodeHzTimes8[queue_.front().block[av_block::kRate] & 7];
  return uint64_t((unsigned __int128)(t_ns - start_ns_) * rate8 / kNsTimes8);
}

uint64_t AvDriver::time_of_frame(uint64_t frame) const {
  uint32_t rate8 = kRateCodeHzTimes8[queue_.front().block[av_block::kRate] & 7];
  return start_ns_ + uint64_t(((unsigned __int128)frame * kNsTimes8 + rate8 - 1) / rate8);
}

bool AvDriver::transfer_frame(Transfer& t) {
  uint8_t* b = t.block;
  uint8_t mode = b[av_block::kMode];
  bool sixteen = mode & av_block::kMode16Bit;
  uint8_t layout = mode & av_block::kLayoutMask;
  uint32_t fb = frame_bytes(b);
  // One frame at a time through the EMS driver's coherent access: a page the program shows
  // in the frame is read and written there too.
  Ems* ems = ems_;
  uint16_t handle = get_le16(b + av_block::kHandle);
  uint32_t address = get_le32(b + av_block::kStart) + t.done_bytes;
  uint8_t mem[4] = {};
  if (!ems->contains(handle, address, fb)) return false;  // the handle was released under the transfer
  if ((mode & 0x0F) == av_block::kPlay) {
    ems->read(handle, address, mem, fb);
    auto sample = [&](int i) -> int16_t {
      return sixteen ? int16_t((mem[2 * i] << 8) | mem[2 * i + 1]) : int16_t(int8_t(mem[i]) * 256);
    };
    StereoFrame f;
    f.left = sample(0);
    f.right = layout == av_block::kLayoutStereo ? sample(1) : f.left;
    out_batch_.push_back(f);
  } else {
    AudioInput* in = audio_.input;
    StereoFrame f = in ? in->take_frame(b[av_block::kRate] & 7) : StereoFrame{};
    auto put = [&](int i, int16_t v) {
      if (sixteen) {
        mem[2 * i] = uint8_t(uint16_t(v) >> 8);
        mem[2 * i + 1] = uint8_t(v);
      } else {
        mem[i] = uint8_t(uint16_t(v) >> 8);
      }
    };
    if (layout == av_block::kLayoutStereo) {
      put(0, f.left);
      put(1, f.right);
    } else if (layout == av_block::kLayoutOne) {
      put(0, f.right);
    } else {
      // Mono from both channels, as the board's mixing does it for each width.
      int16_t mixed =
          sixteen ? int16_t((f.left >> 1) + (f.right >> 1))
                  : int16_t(((int8_t(uint16_t(f.left) >> 8) + int8_t(uint16_t(f.right) >> 8)) >> 1) * 256);
      put(0, mixed);
    }
    ems->write(handle, address, mem, fb);
  }
  t.done_bytes += fb;
  put_le32(b + av_block::kPosition, get_le32(b + av_block::kStart) + t.done_bytes);
  return true;
}

void AvDriver::advance_to(uint64_t now_ns) {
  uint8_t rate_code = 0;
  // Frames go to the output with the rate they were played at: a batch ends where it changes.
  auto hand_over = [&] {
    if (out_batch_.empty()) return;
    if (AudioOutput* out = audio_.output)
      out->play(out_batch_.data(), out_batch_.size(), rate_code, AudioSource::av_driver);
    out_batch_.clear();
  };
  while (!queue_.empty()) {
    Transfer& t = queue_.front();
    uint8_t transfer_rate = t.block[av_block::kRate] & 7;
    if (transfer_rate != rate_code) hand_over();
    rate_code = transfer_rate;
    uint32_t fb = frame_bytes(t.block);
    uint64_t total = get_le32(t.block + av_block::kLength) / fb;
    uint64_t due = std::min<uint64_t>(frames_at(now_ns), total);
    while (frames_done_ < due) {
      if (!transfer_frame(t)) {
        total = frames_done_;  // the memory is gone: the request ends where it got to
        break;
      }
      ++frames_done_;
    }
    if (frames_done_ < total) break;
    // The next request follows without a gap, at the time this one's last frame ended.
    uint64_t ended = time_of_frame(total);
    finish_front();
    if (!queue_.empty()) begin_front(ended);
    note_recording();
  }
  hand_over();
  note_playing();
}

uint64_t AvDriver::next_event_ns() const {
  if (queue_.empty()) return UINT64_MAX;
  const Transfer& t = queue_.front();
  uint64_t total = get_le32(t.block + av_block::kLength) / frame_bytes(t.block);
  return time_of_frame(total);  // the end of the running transfer
}

}  // namespace pc98
