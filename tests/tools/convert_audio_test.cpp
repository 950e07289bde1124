// quivar-convert on the audio files musicians have: made by sox and ffmpeg at test time,
// read back with libsndfile, and compared with libsoxr's own output.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/file_bytes.hpp"
#include "tools/convert_harness.hpp"

namespace {

using quivar_test::ConvertTest;

struct Pcm {
  int rate = 0, channels = 0, subformat = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

Pcm decode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Pcm p;
  if (!f) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return p;
  }
  p.rate = info.samplerate;
  p.channels = info.channels;
  p.subformat = info.format & SF_FORMAT_SUBMASK;
  p.samples.resize(size_t(info.frames) * size_t(info.channels));
  p.samples.resize(size_t(sf_readf_float(f, p.samples.data(), info.frames)) * size_t(info.channels));
  sf_close(f);
  return p;
}

// The largest difference in steps of `bits` between two sample sequences of equal length.
double max_steps(const std::vector<float>& a, const std::vector<float>& b, int bits) {
  EXPECT_EQ(a.size(), b.size());
  double scale = bits == 16 ? 32768.0 : 128.0, worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])) * scale);
  return worst;
}

double rms_steps(const std::vector<float>& a, const std::vector<float>& b, int bits) {
  double scale = bits == 16 ? 32768.0 : 128.0, sum = 0;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) sum += std::pow((double(a[i]) - double(b[i])) * scale, 2);
  return n ? std::sqrt(sum / double(n)) : 0;
}

bool libsndfile_reads_mp3() {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return true;
  }
  return false;
}

std::vector<float> soxr_reference(const Pcm& in, double out_rate) {
  size_t out_frames = size_t(std::ceil(double(in.frames()) * out_rate / in.rate)) + 16;
  std::vector<float> out(out_frames * size_t(in.channels));
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  soxr_error_t error = soxr_oneshot(in.rate, out_rate, unsigned(in.channels), in.samples.data(), in.frames(),
                                    nullptr, out.data(), out_frames, &done, &io, &q, nullptr);
  EXPECT_EQ(error, nullptr);
  out.resize(done * size_t(in.channels));
  return out;
}

