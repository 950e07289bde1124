// The one interface through which the program plays, records and sets the mixer. It has
// two back ends with the same operations: the 86 board programmed directly (pcm86::) and
// the resident AV sound driver (av_adapter::). pcm_open chooses one, from option /A, for
// the whole run.
// Playback and recording run in the background; callers see progress only via pcm_status.
#pragma once

#include <cstdint>

#include "core/options.hpp"

enum class PcmState : uint8_t { idle = 0, playing = 1, recording = 2 };

// The six mixer outputs.
enum class MixerOutput : uint8_t {
  opna_direct = 0,
  opna_indirect = 1,
  line_direct = 2,
  line_indirect = 3,
  cdda_direct = 4,
  pcm_direct = 5,
};
constexpr int kMixerOutputs = 6;
constexpr uint16_t kLoopEndless = 0xFFFF;
// pcm_open's results: ready, or no usable device (1 from the 86 board, FFFFh from the AV
// sound driver).
constexpr uint16_t kPcmReady = 0, kPcmNoBoard = 1, kPcmNoDriver = 0xFFFF;

// The operations of a back end, one table each (pcm86::kBackend, av_adapter::kBackend);
// pcm_open chooses the table, and every pcm_ call goes through it.
struct PcmBackend {
  uint16_t (*open)(uint16_t option_bits, uint16_t record_fifo_bytes);
  void (*close)();
  void (*set_volume)(MixerOutput output, uint8_t attenuation);
  void (*set_mute)(uint8_t on);
  void (*set_record_select)(uint8_t index);
  PcmState (*status)(uint32_t* position, uint32_t* remaining);
  void (*stop)();
  void (*set_loop)(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length);
  void (*play)(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
               uint8_t channels, uint8_t loop_pending);
  void (*record)(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                 RecordChannelMode mode);
};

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

void reset_pcm_device_state();
