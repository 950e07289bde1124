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
  PcmState state = PcmState::idle;  // as the adapter sees it
  int next_free = 0;                // slot of the queue to fill next
  uint8_t queue[kQueueSlots][kBlockBytes] = {};
};

extern AvAdapterState av_state;

// Its operations, for pcm_open to choose.
extern const PcmBackend kBackend;

void reset_state();

}  // namespace av_adapter