// Each kind converts to VX, PVI and WAV; the WAV has the track's shape, and where no rate
// or width changes its samples are the file's own.
TEST_F(ConvertTest, EveryCommonKindOfAudioFileConvertsToEachFormat) {
  struct Case {
    const char* file;
    std::string make;
    const char* info;  // the --info header's description
    int rate, channels, subformat;
    double max_steps;  // from the source's samples, when the rate stays
  } cases[] = {
      {"ff.wav", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=44100 ff.wav",
       "WAV 16-bit PCM", 44100, 1, SF_FORMAT_PCM_16, 0},
      {"bext.wav",
       "ffmpeg -v error -f lavfi -i sine=frequency=300:duration=0.5:sample_rate=22050 -write_bext 1 bext.wav",
       "WAV 16-bit PCM", 22050, 1, SF_FORMAT_PCM_16, 0},
      {"take.wav", "sox -n -r 44100 -b 24 -c 2 take.wav synth 0.5 sine 440 sine 660 gain -3",
       "WAV 24-bit PCM", 44100, 2, SF_FORMAT_PCM_16, 1.5},
      {"int32.wav", "sox -n -r 22050 -b 32 -e signed-integer int32.wav synth 0.5 sine 500 gain -3",
       "WAV 32-bit PCM", 22050, 1, SF_FORMAT_PCM_16, 1.5},
      {"float.wav", "sox -n -r 22050 -b 32 -e floating-point float.wav synth 0.5 sine 500 gain -3",
       "WAV 32-bit float", 22050, 1, SF_FORMAT_PCM_16, 1.5},
      {"alaw.wav", "sox -n -r 11025 -e a-law alaw.wav synth 0.5 sine 500 gain -3", "WAV A-law", 11030, 1,
       SF_FORMAT_PCM_16, 0},
      {"ulaw.wav", "sox -n -r 22050 -e mu-law ulaw.wav synth 0.5 sine 500 gain -3", "WAV mu-law", 22050, 1,
       SF_FORMAT_PCM_16, 0},
      {"lib.flac", "sox -n -r 44100 -b 16 -c 2 lib.flac synth 0.5 sine 440 sine 880 gain -3", "FLAC 16-bit",
       44100, 2, SF_FORMAT_PCM_16, 0},
      {"hi.flac", "sox -n -r 22050 -b 24 hi.flac synth 0.5 sine 440 gain -3", "FLAC 24-bit", 22050, 1,
       SF_FORMAT_PCM_16, 1.5},
      {"mac.aiff", "sox -n -r 22050 -b 8 mac.aiff synth 0.4 sine 440 gain -3", "AIFF 8-bit PCM", 22050, 1,
       SF_FORMAT_PCM_U8, 0},
      {"pad.ogg", "sox -n -r 44100 -c 2 pad.ogg synth 0.5 sine 440 sine 550 gain -3", "Ogg Vorbis", 44100, 2,
       SF_FORMAT_PCM_16, 1.5},
      {"song.mp3",
       "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=44100 -codec:a libmp3lame "
       "song.mp3",
       "MP3", 44100, 1, SF_FORMAT_PCM_16, 1.5},
  };
  bool mp3 = libsndfile_reads_mp3();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file).ends_with(".mp3") && !mp3) continue;  // Debian's libsndfile reads MP3 since 1.1
    ASSERT_TRUE(make(c.make)) << read("make.txt");
    ASSERT_EQ(run({"--info", c.file}), 0) << err_;
    EXPECT_NE(out_.find(std::string(c.file) + ": 1 track (" + c.info + ": "), std::string::npos) << out_;
    for (const char* out : {"out.vx", "out.pvi", "out.wav"})
      ASSERT_EQ(run({c.file, out}), 0) << out << ": " << err_;
    Pcm source = decode(path(c.file)), wav = decode(path("out.wav"));
    EXPECT_EQ(wav.rate, c.rate);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.subformat, c.subformat);
    if (std::abs(c.rate - source.rate) <= 5) {
      int bits = c.subformat == SF_FORMAT_PCM_16 ? 16 : 8;
      EXPECT_LE(max_steps(source.samples, wav.samples, bits), c.max_steps);
    }
    // The VX holds that track; the PVI its 8-bit mono voice at 16540 Hz.
    ASSERT_EQ(run({"out.vx", "back.wav"}), 0) << err_;
    EXPECT_TRUE(read("back.wav") == read("out.wav"));
    ASSERT_EQ(run({"--info", "out.pvi"}), 0) << err_;
    EXPECT_NE(out_.find(" 8 bit  mono    16540 Hz"), std::string::npos) << out_;
  }
}

// ffmpeg's default WAV carries a LIST chunk: the converter says why the editor refuses it,
// and reads its samples exactly.
TEST_F(ConvertTest, AListChunkIsNamedAndItsFileConvertsExactly) {
  ASSERT_TRUE(make("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.2:sample_rate=16540 y.wav"));
  ASSERT_NE(read("y.wav").find("LIST"), std::string::npos) << "ffmpeg wrote no LIST chunk";
  ASSERT_EQ(run({"y.wav", "y.vx"}), 0) << err_;
  EXPECT_EQ(
      err_,
      "quivar-convert: y.wav: a LIST chunk stands between fmt and data; the editor refuses such files, the "
      "converter reads them\n");
  ASSERT_EQ(run({"y.vx", "plain.wav"}), 0) << err_;
  Pcm source = decode(path("y.wav")), plain = decode(path("plain.wav"));
  EXPECT_TRUE(plain.samples == source.samples);
  EXPECT_EQ(read("plain.wav").size(), 44 + 2 * source.samples.size()) << "a plain 44-byte header";
  ASSERT_EQ(run({"--info", "y.vx"}), 0);
  EXPECT_NE(out_.find("   1  Y         16 bit  mono    16540 Hz"), std::string::npos) << out_;
}

