#include "host/sdl/sdl_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/av_driver.hpp"
#include "machine/board86.hpp"

namespace pc98 {

namespace {
constexpr int kDeviceRate = 48000;
constexpr Uint16 kCallbackFrames = 1024;

// SDL converts between whole rates: the nearest one to the rate code's true rate.
int true_rate_hz(uint8_t rate_code) { return int((kRateCodeHzTimes8[rate_code & 7] + 4) / 8); }

int16_t scaled(int16_t v, float gain) { return int16_t(std::lround(float(v) * gain)); }

// SDL's audio, started by whichever device is opened first.
bool audio_started() {
  return (SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Makes the converter give out the frames its resampler still holds. SDL 2's flush pushes
// them out only when its staging buffer holds something (else it keeps 512 source frames:
// 12 ms at 44100 Hz, 124 ms at 4134 Hz), so one silent frame goes in first: a fraction of a
// millisecond of silence after the last frames instead of losing them.
void flush_stream(SDL_AudioStream* stream) {
  const StereoFrame silence{};
  SDL_AudioStreamPut(stream, &silence, int(sizeof silence));
  SDL_AudioStreamFlush(stream);
}

// Appends everything the converter has ready to `out`.
void take_converted(SDL_AudioStream* stream, std::vector<StereoFrame>& out) {
  int available = SDL_AudioStreamAvailable(stream);
  if (available <= 0) return;
  size_t at = out.size();
  out.resize(at + size_t(available) / sizeof(StereoFrame));
  int got = SDL_AudioStreamGet(stream, out.data() + at, int((out.size() - at) * sizeof(StereoFrame)));
  out.resize(at + size_t(std::max(got, 0)) / sizeof(StereoFrame));
}
}  // namespace

SdlAudio::SdlAudio(Machine& machine) : machine_(machine) {}

SdlAudio::~SdlAudio() {
  if (out_device_) SDL_CloseAudioDevice(out_device_);
  if (in_device_) SDL_CloseAudioDevice(in_device_);
  if (out_stream_) SDL_FreeAudioStream(out_stream_);
  if (in_stream_) SDL_FreeAudioStream(in_stream_);
}

std::string SdlAudio::open() {
  open_tried_ = true;
  if (!audio_started()) return SDL_GetError();
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kCallbackFrames;
  want.callback = &SdlAudio::playback_callback;
  want.userdata = this;
  out_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &out_spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!out_device_) return SDL_GetError();
  SDL_PauseAudioDevice(out_device_, 0);
  return "";
}

bool SdlAudio::open_capture() {
  capture_tried_ = true;
  // A recording of silence the user does not know about would be lost work: say it once.
  auto failed = [] {
    std::fprintf(stderr, "quivar: no recording device (%s); recordings are silent\n", SDL_GetError());
    return false;
  };
  if (!audio_started()) return failed();
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kCallbackFrames;
  want.callback = &SdlAudio::capture_callback;
  want.userdata = this;
  in_device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &in_spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!in_device_) return failed();
  SDL_PauseAudioDevice(in_device_, 0);
  return true;
}

bool SdlAudio::capturing() const {
  return in_device_ && SDL_GetAudioDeviceStatus(in_device_) == SDL_AUDIO_PLAYING;
}

void SdlAudio::discard_capture() {
  StereoFrame buf[1024];
  while (in_ring_.pop(buf, 1024) > 0) {
  }
  if (in_stream_) SDL_AudioStreamClear(in_stream_);
  in_frames_.clear();
  in_next_ = 0;
}

void SdlAudio::recording_started() {
  if (!capture_tried_) open_capture();
  if (!in_device_) return;
  // Paused first, so that no callback still runs while the ring is emptied: what it held
  // was caught before this recording.
  SDL_PauseAudioDevice(in_device_, 1);
  discard_capture();
  SDL_PauseAudioDevice(in_device_, 0);
}

void SdlAudio::recording_stopped() {
  if (!in_device_) return;
  SDL_PauseAudioDevice(in_device_, 1);  // SDL drops what the device catches while paused
  discard_capture();
}

float SdlAudio::gain_of(AudioSource source) const {
  if (source == AudioSource::board86)
    return machine_.board86() ? machine_.board86()->pcm_output_gain() : 1.0f;
  return machine_.av_driver() ? machine_.av_driver()->pcm_output_gain() : 1.0f;
}

void SdlAudio::play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) {
  if (!out_device_ && open_lazily_ && !open_tried_ && count > 0) {
    std::string error = open();
    if (!error.empty())
      std::fprintf(stderr, "quivar: no sound (%s); the editor runs silent\n", error.c_str());
  }
  if (!out_device_ || count == 0) return;
  int rate = true_rate_hz(rate_code);
  if (!out_stream_ || out_stream_rate_ != rate) {
    if (out_stream_) {
      drain_output(true);  // the last frames at the old rate are played, not dropped
      SDL_FreeAudioStream(out_stream_);
    }
    out_stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, rate, AUDIO_S16SYS, 2, out_spec_.freq);
    out_stream_rate_ = rate;
    if (!out_stream_) return;
  }
  float gain = gain_of(source);
  scratch_.resize(count);
  for (size_t i = 0; i < count; ++i)
    scratch_[i] = {scaled(frames[i].left, gain), scaled(frames[i].right, gain)};
  SDL_AudioStreamPut(out_stream_, scratch_.data(), int(count * sizeof(StereoFrame)));
  drain_output(false);
}

