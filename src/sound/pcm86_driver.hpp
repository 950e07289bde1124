// The 86 board back end: finds the board, sets up its DSP and interrupt line, and streams
// samples between the board's FIFO and the work area's EMS memory one chunk per FIFO
// interrupt, mapping the pages itself and restoring the page map before it returns.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/types.hpp"
#include "sound/pcm_device.hpp"

namespace pcm86 {

// The driver's state, shared with its interrupt handlers.
struct Pcm86State {
  uint16_t option_bits = 0;
  uint16_t record_fifo_bytes = 8192;
  uint8_t record_select_code = 0x02;
  uint8_t mixer_image[kMixerOutputs] = {};
  uint8_t muted = 0;
  uint8_t channel_setting = 0;  // playback: 1 or 2; recording: RecordChannelMode 1..4
  uint8_t sample_bits = 0;
  uint32_t position = 0;
  uint32_t remaining = 0;
  uint32_t loop_start = 0;
  uint32_t loop_length = 0;
  uint32_t final_length = 0;
  uint16_t repeat_count = 0;
  PcmState state = PcmState::idle;
  uint8_t end_of_segment = 0;
  uint8_t draining = 0;  // the last segment is sent; silence follows it until it has played
  uint16_t opna_port = 0x188;
  uint16_t irq_vector = 0, pic_mask_port = 0;
  uint8_t irq_mask_bit = 0;
  uint8_t irq_was_masked = 0;
  uint8_t vector_saved = 0;
  pc98::FarPtr previous_handler;
  uint8_t setup_done = 0;
  uint16_t ems_handle = 0;
  uint16_t frame_segment = 0;
  std::vector<uint8_t> page_map_save;  // as large as the EMS driver says its page map is
};

extern Pcm86State pcm86_state;

// Its operations, for pcm_open to choose.
extern const PcmBackend kBackend;

void play_interrupt();
void record_interrupt();

void reset_state();

}  // namespace pcm86
