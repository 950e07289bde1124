// The AV sound driver back end: every request goes to the resident driver through INT D9h,
// as 22-byte transfer blocks kept in a small queue; the driver moves the samples itself.
#pragma once

#include <cstdint>

#include "sound/pcm_device.hpp"

namespace av_adapter {

constexpr int kQueueSlots = 10;
constexpr int kBlockBytes = 22;
constexpr int kMaxLoopRequests = 9;

struct AvAdapterState {
  uint8_t record_code = 6;
  uint8_t state = 0;
  int next_free = 0;  // slot of the queue to fill next
  uint8_t queue[kQueueSlots][kBlockBytes] = {};
};

extern AvAdapterState av_state;

uint16_t pcm_open(uint16_t option_bits, uint16_t record_fifo_bytes);
void pcm_close();
void pcm_set_volume(MixerOutput output, uint8_t attenuation);
void pcm_set_mute(uint8_t on);
void pcm_set_record_select(uint8_t index);
PcmState pcm_status(uint32_t* position, uint32_t* remaining);
void pcm_stop();
void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length);
void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t loop_pending);
void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode);

void reset_state();

}  // namespace av_adapter
