// The headless host's sound: the DAC's output written to WAV files (PC98_AUDIO_OUT, and the
// script's `audio` command), and a WAV file as the recording input (PC98_AUDIO_IN).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio.hpp"

namespace pc98 {

// PC98_AUDIO_IN: one file frame per board frame, whatever the file's rate; mono feeds both
// channels; 8-bit samples (unsigned) become signed x 256. The file is taken only while
// something records, from its first frame on; after its end, silence.
class WavFileInput : public AudioInput {
 public:
  WavFileInput() = default;
  ~WavFileInput() override;
  WavFileInput(const WavFileInput&) = delete;
  WavFileInput& operator=(const WavFileInput&) = delete;
  // Empty string on success, else what is wrong with the file.
  std::string open(const std::string& path);
  StereoFrame take_frame(uint8_t rate_code) override;

 private:
  void close();
  bool read_block();

  std::FILE* file_ = nullptr;
  uint16_t channels_ = 0, bits_ = 0;
  size_t frame_bytes_ = 0;
  uint64_t data_offset_ = 0;
  uint64_t frames_ = 0;         // in the file
  uint64_t next_ = 0;           // taken, silence after the end included
  std::vector<uint8_t> block_;  // the file's frames from block_first_ on
  uint64_t block_first_ = 0;
};

// Writes 16-bit stereo WAV data as it comes; the header's sizes are set when it is closed.
// A write that fails (a full disk) stops the file there: it stays a valid WAV file of the
// frames it holds, and close() says what was lost. The header's rate is that of the first
// frames (a pipe, which cannot take the header again, gets it with them).
class WavStreamWriter {
 public:
  WavStreamWriter() = default;
  ~WavStreamWriter();
  WavStreamWriter(const WavStreamWriter&) = delete;
  WavStreamWriter& operator=(const WavStreamWriter&) = delete;
  bool open(const std::string& path);
  void write(const StereoFrame* frames, size_t count, uint32_t rate_hz);
  // False if not every frame reached the file (error() says why).
  bool close();
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kFlushBytes = 65536;
  void flush();

  int fd_ = -1;
  bool header_pending_ = false;  // a pipe: the header waits for the first frames' rate
  std::vector<uint8_t> pending_;
  uint64_t bytes_written_ = 0;  // header included
  bool failed_ = false;
  std::string error_;
  uint32_t frames_ = 0;
  uint32_t rate_hz_ = 0;
};

// Writes frames to a file at once (the script's `audio FILE.wav`), whole or not at all; on
// failure `error` names the file and the reason.
bool write_wav_file(const std::string& path, const std::vector<StereoFrame>& frames, uint32_t rate_hz,
                    std::string* error);

// The output the headless host gives the machine: every frame to PC98_AUDIO_OUT (when set)
// and, for the script, the frames since the last `audio` command.
//
// A WAV file has one rate: each file says the nominal rate of its first frames, and when
// later frames were played at another rate, standard error says so (once for
// PC98_AUDIO_OUT, once for each `audio` file).
class HeadlessAudioOutput : public AudioOutput {
 public:
  bool open_file(const std::string& path) {
    path_ = path;
    return file_.open(path);
  }
  void keep_for_script(bool on) { keep_ = on; }
  void play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) override;
  // The frames since the last call, and the nominal rate the first of them were played at
  // (with none, the rate last played).
  std::vector<StereoFrame> take_since_last(uint32_t* rate_hz);
  // False if PC98_AUDIO_OUT did not get every frame (error() says why).
  bool close() { return file_.close(); }
  const std::string& error() const { return file_.error(); }

 private:
  WavStreamWriter file_;
  std::string path_;
  uint32_t file_rate_hz_ = 0;  // of the file's first frames
  bool file_rates_mixed_ = false;
  bool keep_ = false;
  std::vector<StereoFrame> kept_;
  uint32_t kept_rate_hz_ = 0, kept_other_rate_hz_ = 0;  // the first rate, the first other one
  uint32_t rate_hz_ = kRateCodeNominalHz[0];
};

}  // namespace pc98
