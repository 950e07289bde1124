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
  // The last frames the converter holds are played, not kept for the next sound.
  void playback_stopped() override;
  StereoFrame take_frame(uint8_t rate_code) override;
  // Capture runs only while something records; a recording hears only what came in after it
  // started, not what the device caught since the last one.
  void recording_started() override;
  void recording_stopped() override;

  int device_rate_hz() const { return out_spec_.freq; }
  size_t queued_frames() const { return out_ring_.size(); }
  // Callbacks that ran dry after a full one: a gap the user hears, or a stream's end.
  uint64_t gaps() const { return gaps_.load(); }
  uint64_t frames_played() const { return frames_played_.load(); }
  // Frames that found the ring full (the machine ran ahead of the device).
  uint64_t frames_dropped() const { return dropped_; }
  // Frames added (positive) or left out (negative) to follow the device's clock.
  int64_t drift_frames() const { return drift_frames_; }
  // Frames SDL's converter has given for playback, before the drift keeper.
  uint64_t frames_converted() const { return frames_converted_; }
  // The capture device is open and running.
  bool capturing() const;
  // Frames the capture device has delivered to its ring.
  uint64_t frames_captured() const { return frames_captured_.load(); }
  // Test hook: frames as the capture callback delivers them. Only while capture is paused
  // (the ring takes one producer at a time).
  void deliver_captured_for_test(const StereoFrame* frames, size_t count) { deliver_captured(frames, count); }

 private:
  static void playback_callback(void* self, Uint8* stream, int len);
  static void capture_callback(void* self, Uint8* stream, int len);
  bool open_capture();
  void deliver_captured(const StereoFrame* frames, size_t count);
  // Empties the capture ring, the converter and the frames converted but not yet taken.
  void discard_capture();
  void refill_capture(int rate_hz);
  // Everything out_stream_ holds, to the output ring.
  void drain_output(bool flush);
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
  uint64_t frames_converted_ = 0;
  DriftKeeper drift_{kPrimeFrames * 2 / 3, kPrimeFrames * 8 / 3};
  std::vector<StereoFrame> stretched_;
  int64_t drift_frames_ = 0;
  bool priming_ = true;   // the callback's own: no other thread touches it
  bool flowing_ = false;  // the callback's own: its last call was filled
  std::atomic<uint64_t> gaps_{0};
  std::atomic<uint64_t> frames_played_{0};
  std::atomic<uint64_t> frames_captured_{0};
};

}  // namespace pc98
