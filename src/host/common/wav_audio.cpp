#include "host/common/wav_audio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/common/png_file.hpp"
#include "machine/bytes.hpp"

namespace pc98 {

namespace {

constexpr uint16_t kPcmFormat = 1, kExtensibleFormat = 0xFFFE;
constexpr size_t kHeaderBytes = 44;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

void wav_header(uint8_t* h, uint32_t frames, uint32_t rate_hz) {
  uint32_t data_bytes = frames * 4;
  std::memcpy(h, "RIFF", 4);  // NOLINT(bugprone-not-null-terminated-result): chunk tags
  put_le32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);  // NOLINT(bugprone-not-null-terminated-result): chunk tags
  put_le32(h + 16, 16);
  put_le16(h + 20, kPcmFormat);
  put_le16(h + 22, 2);
  put_le32(h + 24, rate_hz);
  put_le32(h + 28, rate_hz * 4);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);  // NOLINT(bugprone-not-null-terminated-result): chunk tags
  put_le32(h + 40, data_bytes);
}

void frame_bytes(uint8_t* out, const StereoFrame& f) {
  put_le16(out, uint16_t(f.left));
  put_le16(out + 2, uint16_t(f.right));
}

}  // namespace

WavFileInput::~WavFileInput() { close(); }

void WavFileInput::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  frames_ = 0;
  next_ = 0;
  block_.clear();
  block_first_ = 0;
}

// The chunks are walked on the file itself and the samples read as they are taken: a file
// may be far larger than memory.
std::string WavFileInput::open(const std::string& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return "cannot be opened";
  auto fail = [&](const char* why) {
    close();
    return std::string(why);
  };
  uint64_t file_bytes = 0;
  if (::fseeko(file_, 0, SEEK_END) == 0) file_bytes = uint64_t(::ftello(file_));
  auto read_at = [&](uint64_t at, uint8_t* out, size_t n) {
    return ::fseeko(file_, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, file_) == n;
  };
  uint8_t riff[12];
  if (file_bytes < 12 || !read_at(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file");
  uint16_t format = 0;
  bool have_format = false;
  uint64_t at = 12;
  while (at + 8 <= file_bytes) {
    uint8_t chunk[8];
    if (!read_at(at, chunk, 8)) return fail("it cannot be read");
    uint32_t size = get_le32(chunk + 4);
    uint64_t body = at + 8;
    uint64_t available = file_bytes - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || available < 16 || !read_at(body, fmt, 16))
        return fail("its format chunk is too short");
      format = get_le16(fmt);
      channels_ = get_le16(fmt + 2);
      bits_ = get_le16(fmt + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail("its data chunk comes before the format");
      if ((format != kPcmFormat && format != kExtensibleFormat) || (channels_ != 1 && channels_ != 2) ||
          (bits_ != 8 && bits_ != 16))
        return fail("only 8 or 16-bit PCM, mono or stereo, is taken");
      uint64_t bytes = std::min<uint64_t>(size, available);  // a short file gives what it has
      frame_bytes_ = size_t(channels_) * (bits_ / 8);
      data_offset_ = body;
      frames_ = bytes / frame_bytes_;
      return "";
    }
    at = body + size + (size & 1);
  }
  return fail("it has no data chunk");
}

bool WavFileInput::read_block() {
  constexpr uint64_t kBlockFrames = 16384;
  block_first_ = next_;
  uint64_t n = std::min<uint64_t>(kBlockFrames, frames_ - next_);
  block_.resize(size_t(n) * frame_bytes_);
  size_t got = 0;
  if (::fseeko(file_, off_t(data_offset_ + next_ * frame_bytes_), SEEK_SET) == 0)
    got = std::fread(block_.data(), 1, block_.size(), file_);
  block_.resize(got / frame_bytes_ * frame_bytes_);
  if (block_.empty()) frames_ = next_;  // the file cannot give more: silence from here
  return !block_.empty();
}

StereoFrame WavFileInput::take_frame(uint8_t) {
  bool in_block = next_ >= block_first_ && (next_ - block_first_) * frame_bytes_ < block_.size();
  if (next_ >= frames_ || (!in_block && !read_block())) {
    ++next_;
    return {};
  }
  const uint8_t* p = block_.data() + (next_ - block_first_) * frame_bytes_;
  auto sample = [&](size_t k) -> int16_t {
    if (bits_ == 8) return int16_t((int(p[k]) - 128) * 256);
    return int16_t(get_le16(p + 2 * k));
  };
  StereoFrame f;
  f.left = sample(0);
  f.right = channels_ == 2 ? sample(1) : f.left;
  ++next_;
  return f;
}

WavStreamWriter::~WavStreamWriter() { close(); }

bool WavStreamWriter::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // A file is checked now and gets its rate and sizes when closed; a pipe takes the header
  // once, so it waits for the rate of the first frames.
  if (::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    header_pending_ = true;
    return true;
  }
  uint8_t h[kHeaderBytes];
  wav_header(h, 0, kRateCodeNominalHz[0]);
  pending_.assign(h, h + sizeof h);
  flush();
  return !failed_;
}

