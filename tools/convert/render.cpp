/*
 * Turns a stream of float frames into a finished WAVE file, chunk by chunk. Each chunk goes
 * through map_channels(), then the resampler if the shape asks for one, then the Quantizer, and so
 * to disk. Channels are mapped first, so the later steps count in the shape's channels. The header
 * is written as zeros to hold its place, and again once the data size is known.
 */
#include "convert/render.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "convert/text.hpp"
#include "formats/wave_file.hpp"

namespace convert {

namespace {

// Samples read, and made by the resampler, per pass: buffers of a fixed size whatever the
// file's channel count (up to libsndfile's 1024) or the ratio of the rates.
constexpr size_t kChunkSamples = 1 << 17;

// The result of fclose is lost here, so render_to_wave() flushes and checks first.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct SoxrDeleter {
  void operator()(soxr_t s) const { soxr_delete(s); }
};

std::string too_big(const std::string& label, uint64_t bytes, uint64_t max_bytes) {
  return escape_controls(label) + ": " + thousands(bytes) +
         " bytes of samples do not fit the work area (at most " + thousands(max_bytes) + " bytes)";
}

}  // namespace

void map_channels(const float* in, size_t frames, uint16_t in_channels, const Shape& shape, float* out) {
  if (shape.channels == 2) {
    size_t right = in_channels > 1 ? 1 : 0;
    for (size_t f = 0; f < frames; ++f) {
      out[2 * f] = in[f * in_channels];
      out[2 * f + 1] = in[f * in_channels + right];
    }
    return;
  }
  // A one-channel input takes this branch whatever mono_from says, so the right-channel loop below
  // has a second channel to read.
  if (in_channels == 1 || shape.mono_from == MonoFrom::left) {
    for (size_t f = 0; f < frames; ++f) out[f] = in[f * in_channels];
  } else if (shape.mono_from == MonoFrom::right) {
    for (size_t f = 0; f < frames; ++f) out[f] = in[f * in_channels + 1];
  } else {
    float scale = 1.0f / float(in_channels);
    for (size_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (uint16_t c = 0; c < in_channels; ++c) sum += in[f * in_channels + c];
      out[f] = sum * scale;
    }
  }
}

// The state must not be 0: shifts and xors would keep it there, and the dither would be a constant
// -1. The top 24 bits fit a float exactly, so the result stays below 1.
float Quantizer::uniform() {
  // xorshift32: cheap, and good enough for dither noise.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return float(state_ >> 8) * (1.0f / 16777216.0f);
}

void Quantizer::put(const float* samples, size_t n, std::vector<uint8_t>& out) {
  const float scale = bits_ == 16 ? 32768.0f : 128.0f;
  const long low = bits_ == 16 ? -32768 : -128, high = bits_ == 16 ? 32767 : 127;
  size_t at = out.size();
  out.resize(at + n * (bits_ / 8));
  uint8_t* p = out.data() + at;
  for (size_t i = 0; i < n; ++i) {
    float x = samples[i] * scale;
    // Two uniform values less 1 give the triangular noise, in output steps. It is added before the
    // clamp, so it cannot push a peak past the limits.
    if (dither_) x += uniform() + uniform() - 1.0f;
    // fmin would replace a NaN with the upper limit, a full-scale click, so a NaN becomes 0
    // instead. The clamp also catches 1.0, which scales to 32768 and is stored as 32767.
    long q = std::isnan(x) ? 0 : std::lrint(std::fmax(std::fmin(x, float(high)), float(low)));
    if (bits_ == 16) {
      *p++ = uint8_t(q & 0xFF);
      *p++ = uint8_t((q >> 8) & 0xFF);
    } else {
      *p++ = uint8_t(q + 128);
    }
  }
}

