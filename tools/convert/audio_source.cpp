/*
 * Opens sound files with libsndfile and hands out their samples as interleaved floats, along with
 * a description of the format. open() takes the format from the file's header, while open_raw()
 * supplies it for headerless data. Both return an AudioSource that owns the handle until its
 * destructor closes it, and read() then advances through the file from call to call. Failures are
 * thrown as Failure, with the label's control characters escaped.
 */
#include "convert/audio_source.hpp"

#include <sndfile.h>

#include <utility>

#include "convert/board_rates.hpp"
#include "convert/request.hpp"
#include "convert/text.hpp"

namespace convert {

namespace {

// Expects the format already masked with SF_FORMAT_TYPEMASK. A container not listed still gets a
// usable word for the description.
const char* container_name(int major) {
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return "WAV";
    case SF_FORMAT_RF64:
      return "RF64";
    case SF_FORMAT_W64:
      return "W64";
    case SF_FORMAT_AIFF:
      return "AIFF";
    case SF_FORMAT_AU:
      return "AU";
    case SF_FORMAT_CAF:
      return "CAF";
    case SF_FORMAT_FLAC:
      return "FLAC";
    case SF_FORMAT_OGG:
      return "Ogg";
    case SF_FORMAT_MPEG:
      return "MPEG";
    case SF_FORMAT_RAW:
      return "raw";
    default:
      return "audio";
  }
}

// Width, significant bits, kind and name of libsndfile's subformat.
struct Encoding {
  uint16_t bits, precision_bits;
  SampleKind kind;
  const char* name;
};

Encoding encoding_of(int sub, int major) {
  // In these containers the name spells out PCM; elsewhere it is left off, so the same samples
  // read "WAV 16-bit PCM" but "FLAC 16-bit".
  bool pcm_named = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF ||
                   major == SF_FORMAT_RF64 || major == SF_FORMAT_W64 || major == SF_FORMAT_CAF;
  switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return {8, 8, SampleKind::integer, pcm_named ? "8-bit PCM" : "8-bit"};
    case SF_FORMAT_PCM_16:
      return {16, 16, SampleKind::integer, pcm_named ? "16-bit PCM" : "16-bit"};
    case SF_FORMAT_PCM_24:
      return {24, 24, SampleKind::integer, pcm_named ? "24-bit PCM" : "24-bit"};
    case SF_FORMAT_PCM_32:
      return {32, 32, SampleKind::integer, pcm_named ? "32-bit PCM" : "32-bit"};
    case SF_FORMAT_FLOAT:
      // The precision is that of the significand with its implicit bit: 24 of 32 here, 53 of 64
      // for a double.
      return {32, 24, SampleKind::floating, "32-bit float"};
    case SF_FORMAT_DOUBLE:
      return {64, 53, SampleKind::floating, "64-bit float"};
    case SF_FORMAT_ALAW:
      // Each stored byte expands to a wider linear sample, hence more significant bits than stored
      // ones.
      return {8, 13, SampleKind::companded, "A-law"};
    case SF_FORMAT_ULAW:
      return {8, 14, SampleKind::companded, "mu-law"};
    case SF_FORMAT_VORBIS:
      // Zero bits means that the stored samples have no fixed width.
      return {0, 24, SampleKind::compressed, "Vorbis"};
    case SF_FORMAT_OPUS:
      return {0, 24, SampleKind::compressed, "Opus"};
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return {0, 24, SampleKind::compressed, sub == SF_FORMAT_MPEG_LAYER_III ? "MP3" : "MPEG audio"};
    default:
      return {0, 16, SampleKind::compressed, "compressed"};
  }
}

}  // namespace

AudioSource AudioSource::open(const std::string& label, const std::string& host_path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(host_path.c_str(), SFM_READ, &info);
  // There is no handle to ask after a failed open, so sf_strerror(nullptr) fetches the library's
  // own last error.
  if (!file)
    throw Failure(escape_controls(label) + ": not an audio file the converter reads (" +
                  sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate < 1) {
    // No AudioSource owns the handle yet, so it is closed by hand before the throw.
    sf_close(file);
    throw Failure(escape_controls(label) + ": the file declares no channels or no rate");
  }
  // libsndfile packs container, sample encoding and byte order into one integer; the masks
  // separate the first two.
  int major = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
  Encoding e = encoding_of(sub, major);
  AudioFormat f;
  f.rate_hz = uint32_t(info.samplerate);
  // Clamped because a plain cast would wrap: 65537 channels would become 1.
  f.channels = uint16_t(info.channels > 0xFFFF ? 0xFFFF : info.channels);
  f.frames = info.frames < 0 ? 0 : uint64_t(info.frames);
  f.bits = e.bits;
  f.precision_bits = e.precision_bits;
  f.kind = e.kind;
  const char* container = container_name(major);
  f.description = std::string(container) + " " + e.name;
  // The codec's name says enough here: "MP3" rather than "MPEG MP3".
  if (major == SF_FORMAT_MPEG) f.description = e.name;
  // Float files may hold peaks above full scale: they are clipped, not wrapped.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return AudioSource(file, std::move(f), label);
}

// Mono only. A `bits` of 8 selects signed bytes and any other value 16-bit big-endian samples, yet
// `bits` is also reported as given, so callers should pass 8 or 16.
AudioSource AudioSource::open_raw(const std::string& label, const std::string& host_path, uint16_t bits) {
  SF_INFO info{};
  // Raw data has no header, so rate, channels and format must be filled in before sf_open.
  info.samplerate = kRateTable[kPviRateIndex];
  info.channels = 1;
  info.format = SF_FORMAT_RAW | (bits == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16 | SF_ENDIAN_BIG);
  SNDFILE* file = sf_open(host_path.c_str(), SFM_READ, &info);
  if (!file) throw Failure(escape_controls(label) + ": cannot be read (" + sf_strerror(nullptr) + ")");
  AudioFormat f;
  f.rate_hz = uint32_t(info.samplerate);
  f.channels = 1;
  f.frames = info.frames < 0 ? 0 : uint64_t(info.frames);
  f.bits = f.precision_bits = bits;
  f.description = bits == 8 ? "PC8" : "PHL";
  return AudioSource(file, std::move(f), label);
}

// The moved-from object is left with a null handle, which its destructor skips, so the file is
// closed once.
AudioSource::AudioSource(AudioSource&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      format_(std::move(other.format_)),
      label_(std::move(other.label_)) {}

AudioSource::~AudioSource() {
  if (file_) sf_close(file_);
}

// Counts are in frames, not samples: 1024 stereo frames need room for 2048 floats. A result
// shorter than asked, down to 0, means the end of the data.
size_t AudioSource::read(float* interleaved, size_t frames) {
  sf_count_t got = sf_readf_float(file_, interleaved, sf_count_t(frames));
  // A file cut short ends early; a decoder that fails is an error, not the end.
  if (got < sf_count_t(frames) && sf_error(file_) != SF_ERR_NO_ERROR)
    throw Failure(escape_controls(label_) + ": a read failed (" + sf_strerror(file_) + ")");
  return got < 0 ? 0 : size_t(got);
}

}  // namespace convert
