/*
 * Each pcm_ call is passed on with its arguments unchanged through one shared table pointer,
 * g_backend, which only pcm_open and the reset move.
 */
#include "sound/pcm_device.hpp"

#include "sound/av_adapter.hpp"
#include "sound/pcm86_driver.hpp"

namespace {
// Starts at a real table rather than null, so a call made before pcm_open still has somewhere to
// go.
const PcmBackend* g_backend = &pcm86::kBackend;
}  // namespace

// Both back ends are reset, whichever was chosen. pcm_close is not called here, and afterwards it
// would reach the 86 board's table.
void reset_pcm_device_state() {
  g_backend = &pcm86::kBackend;
  pcm86::reset_state();
  av_adapter::reset_state();
}

uint16_t pcm_open(uint16_t option_bits, uint16_t record_fifo_bytes) {
  // The choice stands even when open fails: later calls, pcm_close included, go to the back end
  // that failed.
  g_backend = (option_bits & kPcmOptionAvDriver) ? &av_adapter::kBackend : &pcm86::kBackend;
  return g_backend->open(option_bits, record_fifo_bytes);
}

void pcm_close() { g_backend->close(); }

void pcm_set_volume(MixerOutput output, uint8_t attenuation) { g_backend->set_volume(output, attenuation); }

void pcm_set_mute(uint8_t on) { g_backend->set_mute(on); }

void pcm_set_record_select(uint8_t index) { g_backend->set_record_select(index); }

PcmState pcm_status(uint32_t* position, uint32_t* remaining) {
  return g_backend->status(position, remaining);
}

void pcm_stop() { g_backend->stop(); }

void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length) {
  g_backend->set_loop(count, loop_start, loop_length, final_length);
}

void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t loop_pending) {
  g_backend->play(handle, start, length, rate, bits, channels, loop_pending);
}

void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode) {
  g_backend->record(handle, start, length, rate, bits, mode);
}
