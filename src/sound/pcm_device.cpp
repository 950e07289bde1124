#include "sound/pcm_device.hpp"

#include "sound/av_adapter.hpp"
#include "sound/pcm86_driver.hpp"

namespace {
enum class Backend : uint8_t { board86 = 0, av_driver = 1 };
Backend g_backend = Backend::board86;
bool av() { return g_backend == Backend::av_driver; }
}  // namespace

void reset_pcm_device_state() {
  g_backend = Backend::board86;
  pcm86::reset_state();
  av_adapter::reset_state();
}

uint16_t pcm_open(uint16_t option_bits, uint16_t record_fifo_bytes) {
  g_backend = (option_bits & kPcmOptionAvDriver) ? Backend::av_driver : Backend::board86;
  return av() ? av_adapter::pcm_open(option_bits, record_fifo_bytes)
              : pcm86::pcm_open(option_bits, record_fifo_bytes);
}

void pcm_close() { av() ? av_adapter::pcm_close() : pcm86::pcm_close(); }

void pcm_set_volume(MixerOutput output, uint8_t attenuation) {
  av() ? av_adapter::pcm_set_volume(output, attenuation) : pcm86::pcm_set_volume(output, attenuation);
}

void pcm_set_mute(uint8_t on) { av() ? av_adapter::pcm_set_mute(on) : pcm86::pcm_set_mute(on); }

void pcm_set_record_select(uint8_t index) {
  av() ? av_adapter::pcm_set_record_select(index) : pcm86::pcm_set_record_select(index);
}

PcmState pcm_status(uint32_t* position, uint32_t* remaining) {
  return av() ? av_adapter::pcm_status(position, remaining) : pcm86::pcm_status(position, remaining);
}

void pcm_stop() { av() ? av_adapter::pcm_stop() : pcm86::pcm_stop(); }

void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length) {
  av() ? av_adapter::pcm_set_loop(count, loop_start, loop_length, final_length)
       : pcm86::pcm_set_loop(count, loop_start, loop_length, final_length);
}

void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t loop_pending) {
  av() ? av_adapter::pcm_play(handle, start, length, rate, bits, channels, loop_pending)
       : pcm86::pcm_play(handle, start, length, rate, bits, channels, loop_pending);
}

void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode) {
  av() ? av_adapter::pcm_record(handle, start, length, rate, bits, mode)
       : pcm86::pcm_record(handle, start, length, rate, bits, mode);
}