// Everything pending goes to the file; what a full disk leaves out is noted, and from then on
// nothing more is written, so the file holds a whole beginning of the sound.
void WavStreamWriter::flush() {
  size_t done = 0;
  while (!failed_ && done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? std::strerror(errno) : "nothing more could be written";
      break;
    }
    done += size_t(n);
  }
  bytes_written_ += done;
  pending_.clear();
}

void WavStreamWriter::write(const StereoFrame* frames, size_t count, uint32_t rate_hz) {
  if (fd_ < 0) return;
  if (frames_ == 0 || rate_hz_ == 0) rate_hz_ = rate_hz;
  frames_ += uint32_t(count);  // played, whether or not the file still takes them
  if (failed_) return;
  if (header_pending_) {
    uint8_t h[kHeaderBytes];
    wav_header(h, 0, rate_hz_);
    // A length that is not known yet: readers of a stream read such data to its end, where
    // a length of 0 would tell them there is none.
    put_le32(h + 4, kUnknownLength);
    put_le32(h + 40, kUnknownLength);
    pending_.insert(pending_.begin(), h, h + sizeof h);
    header_pending_ = false;
  }
  size_t at = pending_.size();
  pending_.resize(at + 4 * count);
  for (size_t i = 0; i < count; ++i) frame_bytes(pending_.data() + at + 4 * i, frames[i]);
  if (pending_.size() >= kFlushBytes) flush();
}

bool WavStreamWriter::close() {
  if (fd_ < 0) return !failed_;
  if (header_pending_) write(nullptr, 0, kRateCodeNominalHz[0]);  // no frames: a header all the same
  flush();
  // The header tells the frames that are in the file; a frame cut short is left out.
  uint32_t frames = bytes_written_ < kHeaderBytes ? 0 : uint32_t((bytes_written_ - kHeaderBytes) / 4);
  if (failed_ && bytes_written_ >= kHeaderBytes &&
      ::ftruncate(fd_, off_t(kHeaderBytes + size_t(frames) * 4)) != 0)
    frames = 0;
  if (bytes_written_ >= kHeaderBytes) {
    uint8_t h[kHeaderBytes];
    wav_header(h, frames, rate_hz_ ? rate_hz_ : kRateCodeNominalHz[0]);
    // A pipe keeps the header as first written (unknown sizes), as streamed WAV data does.
    if (::pwrite(fd_, h, sizeof h, 0) != ssize_t(sizeof h) && errno != ESPIPE && !failed_) {
      failed_ = true;
      error_ = std::strerror(errno);
    }
  }
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
    error_ = std::strerror(errno);
  }
  fd_ = -1;
  if (failed_)
    error_ =
        "only " + std::to_string(frames) + " of " + std::to_string(frames_) + " frames written: " + error_;
  return !failed_;
}

bool write_wav_file(const std::string& path, const std::vector<StereoFrame>& frames, uint32_t rate_hz,
                    std::string* error) {
  std::vector<uint8_t> bytes(kHeaderBytes + frames.size() * 4);
  wav_header(bytes.data(), uint32_t(frames.size()), rate_hz);
  for (size_t i = 0; i < frames.size(); ++i) frame_bytes(bytes.data() + kHeaderBytes + 4 * i, frames[i]);
  return write_file_atomically(path, bytes.data(), bytes.size(), error);
}

void HeadlessAudioOutput::play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource) {
  if (count == 0) return;
  rate_hz_ = kRateCodeNominalHz[rate_code & 7];
  if (!path_.empty()) {
    if (file_rate_hz_ == 0) file_rate_hz_ = rate_hz_;
    if (rate_hz_ != file_rate_hz_ && !file_rates_mixed_) {
      file_rates_mixed_ = true;
      std::fprintf(stderr,
                   "quivar: PC98_AUDIO_OUT=%s: sound at %u Hz follows sound at %u Hz; the file keeps %u Hz, "
                   "so what was played at another rate plays at the wrong speed in it\n",
                   path_.c_str(), unsigned(rate_hz_), unsigned(file_rate_hz_), unsigned(file_rate_hz_));
    }
  }
  file_.write(frames, count, rate_hz_);
  if (keep_) {
    if (kept_rate_hz_ == 0) kept_rate_hz_ = rate_hz_;
    if (rate_hz_ != kept_rate_hz_ && kept_other_rate_hz_ == 0) kept_other_rate_hz_ = rate_hz_;
    kept_.insert(kept_.end(), frames, frames + count);
  }
}

std::vector<StereoFrame> HeadlessAudioOutput::take_since_last(uint32_t* rate_hz) {
  *rate_hz = kept_rate_hz_ ? kept_rate_hz_ : rate_hz_;
  if (kept_other_rate_hz_)
    std::fprintf(stderr,
                 "quivar: audio: sound at %u Hz follows sound at %u Hz since the last audio; the file keeps "
                 "%u Hz, so what was played at another rate plays at the wrong speed in it\n",
                 unsigned(kept_other_rate_hz_), unsigned(kept_rate_hz_), unsigned(kept_rate_hz_));
  kept_rate_hz_ = kept_other_rate_hz_ = 0;
  std::vector<StereoFrame> out;
  out.swap(kept_);
  return out;
}

}  // namespace pc98