void SdlAudio::playback_stopped() {
  if (!out_stream_) return;
  drain_output(true);
  SDL_FreeAudioStream(out_stream_);
  out_stream_ = nullptr;
}

void SdlAudio::drain_output(bool flush) {
  if (flush) flush_stream(out_stream_);
  scratch_.clear();
  take_converted(out_stream_, scratch_);
  size_t n = scratch_.size();
  if (n == 0) return;
  frames_converted_ += n;
  const StereoFrame* ready = scratch_.data();
  size_t m = drift_.adjusted_count(n, out_ring_.size());
  if (m != n) {
    stretch_frames(scratch_.data(), n, m, stretched_);
    drift_frames_ += int64_t(m) - int64_t(n);
    ready = stretched_.data();
    n = m;
  }
  dropped_ += n - out_ring_.push(ready, n);
}

void SdlAudio::playback_callback(void* self, Uint8* stream, int len) {
  auto* a = static_cast<SdlAudio*>(self);
  size_t want = size_t(len) / sizeof(StereoFrame);
  auto* out = reinterpret_cast<StereoFrame*>(stream);
  // The machine makes its frames as real time passes; a cushion of a few callbacks lets
  // them arrive unevenly without a gap. After the ring runs dry it fills the cushion again.
  if (a->priming_) {
    if (a->out_ring_.size() < kPrimeFrames) {
      std::fill(out, out + want, StereoFrame{});
      return;
    }
    a->priming_ = false;
  }
  size_t got = a->out_ring_.pop(out, want);
  std::fill(out + got, out + want, StereoFrame{});
  a->frames_played_ += got;
  if (got < want) {
    a->priming_ = true;
    if (a->flowing_) ++a->gaps_;  // a stream ran dry (its very end counts too)
  }
  a->flowing_ = got == want;
}

void SdlAudio::capture_callback(void* self, Uint8* stream, int len) {
  static_cast<SdlAudio*>(self)->deliver_captured(reinterpret_cast<const StereoFrame*>(stream),
                                                 size_t(len) / sizeof(StereoFrame));
}

void SdlAudio::deliver_captured(const StereoFrame* frames, size_t count) {
  frames_captured_ += in_ring_.push(frames, count);
}

StereoFrame SdlAudio::take_frame(uint8_t rate_code) {
  if (!capture_tried_) open_capture();
  if (in_next_ >= in_frames_.size()) refill_capture(true_rate_hz(rate_code));
  // Until the capture device delivers, silence.
  return in_next_ < in_frames_.size() ? in_frames_[in_next_++] : StereoFrame{};
}

void SdlAudio::refill_capture(int rate_hz) {
  in_frames_.clear();
  in_next_ = 0;
  if (!in_device_) return;
  if (in_stream_ && in_stream_rate_ != rate_hz) {
    // What the converter still holds at the old rate comes first, not lost.
    flush_stream(in_stream_);
    take_converted(in_stream_, in_frames_);
    SDL_FreeAudioStream(in_stream_);
    in_stream_ = nullptr;
  }
  if (!in_stream_) {
    in_stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, in_spec_.freq, AUDIO_S16SYS, 2, rate_hz);
    in_stream_rate_ = rate_hz;
    if (!in_stream_) return;
  }
  StereoFrame buf[1024];
  for (size_t n; (n = in_ring_.pop(buf, 1024)) > 0;)
    SDL_AudioStreamPut(in_stream_, buf, int(n * sizeof(StereoFrame)));
  take_converted(in_stream_, in_frames_);
}

}  // namespace pc98