uint64_t render_to_wave(AudioSource& source, const Shape& shape, const std::string& label,
                        const std::string& wave_host_path, uint64_t max_bytes) {
  const AudioFormat& in = source.format();
  const uint32_t out_rate = kRateTable[shape.rate_index];
  const uint32_t frame_bytes = uint32_t(shape.channels) * (shape.bits / 8);
  double ratio = shape.resample ? double(out_rate) / double(in.rate_hz) : 1.0;
  // Refuses early from the declared length; emit() checks again, because the real count can
  // differ. 44100 frames taken from 44100 to 22050 Hz in 16-bit stereo are 22050 * 4 = 88200
  // bytes.
  uint64_t expected = uint64_t(std::ceil(double(in.frames) * ratio)) * frame_bytes;
  if (expected > max_bytes) throw Failure(too_big(label, expected, max_bytes));

  std::unique_ptr<soxr, SoxrDeleter> resampler;
  if (shape.resample) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(soxr_create(in.rate_hz, out_rate, shape.channels, &error, &io, &quality, nullptr));
    if (error) throw Failure(escape_controls(label) + ": the resampler cannot start (" + error + ")");
  }

  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(wave_host_path.c_str(), "wb"));
  if (!out) throw Failure("cannot write the scratch file " + wave_host_path);
  std::vector<uint8_t> header(WaveHeader::kBytes);
  bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();

  const size_t chunk_frames = std::max<size_t>(1, kChunkSamples / in.channels);
  std::vector<float> raw(chunk_frames * in.channels), mapped(chunk_frames * shape.channels);
  std::vector<float> resampled(shape.resample ? kChunkSamples / shape.channels * shape.channels : 0);
  std::vector<uint8_t> bytes;
  Quantizer quantizer(shape.bits, shape.dither);
  uint64_t written = 0;
  auto emit = [&](const float* samples, size_t frames) {
    if (frames == 0) return;
    bytes.clear();
    quantizer.put(samples, frames * shape.channels, bytes);
    written += bytes.size();
    if (written > max_bytes) throw Failure(too_big(label, written, max_bytes));
    // After a failed write ok stays false and no more samples are written; the Failure comes at
    // the end.
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  };
  // Feeds the resampler until it has taken every frame given (nullptr: drains it).
  auto resample = [&](const float* samples, size_t frames) {
    size_t resampled_frames = resampled.size() / shape.channels;
    do {
      size_t taken = 0, made = 0;
      // soxr may take fewer frames than offered when the output buffer fills, so the rest is
      // offered again. A null input marks the end, and the loop then runs until a pass makes
      // nothing.
      soxr_process(resampler.get(), samples, frames, &taken, resampled.data(), resampled_frames, &made);
      emit(resampled.data(), made);
      if (samples) samples += taken * shape.channels;
      frames -= taken;
      if (!samples && made == 0) break;
    } while (frames > 0 || !samples);
  };
  for (;;) {
    size_t got = source.read(raw.data(), chunk_frames);
    if (got == 0) break;
    map_channels(raw.data(), got, in.channels, shape, mapped.data());
    if (resampler)
      resample(mapped.data(), got);
    else
      emit(mapped.data(), got);
  }
  // The resampler still holds the last samples; without this drain the end of the sound would be
  // cut off.
  if (resampler) resample(nullptr, 0);

  encode_wave_header(shape.channels, shape.bits, out_rate, uint32_t(written), header.data());
  // RIFF pads an odd chunk with a byte its size leaves out: after 3 data bytes comes a zero, and
  // the result is still 3.
  ok = ok && (written & 1 ? std::fputc(0, out.get()) != EOF : true);
  ok = ok && std::fseek(out.get(), 0, SEEK_SET) == 0 &&
       std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
  // Flushing stands left of `&& ok` so that it runs in either case and brings out buffered write
  // errors.
  ok = std::fflush(out.get()) == 0 && ok;
  if (!ok) throw Failure("cannot write the scratch file " + wave_host_path + " (is the disk full?)");
  return written;
}

}  // namespace convert
