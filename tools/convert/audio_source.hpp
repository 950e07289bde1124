// An audio file read with libsndfile (any WAV layout, AIFF, FLAC, Ogg, MP3, ...), frame by
// frame as floats in [-1, 1): integer samples come exactly (a 16-bit sample s as s / 32768).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace convert {

enum class SampleKind : uint8_t { integer, floating, companded, compressed };

struct AudioFormat {
  uint32_t rate_hz = 0;
  uint16_t channels = 0;
  uint64_t frames = 0;          // as the file declares them (an estimate for MP3)
  uint16_t bits = 0;            // the stored width (0 for compressed data)
  uint16_t precision_bits = 0;  // the significant bits a sample carries
  SampleKind kind = SampleKind::integer;
  std::string description;  // "WAV 24-bit PCM", "FLAC 16-bit", "Ogg Vorbis", ...
};

class AudioSource {
 public:
  // Opens the host file; a failure throws Failure naming `label` and libsndfile's reason.
  static AudioSource open(const std::string& label, const std::string& host_path);
  // A headerless file of the editor's raw formats: 8-bit signed (PC8) or 16-bit signed high
  // byte first (PHL), mono, at 16540 Hz.
  static AudioSource open_raw(const std::string& label, const std::string& host_path, uint16_t bits);

  AudioSource(AudioSource&& other) noexcept;
  AudioSource& operator=(AudioSource&&) = delete;
  ~AudioSource();

  const AudioFormat& format() const { return format_; }
  // Reads up to `frames` frames of format().channels floats each; 0 at the end.
  size_t read(float* interleaved, size_t frames);

 private:
  AudioSource(sf_private_tag* file, AudioFormat format, std::string label)
      : file_(file), format_(std::move(format)), label_(std::move(label)) {}
  sf_private_tag* file_;
  AudioFormat format_;
  std::string label_;
};

}  // namespace convert