// A WAVE file with a 40-byte EXTENSIBLE format chunk of `tag` (the subformat's first two
// bytes) and `bits`; the rest of the subformat GUID is the standard one.
std::string extensible_wave(uint16_t channels, uint16_t bits, uint16_t tag, const std::string& data) {
  using quivar_test::le16;
  using quivar_test::le32;
  uint16_t block = uint16_t(bits / 8 * channels);
  std::string fmt =
      le16(0xFFFE) + le16(channels) + le32(22050) + le32(22050u * block) + le16(block) + le16(bits);
  fmt += le16(22) + le16(bits) + le32(channels == 2 ? 3 : 4) + le16(tag) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  std::string body =
      "WAVEfmt " + le32(uint32_t(fmt.size())) + fmt + "data" + le32(uint32_t(data.size())) + data;
  return "RIFF" + le32(uint32_t(body.size())) + body;
}

// The editor's reader does not look at the format tag: a file whose samples are not plain
// PCM goes to libsndfile even where its layout would pass, and a plain PCM one, EXTENSIBLE
// or not, stays the editor's.
TEST_F(ConvertTest, OnlyPlainPcmGoesThroughTheEditorsReader) {
  std::string pcm = quivar_test::noise(4000, 9);
  write("ext.wav", extensible_wave(2, 16, 1, pcm));
  ASSERT_EQ(run({"ext.wav", "plain.wav"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(read("plain.wav") == quivar_test::wave_bytes(2, 16, 22050, pcm));
  // A-law silence (0xD5) with no fact chunk: read as PCM it would be loud, +85 of 127.
  std::string alaw = "WAVEfmt " + quivar_test::le32(16) + quivar_test::le16(6) + quivar_test::le16(1) +
                     quivar_test::le32(22050) + quivar_test::le32(22050) + quivar_test::le16(1) +
                     quivar_test::le16(8) + "data" + quivar_test::le32(2000) + std::string(2000, '\xD5');
  write("alaw.wav", "RIFF" + quivar_test::le32(uint32_t(alaw.size())) + alaw);
  ASSERT_EQ(run({"alaw.wav", "decoded.wav"}), 0) << err_;
  Pcm decoded = decode(path("decoded.wav"));
  EXPECT_EQ(decoded.subformat, SF_FORMAT_PCM_16) << "A-law carries 13 bits";
  ASSERT_EQ(decoded.samples.size(), 2000u);
  for (float v : decoded.samples) ASSERT_LT(std::fabs(v), 16.0f / 32768) << "silence";
  // EXTENSIBLE float: refused by the editor for its 32 bits, read by libsndfile.
  std::string floats;
  for (int i = 0; i < 100; ++i) floats += quivar_test::le32(0x3F000000);  // 0.5
  write("float.wav", extensible_wave(1, 32, 3, floats));
  ASSERT_EQ(run({"float.wav", "half.wav"}), 0) << err_;
  Pcm half = decode(path("half.wav"));
  ASSERT_EQ(half.samples.size(), 100u);
  for (float v : half.samples) ASSERT_NEAR(v, 0.5f, 1.5f / 32768);
}

// Several audio files of different kinds make one bank or document, a track each, named
// after the files.
TEST_F(ConvertTest, SeveralAudioFilesMakeOneBank) {
  ASSERT_TRUE(make("sox -n -r 48000 -b 24 -c 2 kick.wav synth 0.1 sine 60"));
  ASSERT_TRUE(make("sox -n -r 22050 -b 8 snare.aiff synth 0.1 noise"));
  ASSERT_TRUE(make("sox -n -r 32000 -b 16 hat.flac synth 0.05 noise"));
  ASSERT_EQ(run({"kick.wav", "snare.aiff", "hat.flac", "drums.pvi"}), 0) << err_;
  ASSERT_EQ(run({"--info", "drums.pvi"}), 0) << err_;
  EXPECT_EQ(out_.rfind("drums.pvi: 3 tracks\n", 0), 0u) << out_;
  ASSERT_EQ(run({"--rate", "22050", "kick.wav", "snare.aiff", "hat.flac", "drums.vx"}), 0) << err_;
  ASSERT_EQ(run({"--info", "drums.vx"}), 0) << err_;
  EXPECT_EQ(
      out_,
      "drums.vx: 3 tracks\n"
      "   1  KICK      16 bit  stereo  22050 Hz  8820 bytes  2205 frames  0.100 s\n"
      "   2  SNARE      8 bit  mono    22050 Hz  2204 bytes  2204 frames  0.100 s\n"  // VX lengths are even
      "   3  HAT       16 bit  mono    22050 Hz  2206 bytes  1103 frames  0.050 s\n");
}

// At --rate 16540 a 48 kHz recording comes out as libsoxr (high quality) makes it: within
// one step from a 16-bit source, and within the dither's noise from a 24-bit one.
TEST_F(ConvertTest, A48kHzRecordingIsResampledAsLibsoxrResamplesIt) {
  ASSERT_TRUE(make("sox -n -r 48000 -b 24 -c 2 rec24.wav synth 1 sine 440 sine 1250 gain -3"));
  ASSERT_TRUE(make("sox -n -r 48000 -b 16 -c 2 rec16.wav synth 1 sine 440 sine 1250 gain -3"));
  ASSERT_EQ(run({"--rate", "16540", "rec16.wav", "out16.wav"}), 0) << err_;
  EXPECT_EQ(err_, "");
  Pcm out16 = decode(path("out16.wav"));
  EXPECT_EQ(out16.rate, 16540);
  EXPECT_EQ(out16.channels, 2);
  std::vector<float> ref16 = soxr_reference(decode(path("rec16.wav")), 16540);
  EXPECT_LE(max_steps(out16.samples, ref16, 16), 1.0);

  ASSERT_EQ(run({"--rate", "16540", "rec24.wav", "out24.wav"}), 0) << err_;
  EXPECT_EQ(err_, "quivar-convert: rec24.wav: 24-bit samples narrowed to 16 bits with TPDF dither\n");
  Pcm out24 = decode(path("out24.wav"));
  std::vector<float> ref24 = soxr_reference(decode(path("rec24.wav")), 16540);
  // Triangular dither of +-1 step and rounding: never 1.5 steps away, 0.5 steps RMS.
  EXPECT_LT(max_steps(out24.samples, ref24, 16), 1.5);
  // And within one step of libsoxr's output rounded to 16 bits, sample by sample.
  ASSERT_EQ(out24.samples.size(), ref24.size());
  for (size_t i = 0; i < ref24.size(); ++i) {
    long ours = std::lrint(out24.samples[i] * 32768.0),
         theirs = std::lrint(std::clamp(ref24[i] * 32768.0, -32768.0, 32767.0));
    ASSERT_LE(std::labs(ours - theirs), 1) << i;
  }
  double rms = rms_steps(out24.samples, ref24, 16);
  EXPECT_GT(rms, 0.4);
  EXPECT_LT(rms, 0.6);
  // The same file gives the same bytes: the dither is reproducible.
  ASSERT_EQ(run({"--rate", "16540", "rec24.wav", "again.wav"}), 0);
  EXPECT_TRUE(read("again.wav") == read("out24.wav"));
}

// A rate the board does not play goes to the nearest one above it, said on standard error;
// a rate it plays (and 11025, taken as 11030) is not resampled.
TEST_F(ConvertTest, ARateTheBoardLacksBecomesTheNearestAboveIt) {
  struct Case {
    int rate, board_rate;
    bool resampled;
  } cases[] = {{32000, 33080, true},  {12000, 16540, true},  {4000, 4130, true},
               {11025, 11030, false}, {22050, 22050, false}, {44100, 44100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::string rate = std::to_string(c.rate);
    ASSERT_TRUE(make("sox -n -r " + rate + " -b 16 in.flac synth 0.5 sine 300 gain -3"));
    ASSERT_EQ(run({"in.flac", "out.wav"}), 0) << err_;
    Pcm in = decode(path("in.flac")), out = decode(path("out.wav"));
    EXPECT_EQ(out.rate, c.board_rate);
    if (c.resampled) {
      EXPECT_EQ(err_, "quivar-convert: in.flac: " + rate +
                          " Hz is not a rate the board plays; resampled to " + std::to_string(c.board_rate) +
                          " Hz, the nearest rate above it\n");
      EXPECT_NEAR(double(out.frames()), double(in.frames()) * c.board_rate / c.rate, 1.0);
      EXPECT_LE(max_steps(out.samples, soxr_reference(in, c.board_rate), 16), 1.0);
    } else {
      EXPECT_EQ(err_, "");
      EXPECT_TRUE(out.samples == in.samples);
    }
  }
}

// Signal-to-noise ratio of a decoded sine of `hz`, fitted by least squares (amplitude,
// phase and offset), in dB.
double sine_snr_db(const Pcm& p, double hz) {
  const double w = 2 * M_PI * hz / p.rate;
  // Skip the codec's start-up.
  size_t from = size_t(p.rate) / 10, n = p.frames() - from;
  double sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0, sxv = 0, syv = 0, sv = 0;
  for (size_t i = from; i < p.frames(); ++i) {
    double x = std::sin(w * double(i)), y = std::cos(w * double(i)), v = p.samples[i];
    sxx += x * x, syy += y * y, sxy += x * y, sx += x, sy += y, sxv += x * v, syv += y * v, sv += v;
  }
  // Normal equations of v ~ a x + b y + c, solved by Cramer's rule.
  double m[3][4] = {{sxx, sxy, sx, sxv}, {sxy, syy, sy, syv}, {sx, sy, double(n), sv}};
  auto det3 = [](double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double base[3][3], coef[3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) base[r][c] = m[r][c];
  double d = det3(base);
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t[r][c] = c == k ? m[r][3] : m[r][c];
    coef[k] = det3(t) / d;
  }
  double signal = 0, noise = 0;
  for (size_t i = from; i < p.frames(); ++i) {
    double fit = coef[0] * std::sin(w * double(i)) + coef[1] * std::cos(w * double(i)) + coef[2];
    signal += (fit - coef[2]) * (fit - coef[2]);
    noise += (p.samples[i] - fit) * (p.samples[i] - fit);
  }
  return 10 * std::log10(signal / noise);
}

// A PVI made from a 48 kHz 24-bit stereo recording decodes as cleanly as one made from the
// same tone recorded at the board's rate: the resampling adds nothing the codec would hear.
TEST_F(ConvertTest, APviOfA48kHzRecordingIsAsCleanAsOneAtTheBoardsRate) {
  ASSERT_TRUE(make("sox -n -r 48000 -b 24 -c 2 rec.wav synth 2 sine 500 gain -6"));
  ASSERT_TRUE(make("sox -n -r 16540 -b 16 -c 1 board.wav synth 2 sine 500 gain -6"));
  ASSERT_EQ(run({"rec.wav", "rec.pvi"}), 0) << err_;
  ASSERT_EQ(run({"board.wav", "board.pvi"}), 0) << err_;
  ASSERT_EQ(run({"rec.pvi", "rec_back.wav"}), 0) << err_;
  ASSERT_EQ(run({"board.pvi", "board_back.wav"}), 0) << err_;
  double from_recording = sine_snr_db(decode(path("rec_back.wav")), 500);
  double from_board_rate = sine_snr_db(decode(path("board_back.wav")), 500);
  EXPECT_GT(from_board_rate, 20.0) << "the codec's own SNR";
  EXPECT_NEAR(from_recording, from_board_rate, 1.0);
}

}  // namespace
