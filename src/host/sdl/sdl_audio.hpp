// The SDL host's sound: the DAC's frames, through the device's own mixer gain, converted by
// SDL to the playback device's rate and played; the capture device's frames converted to the
// recording's rate. The SDL callbacks touch nothing but the two frame rings; conversion and
// gain happen on the machine's thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/common/audio_ring.hpp"
#include "host/common/drift_keeper.hpp"
#include "machine/audio.hpp"
#include "machine/machine.hpp"

namespace pc98 {

class SdlAudio : public AudioOutput, public AudioInput {
 public:
  static constexpr size_t kRingFrames = 16384;
  static constexpr size_t kPrimeFrames = 3072;  // about 64 ms at 48 kHz

  explicit SdlAudio(Machine& machine);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the default playback device. Empty string on success, else SDL's reason.
  std::string open();
  // Opens the playback device when the first frames come instead (and says once on standard
  // error if there is none): a program that ends before it plays touches no sound device.
  void open_on_first_use() { open_lazily_ = true; }
  void play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) override;
  StereoFrame take_frame(uint8_t rate_code) override;

  int device_rate_hz() const { return out_spec_.freq; }
  size_t queued_frames() const { return out_ring_.size(); }
  // Callbacks that ran dry after a full one: a gap the user hears, or a stream's end.
  uint64_t gaps() const { return gaps_.load(); }
  uint64_t frames_played() const { return frames_played_.load(); }
  // Frames that found the ring full (the machine ran ahead of the device).
  uint64_t frames_dropped() const { return dropped_; }
  // Frames added (positive) or left out (negative) to follow the device's clock.
  int64_t drift_frames() const { return drift_frames_; }

 private:
  static void playback_callback(void* self, Uint8* stream, int len);
  static void capture_callback(void* self, Uint8* stream, int len);
  bool open_capture();
  float gain_of(AudioSource source) const;

  Machine& machine_;
  SDL_AudioDeviceID out_device_ = 0;
  SDL_AudioDeviceID in_device_ = 0;
  bool capture_tried_ = false;
  bool open_lazily_ = false;
  bool open_tried_ = false;
  SDL_AudioSpec out_spec_{};
  SDL_AudioSpec in_spec_{};
  AudioRing out_ring_{kRingFrames};
  AudioRing in_ring_{kRingFrames};
  SDL_AudioStream* out_stream_ = nullptr;
  int out_stream_rate_ = 0;
  SDL_AudioStream* in_stream_ = nullptr;
  int in_stream_rate_ = 0;
  std::vector<StereoFrame> scratch_;
  std::vector<StereoFrame> in_frames_;
  size_t in_next_ = 0;
  uint64_t dropped_ = 0;
  DriftKeeper drift_{kPrimeFrames * 2 / 3, kPrimeFrames * 8 / 3};
  std::vector<StereoFrame> stretched_;
  int64_t drift_frames_ = 0;
  bool priming_ = true;   // the callback's own: no other thread touches it
  bool flowing_ = false;  // the callback's own: its last call was filled
  std::atomic<uint64_t> gaps_{0};
  std::atomic<uint64_t> frames_played_{0};
};

}  // namespace pc98
