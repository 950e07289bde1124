/*
 * Fills in the PcmBackend table that callers go through for open, play, record, loop and status. A
 * play or record request stops the running transfer, rebuilds slot 0 of the shared queue and hands
 * it to the driver; a loop request then appends further blocks behind it. Status is read back out
 * of those same blocks, so they must stay in place after being queued. next_free ties the calls
 * together: 0 means nothing was accepted, 1 that only the first block is queued.
 */
#include "sound/av_adapter.hpp"

#include <cstring>

#include "core/interrupt_controllers.hpp"
#include "machine/bytes.hpp"
#include "machine/int21.hpp"
#include "machine/intd9.hpp"
#include "machine/io.hpp"

namespace av_adapter {

AvAdapterState av_state;

namespace {

AvAdapterState& adapter = av_state;

constexpr uint8_t kNoDriver = 0x0F;
constexpr uint8_t kSetupValue = 0x0A;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kRecordSelectTable[4] = {6, 3, 7, 8};
constexpr uint8_t kNoLoopRecordCode = 6;
// Block fields.
constexpr int kMode = 0, kRate = 1, kOne = 2, kStatus = 3, kHandle = 4, kStart = 6, kLength = 10,
              kPosition = 14;
constexpr uint8_t kInProgress = 0xFF, kMode16Bit = 0x80, kPlay = 0x01;

// The result sits in bits 5-4 of the mode byte, where playback puts its channel count: stereo
// gives 0x20, the same as 2 << 4.
uint8_t record_layout(RecordChannelMode mode) {
  switch (mode) {
    case RecordChannelMode::stereo:
      return 0x20;
    case RecordChannelMode::right_only:
      return 0x10;
    default:
      return 0x00;  // mixed mono and left only
  }
}

// A resident driver answers at its vector; a lone IRET there means nobody is loaded, and
// calling function 00h would then report a driver that is not there.
bool driver_resident() {
  pc98::FarPtr v = pc98::int21_get_vector(0xD9);
  const uint8_t* entry = pc98::far_pointer(v.segment, v.offset);
  return (v.segment != 0 || v.offset != 0) && entry && *entry != kIret;
}

void fill_first(uint8_t mode, RateIndex rate, uint16_t handle, uint32_t start, uint32_t length) {
  uint8_t* b = adapter.queue[0];
  // Also clears the status and position left by the previous transfer, which pcm_status would
  // otherwise report as the new one's.
  std::memset(b, 0, kBlockBytes);
  b[kMode] = mode;
  b[kRate] = rate;
  b[kOne] = 1;
  pc98::put_le16(b + kHandle, handle);
  pc98::put_le32(b + kStart, start);
  pc98::put_le32(b + kLength, length);
}

}  // namespace

// Assigns in place, so the reference `adapter` stays valid.
void reset_state() { av_state = AvAdapterState{}; }

namespace {

uint16_t pcm_open(uint16_t, uint16_t) {
  if (!driver_resident()) return kPcmNoDriver;
  if (pc98::intD9_probe() == kNoDriver) return kPcmNoDriver;
  pc98::intD9_set_mute(0);
  pc98::intD9_setup(kSetupValue);
  adapter.next_free = 0;
  adapter.state = PcmState::idle;
  return kPcmReady;
}

void pcm_close() {}

void pcm_set_volume(MixerOutput output, uint8_t attenuation) {
  // The driver is given a level, not an attenuation: output 2 at attenuation 3 is sent as 0x2C.
  pc98::intD9_set_volume(uint8_t((uint8_t(output) << 4) | (15 - (attenuation & 0x0F))));
}

void pcm_set_mute(uint8_t on) { pc98::intD9_set_mute(on); }

// Takes effect at the next pcm_record; a recording already running keeps its code.
void pcm_set_record_select(uint8_t index) { adapter.record_code = kRecordSelectTable[index & 3]; }

void pcm_stop() {
  pc98::intD9_stop();
  adapter.state = PcmState::idle;  // the queue stays, so that pcm_status still reads the last position
}

void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t) {
  // Must come before fill_first, which overwrites a block the driver may still be using.
  pcm_stop();
  adapter.next_free = 0;
  fill_first(uint8_t((bits == 16 ? kMode16Bit : 0) | (channels << 4) | kPlay), rate, handle, start, length);
  // Nonzero is a refusal: next_free stays 0, so pcm_status reports idle at position 0 and
  // pcm_set_loop does nothing.
  if (!pc98::intD9_queue(adapter.queue[0])) {
    adapter.next_free = 1;
    adapter.state = PcmState::playing;
  }
}

void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode) {
  pcm_stop();
  adapter.next_free = 0;
  fill_first(uint8_t((bits == 16 ? kMode16Bit : 0) | record_layout(mode) | adapter.record_code), rate, handle,
             start, length);
  if (!pc98::intD9_queue(adapter.queue[0])) {
    adapter.next_free = 1;
    adapter.state = PcmState::recording;
  }
  pic::io_wait();
}

void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length) {
  if (count == 0) return;
  // Nine requests starting at slot 1 exactly fill the ten slots; a larger count is cut to nine.
  int n = count < kMaxLoopRequests ? count : kMaxLoopRequests;
  if (!(pc98::intD9_status().al & 1)) return;
  if (adapter.next_free != 1) return;  // the loop of a playback is queued once
  // A count of 3 queues loop_length twice, then final_length once.
  for (int k = n; k >= 1; --k) {
    uint8_t* b = adapter.queue[adapter.next_free];
    const uint8_t* prev = adapter.queue[adapter.next_free - 1];
    std::memset(b, 0, kBlockBytes);
    b[kMode] = prev[kMode];
    if ((b[kMode] & 0x0F) == kNoLoopRecordCode) return;
    b[kRate] = prev[kRate];
    std::memcpy(b + kHandle, prev + kHandle, 2);
    b[kOne] = 1;
    pc98::put_le32(b + kStart, loop_start);
    pc98::put_le32(b + kLength, k == 1 ? final_length : loop_length);
    pc98::intD9_queue(b);
    ++adapter.next_free;
  }
}

PcmState pcm_status(uint32_t* position, uint32_t* remaining) {
  pc98::AvStatus st = pc98::intD9_status();
  *remaining = (uint32_t(st.cx) << 16) | st.dx;
  if (adapter.next_free == 0) {
    *position = 0;
    return PcmState::idle;
  }
  // The block queued last decides: once a loop is queued, position and progress are those of its
  // final pass.
  const uint8_t* last = adapter.queue[adapter.next_free - 1];
  *position = pc98::get_le32(last + kPosition);
  return last[kStatus] == kInProgress ? adapter.state : PcmState::idle;
}

}  // namespace

// In PcmBackend's order.
const PcmBackend kBackend = {pcm_open,   pcm_close, pcm_set_volume, pcm_set_mute, pcm_set_record_select,
                             pcm_status, pcm_stop,  pcm_set_loop,   pcm_play,     pcm_record};

}  // namespace av_adapter
