#include "host/common/wav_audio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/common/png_file.hpp"
#include "machine/bytes.hpp"

namespace pc98 {

namespace {

constexpr uint16_t kPcmFormat = 1, kExtensibleFormat = 0xFFFE;
constexpr size_t kHeaderBytes = 44;

void wav_header(uint8_t* h, uint32_t frames, uint32_t rate_hz) {
  uint32_t data_bytes = frames * 4;
  std::memcpy(h, "RIFF", 4);
  put_le32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le32(h + 16, 16);
  put_le16(h + 20, kPcmFormat);
  put_le16(h + 22, 2);
  put_le32(h + 24, rate_hz);
  put_le32(h + 28, rate_hz * 4);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
}

void frame_bytes(uint8_t* out, const StereoFrame& f) {
  put_le16(out, uint16_t(f.left));
  put_le16(out + 2, uint16_t(f.right));
}

}  // namespace

std::string WavFileInput::open(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return "not a RIFF WAVE file";
  uint16_t format = 0, channels = 0, bits = 0;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t size = get_le32(b.data() + at + 4);
    size_t body = at + 8;
    size_t available = b.size() - body;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      if (size < 16 || available < 16) return "its format chunk is too short";
      format = get_le16(b.data() + body);
      channels = get_le16(b.data() + body + 2);
      bits = get_le16(b.data() + body + 14);
      have_format = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (!have_format) return "its data chunk comes before the format";
      if ((format != kPcmFormat && format != kExtensibleFormat) || (channels != 1 && channels != 2) ||
          (bits != 8 && bits != 16))
        return "only 8 or 16-bit PCM, mono or stereo, is taken";
      size_t bytes = std::min<size_t>(size, available);  // a short file gives what it has
      size_t frame = size_t(channels) * (bits / 8);
      frames_.clear();
      for (size_t p = body; p + frame <= body + bytes; p += frame) {
        auto sample = [&](size_t k) -> int16_t {
          if (bits == 8) return int16_t((int(b[p + k]) - 128) * 256);
          return int16_t(get_le16(b.data() + p + 2 * k));
        };
        StereoFrame f;
        f.left = sample(0);
        f.right = channels == 2 ? sample(1) : f.left;
        frames_.push_back(f);
      }
      next_ = 0;
      return "";
    }
    at = body + size + (size & 1);
  }
  return "it has no data chunk";
}

StereoFrame WavFileInput::take_frame(uint8_t) {
  if (next_ >= frames_.size()) {
    ++next_;
    return {};
  }
  return frames_[next_++];
}

WavStreamWriter::~WavStreamWriter() { close(); }

bool WavStreamWriter::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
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
  if (fd_ < 0 || failed_) return;
  if (frames_ == 0 || rate_hz_ == 0) rate_hz_ = rate_hz;
  size_t at = pending_.size();
  pending_.resize(at + 4 * count);
  for (size_t i = 0; i < count; ++i) frame_bytes(pending_.data() + at + 4 * i, frames[i]);
  frames_ += uint32_t(count);
  if (pending_.size() >= kFlushBytes) flush();
}

bool WavStreamWriter::close() {
  if (fd_ < 0) return !failed_;
  flush();
  // The header tells the frames that are in the file; a frame cut short is left out.
  uint32_t frames = bytes_written_ < kHeaderBytes ? 0 : uint32_t((bytes_written_ - kHeaderBytes) / 4);
  if (failed_ && bytes_written_ >= kHeaderBytes &&
      ::ftruncate(fd_, off_t(kHeaderBytes + size_t(frames) * 4)) != 0)
    frames = 0;
  if (bytes_written_ >= kHeaderBytes) {
    uint8_t h[kHeaderBytes];
    wav_header(h, frames, rate_hz_ ? rate_hz_ : kRateCodeNominalHz[0]);
    if (::pwrite(fd_, h, sizeof h, 0) != ssize_t(sizeof h) && !failed_) {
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
    error_ = "only " + std::to_string(frames) + " of " + std::to_string(frames_) + " frames written: " + error_;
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
  rate_hz_ = kRateCodeNominalHz[rate_code & 7];
  file_.write(frames, count, rate_hz_);
  if (keep_) kept_.insert(kept_.end(), frames, frames + count);
}

std::vector<StereoFrame> HeadlessAudioOutput::take_since_last(uint32_t* rate_hz) {
  *rate_hz = rate_hz_;
  std::vector<StereoFrame> out;
  out.swap(kept_);
  return out;
}

}  // namespace pc98
