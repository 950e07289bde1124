/*
 * Checks sound on its way in from WAV files and out to them, and the ring that carries frames
 * between two threads. The input tests build files byte by byte and compare the frames taken from
 * them. The output tests play frames into a file or a pipe, close the writer and then read the
 * bytes back, since the sizes in a file's header are checked only after the close. Further tests
 * put a size limit on files to make writes fail part way, and let sox read the results as an
 * independent judge of the format.
 */
#include "host/common/wav_audio.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/common/audio_ring.hpp"
#include "machine/bytes.hpp"
#include "support/host_files.hpp"
#include "support/scratch_folder.hpp"
#include "support/sox_reader.hpp"

namespace {

using pc98::StereoFrame;

// A file of this run's own scratch folder (another build's tests may run at the same time).
std::string temp_path(const char* name) {
  // The folder is made on the first call and shared by the later ones in this process, so tests
  // that use the same name would meet the same file.
  static const quivar_test::ScratchFolder folder("quivar-wav");
  return (folder.path() / name).string();
}

// Builds a 44-byte PCM header followed by `data`. The arguments are not checked, so that the tests
// can also build files with 3 channels or 24 bits.
std::vector<uint8_t> wav(uint16_t channels, uint16_t bits, const std::vector<uint8_t>& data,
                         uint32_t rate = 11025) {
  std::vector<uint8_t> b(44);
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  pc98::put_le32(b.data() + 4, uint32_t(36 + data.size()));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  pc98::put_le32(b.data() + 16, 16);
  pc98::put_le16(b.data() + 20, 1);
  pc98::put_le16(b.data() + 22, channels);
  pc98::put_le32(b.data() + 24, rate);
  // Bytes per second, then bytes per frame: 16-bit stereo at 11025 Hz gives 44100 and 4.
  pc98::put_le32(b.data() + 28, rate * channels * bits / 8);
  pc98::put_le16(b.data() + 32, uint16_t(channels * bits / 8));
  pc98::put_le16(b.data() + 34, bits);
  std::memcpy(b.data() + 36, "data", 4);
  pc98::put_le32(b.data() + 40, uint32_t(data.size()));
  b.resize(44 + data.size());
  std::copy(data.begin(), data.end(), b.begin() + 44);
  return b;
}

// A full disk, as far as this process goes: files cannot grow past `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process; with the signal ignored, a write past the limit fails
    // with an error that the code under test can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit r = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // The handler comes back after the limit, so the low limit is never in force with the old
    // handler.
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A new empty directory, removed with everything in it.
struct TempDir : quivar_test::ScratchFolder {
  TempDir() : ScratchFolder("quivar-wavdir") {}
  // Counts what lies directly in the folder; a leftover temporary file would show up here.
  size_t entries() const {
    return size_t(
        std::distance(std::filesystem::directory_iterator(path()), std::filesystem::directory_iterator()));
  }
};

std::vector<uint8_t> read_all(const std::string& path) { return quivar_test::read_all_bytes(path); }

// Everything a pipe gives until its writers are gone; the read end is closed.
std::vector<uint8_t> read_to_end(int fd) {
  std::vector<uint8_t> b;
  uint8_t buf[4096];
  // read gives 0 only when every write end of the pipe is closed, so callers must close their own
  // write end first or this loop would wait for ever.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
  ::close(fd);
  return b;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

TEST(WavFileInput, EightBitMonoFeedsBothChannelsAsSignedTimes256ThenSilence) {
  std::string p = temp_path("in8.wav");
  // Eight-bit WAV samples are unsigned with 80h as the zero line: FFh becomes 127 * 256 and 00h
  // becomes -128 * 256.
  write(p, wav(1, 8, {0x80, 0xFF, 0x00}));
  pc98::WavFileInput in;
  ASSERT_EQ(in.open(p), "");
  StereoFrame a = in.take_frame(0), b = in.take_frame(0), c = in.take_frame(0), d = in.take_frame(0);
  EXPECT_EQ(a.left, 0);
  EXPECT_EQ(b.left, 127 * 256);
  EXPECT_EQ(b.right, 127 * 256);
  EXPECT_EQ(c.left, -128 * 256);
  EXPECT_EQ(d.left, 0) << "after the end, silence";
  std::remove(p.c_str());
}

TEST(WavFileInput, SixteenBitStereoKeepsEachSample) {
  std::string p = temp_path("in16.wav");
  // The bytes are little-endian, left before right: 34h 12h is 1234h, and FEh FFh is -2.
  write(p, wav(2, 16, {0x34, 0x12, 0xFE, 0xFF}, 48000));
  pc98::WavFileInput in;
  ASSERT_EQ(in.open(p), "") << "any rate: one file frame per board frame";
  StereoFrame f = in.take_frame(0);
  EXPECT_EQ(f.left, 0x1234);
  EXPECT_EQ(f.right, -2);
  std::remove(p.c_str());
}

TEST(WavFileInput, BadFilesAreRefusedWithAReason) {
  std::string p = temp_path("bad.wav");
  std::vector<uint8_t> good = wav(1, 8, {1, 2, 3});
  // In order: an empty file, one that ends inside the WAVE mark, one that ends inside the format
  // fields, three channels, and 24-bit samples.
  std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 11),
      std::vector<uint8_t>(good.begin(), good.begin() + 30),
      wav(3, 8, {1}),
      wav(1, 24, {1, 2, 3}),
  };
  for (const auto& b : bad) {
    write(p, b);
    pc98::WavFileInput in;
    EXPECT_NE(in.open(p), "");
  }
  // A data chunk cut short gives the frames that are there.
  auto cut = good;
  // The header still promises three samples but only two are there. The third frame must be
  // silence, not the lost sample, which would not have been zero.
  cut.pop_back();
  write(p, cut);
  pc98::WavFileInput in;
  EXPECT_EQ(in.open(p), "");
  in.take_frame(0);
  in.take_frame(0);
  EXPECT_EQ(in.take_frame(0).left, 0);
  std::remove(p.c_str());
}

TEST(WavFileInputDeathTest, AFileFarLargerThanMemoryIsReadAsItIsTaken) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  // Three gigabytes of data (a sparse file: no disk is used), opened with half a gigabyte of
  // address space.
  TempDir dir;
  std::string p = (dir.path() / "long.wav").string();
  // 3221225472 bytes: more than a signed 32-bit number holds, but within the header's unsigned
  // size fields, even with 36 added.
  constexpr uint32_t kDataBytes = 3u << 30;
  std::vector<uint8_t> head = wav(2, 16, {0x34, 0x12, 0xFE, 0xFF});
  pc98::put_le32(head.data() + 4, 36 + kDataBytes);
  pc98::put_le32(head.data() + 40, kDataBytes);
  write(p, head);
  // The file grows by a hole that reads as zeros, so every frame after the first is silence.
  std::filesystem::resize_file(p, 44 + uint64_t(kDataBytes));
  // EXPECT_EXIT runs this in a child process, so lowering both the soft and the hard limit does
  // not touch the other tests.
  auto open_and_take = [&] {
    rlimit r{};
    r.rlim_cur = r.rlim_max = 512u << 20;
    ::setrlimit(RLIMIT_AS, &r);
    pc98::WavFileInput in;
    std::string error = in.open(p);
    StereoFrame f = in.take_frame(0);
    StereoFrame g = in.take_frame(0);
    // The result leaves the child as its exit code, 0 only if the open worked and both frames are
    // right. _Exit skips destructors and exit handlers.
    std::_Exit(error.empty() && f.left == 0x1234 && f.right == -2 && g.left == 0 ? 0 : 1);
  };
  EXPECT_EXIT(open_and_take(), ::testing::ExitedWithCode(0), "");
}

TEST(HeadlessAudioOutput, StreamsEveryFrameToTheFileWithTheNominalRate) {
  std::string p = temp_path("out.wav");
  {
    pc98::HeadlessAudioOutput out;
    ASSERT_TRUE(out.open_file(p));
    out.keep_for_script(true);
    // The values show sign and byte order in the file: -1 is stored as FFFFh and -32768 as 8000h.
    // The third frame starts at byte 44 + 2 * 4 = 52.
    StereoFrame f[3] = {{1, -1}, {256, 2}, {-32768, 32767}};
    out.play(f, 3, 3, pc98::AudioSource::board86);
    uint32_t rate = 0;
    EXPECT_EQ(out.take_since_last(&rate).size(), 3u);
    EXPECT_EQ(rate, 16540u);
    // Frames are handed out once; a second take with nothing played between gets none.
    EXPECT_TRUE(out.take_since_last(&rate).empty());
    out.close();
  }
  std::vector<uint8_t> b = read_all(p);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(pc98::get_le32(b.data() + 24), 16540u);
  EXPECT_EQ(pc98::get_le16(b.data() + 22), 2);
  EXPECT_EQ(pc98::get_le32(b.data() + 40), 12u);
  EXPECT_EQ(pc98::get_le16(b.data() + 44), 1);
  EXPECT_EQ(pc98::get_le16(b.data() + 46), 0xFFFF);
  EXPECT_EQ(pc98::get_le16(b.data() + 52), 0x8000);
  std::remove(p.c_str());
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search goes on one character after each find, so overlapping finds count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A WAV file has one rate: the file and each `audio` batch keep the rate of their first
// frames, and standard error says when later ones were played at another.
TEST(HeadlessAudioOutput, SoundAtSeveralRatesKeepsTheFirstRateAndSaysSo) {
  std::string p = temp_path("mixed.wav");
  StereoFrame f[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  std::string said;
  {
    pc98::HeadlessAudioOutput out;
    ASSERT_TRUE(out.open_file(p));
    out.keep_for_script(true);
    uint32_t rate = 0;
    ::testing::internal::CaptureStderr();
    out.play(f, 3, 3, pc98::AudioSource::board86);    // 16540 Hz
    out.play(f, 2, 0, pc98::AudioSource::av_driver);  // 44100 Hz
    out.play(f, 1, 3, pc98::AudioSource::board86);
    out.play(f, 4, 2, pc98::AudioSource::board86);  // 22050 Hz
    // 3 + 2 + 1 + 4 frames: a change of rate drops no sound and does not split the batch.
    EXPECT_EQ(out.take_since_last(&rate).size(), 10u);
    EXPECT_EQ(rate, 16540u) << "the rate of the first frames";
    // The take above began a new batch, so these frames set its rate. The file keeps its 16540 Hz.
    out.play(f, 2, 0, pc98::AudioSource::board86);
    EXPECT_EQ(out.take_since_last(&rate).size(), 2u);
    EXPECT_EQ(rate, 44100u) << "one rate since the last take: nothing to say";
    EXPECT_TRUE(out.take_since_last(&rate).empty());
    EXPECT_EQ(rate, 44100u) << "nothing since: the rate last played";
    EXPECT_TRUE(out.close()) << out.error();
    said = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(count_of(said, "audio: sound at 44100 Hz follows sound at 16540 Hz"), 1u) << said;
  EXPECT_EQ(count_of(said, "PC98_AUDIO_OUT=" + p + ": sound at 44100 Hz follows sound at 16540 Hz"), 1u)
      << said;
  // The rate changes several times, yet the file and the batch each report only the first change.
  EXPECT_EQ(count_of(said, "quivar: "), 2u) << "once for the file, once for the batch: " << said;
  std::vector<uint8_t> b = read_all(p);
  // All 12 frames are in the file, 4 bytes each, whatever rate they were played at.
  ASSERT_EQ(b.size(), 44u + 12u * 4u);
  EXPECT_EQ(pc98::get_le32(b.data() + 24), 16540u);
  EXPECT_EQ(pc98::get_le32(b.data() + 28), 16540u * 4);
  std::remove(p.c_str());

  // Sound at one rate says nothing.
  pc98::HeadlessAudioOutput one;
  ASSERT_TRUE(one.open_file(p));
  one.keep_for_script(true);
  ::testing::internal::CaptureStderr();
  one.play(f, 4, 4, pc98::AudioSource::board86);
  one.play(f, 4, 4, pc98::AudioSource::board86);
  uint32_t rate = 0;
  EXPECT_EQ(one.take_since_last(&rate).size(), 8u);
  EXPECT_EQ(rate, 11030u);
  EXPECT_TRUE(one.close());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::remove(p.c_str());
}

// A pipe cannot take the header again: it gets it with the first frames, at their rate.
TEST(HeadlessAudioOutput, APipeIsLabelledWithTheRateOfItsFirstFrames) {
  for (uint8_t code : {uint8_t(2), uint8_t(7)}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
      pc98::HeadlessAudioOutput out;
      // Opening the pipe through its /dev/fd path lets open_file treat it like any named file. The
      // test still holds fds[1] and closes it before reading.
      ASSERT_TRUE(out.open_file("/dev/fd/" + std::to_string(fds[1])));
      StereoFrame f[2] = {{1, 2}, {3, 4}};
      out.play(f, 2, code, pc98::AudioSource::board86);
      EXPECT_TRUE(out.close()) << out.error();
    }
    ::close(fds[1]);
    std::vector<uint8_t> b = read_to_end(fds[0]);
    // The 52 bytes fit in the pipe's buffer, so one thread can write everything first and read it
    // afterwards.
    ASSERT_EQ(b.size(), 44u + 8u);
    EXPECT_EQ(pc98::get_le32(b.data() + 24), pc98::kRateCodeNominalHz[code]);
    EXPECT_EQ(pc98::get_le16(b.data() + 44), 1);
  }
  // With no frames, a pipe still gets a header.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    pc98::HeadlessAudioOutput out;
    ASSERT_TRUE(out.open_file("/dev/fd/" + std::to_string(fds[1])));
    EXPECT_TRUE(out.close());
  }
  ::close(fds[1]);
  uint8_t buf[256];
  // The buffer has room for more than a header, so 44 shows that no frame bytes follow it.
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 44);
  ::close(fds[0]);
}

TEST(WriteWavFile, AFileThatCannotBeWrittenWholeFailsAndLeavesTheOldOne) {
  TempDir dir;
  std::string p = (dir.path() / "part.wav").string();
  write(p, {'o', 'l', 'd'});
  std::vector<StereoFrame> frames(2000, StereoFrame{100, -100});  // 8044 bytes
  std::string error;
  {
    // The 8044 bytes cannot fit under 4096, so the write fails part way. The limit ends with this
    // block, before the same call is tried again below.
    FileSizeLimit full(4096);
    EXPECT_FALSE(pc98::write_wav_file(p, frames, 22050, &error));
  }
  EXPECT_NE(error.find(p), std::string::npos) << error;
  // The old contents must survive the failure: a reader finds either the whole old file or the
  // whole new one.
  EXPECT_EQ(read_all(p), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left";
  ASSERT_TRUE(pc98::write_wav_file(p, frames, 22050, &error)) << error;
  std::vector<uint8_t> b = read_all(p);
  ASSERT_EQ(b.size(), 44u + 8000u);
  EXPECT_EQ(pc98::get_le32(b.data() + 40), 8000u);
  EXPECT_EQ(int16_t(pc98::get_le16(b.data() + 46)), -100);
}

TEST(HeadlessAudioOutput, APipeGetsTheStreamWithItsHeaderAsFirstWritten) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    pc98::HeadlessAudioOutput out;
    ASSERT_TRUE(out.open_file("/dev/fd/" + std::to_string(fds[1])));
    StereoFrame f[2] = {{1, 2}, {3, 4}};
    out.play(f, 2, 0, pc98::AudioSource::board86);
    EXPECT_TRUE(out.close()) << out.error() << ": a pipe cannot take the sizes afterwards";
  }
  ::close(fds[1]);
  std::vector<uint8_t> b = read_to_end(fds[0]);
  ASSERT_EQ(b.size(), 44u + 8u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // Byte 48 is the left sample of the second frame, so the data follows the header directly,
  // without a gap.
  EXPECT_EQ(pc98::get_le16(b.data() + 48), 3);
}

TEST(AudioRing, FramesCrossBetweenThreadsInOrderWithoutLoss) {
  // The ring is far smaller than the 200000 frames, so they must go round it many times.
  pc98::AudioRing ring(1024);
  constexpr int kFrames = 200000;
  std::thread consumer([&] {
    int expected = 0;
    StereoFrame buf[64];
    while (expected < kFrames) {
      size_t n = ring.pop(buf, 64);
      for (size_t i = 0; i < n; ++i) {
        // The count passes 32767, so it is cut to 16 bits here just as the producer cuts it, and
        // the two wrap together.
        ASSERT_EQ(buf[i].left, int16_t(expected));
        ++expected;
      }
    }
  });
  for (int i = 0; i < kFrames;) {
    StereoFrame f{int16_t(i), 0};
    // push returns 0 when the ring is full; i then stays put and the same frame is offered again,
    // so none is skipped.
    if (ring.push(&f, 1)) ++i;
  }
  consumer.join();
  EXPECT_EQ(ring.size(), 0u);
}

TEST(AudioRing, AFullRingTakesNoMore) {
  pc98::AudioRing ring(4);
  StereoFrame f[6] = {};
  // A push that does not fit whole takes the frames there is room for and returns their number.
  EXPECT_EQ(ring.push(f, 6), 4u);
  EXPECT_EQ(ring.size(), 4u);
}

// What sox, another program's reader, sees in each kind of file the host writes: the
// script's `audio` file, the stream of PC98_AUDIO_OUT to a file, cut short by a full disk,
// and through a pipe.
std::vector<int16_t> interleaved(const std::vector<StereoFrame>& frames) {
  std::vector<int16_t> v;
  for (const StereoFrame& f : frames) {
    v.push_back(f.left);
    v.push_back(f.right);
  }
  return v;
}

std::vector<StereoFrame> sweep(size_t n) {
  std::vector<StereoFrame> frames(n);
  // Left climbs by 97 and right falls by 31 a frame, both wrapping at 16 bits: (-32768, 32767),
  // then (-32671, 32736). Lost, repeated or swapped samples therefore show up in the comparison.
  for (size_t i = 0; i < n; ++i) frames[i] = {int16_t(i * 97 - 32768), int16_t(32767 - i * 31)};
  return frames;
}

void expect_sox_sees(const std::string& path, uint32_t rate_hz, const std::vector<StereoFrame>& frames) {
  quivar_test::SoxView v = quivar_test::sox_read(path);
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.channels, 2);
  EXPECT_EQ(v.bits, 16);
  EXPECT_EQ(v.rate, int(rate_hz));
  EXPECT_EQ(v.samples, interleaved(frames));
}

TEST(WavFilesInSox, TheScriptsAudioFile) {
  TempDir dir;
  std::string p = (dir.path() / "audio.wav").string();
  std::vector<StereoFrame> frames = sweep(3001);
  std::string error;
  ASSERT_TRUE(pc98::write_wav_file(p, frames, 22050, &error)) << error;
  expect_sox_sees(p, 22050, frames);
  // Writing no frames over the earlier file must leave a valid file without sound, not the old
  // frames.
  ASSERT_TRUE(pc98::write_wav_file(p, {}, 44100, &error)) << error;
  expect_sox_sees(p, 44100, {});
}

TEST(WavFilesInSox, TheStreamToAFileWholeAndCutShort) {
  TempDir dir;
  std::string p = (dir.path() / "out.wav").string();
  std::vector<StereoFrame> frames = sweep(70000);  // more than one flush
  {
    pc98::WavStreamWriter w;
    ASSERT_TRUE(w.open(p));
    // Two writes that meet at frame 50000: the frames must run on without a break.
    w.write(frames.data(), 50000, 16540);
    w.write(frames.data() + 50000, 20000, 16540);
    ASSERT_TRUE(w.close()) << w.error();
  }
  expect_sox_sees(p, 16540, frames);
  {
    // The whole stream needs 280044 bytes, so the limit of 100000 cuts it short and close must
    // report the failure.
    FileSizeLimit full(100000);
    pc98::WavStreamWriter w;
    ASSERT_TRUE(w.open(p));
    w.write(frames.data(), frames.size(), 16540);
    EXPECT_FALSE(w.close());
  }
  std::vector<uint8_t> b = read_all(p);
  ASSERT_GT(b.size(), 44u);
  // The number of whole frames is worked out from the file's real size; a full 100000 bytes would
  // give 99956 / 4 = 24989. sox must see exactly these, so the header has to match what was kept.
  uint32_t kept = uint32_t(b.size() - 44) / 4;
  expect_sox_sees(p, 16540, std::vector<StereoFrame>(frames.begin(), frames.begin() + kept));
}

TEST(WavFilesInSox, TheStreamThroughAPipe) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<StereoFrame> frames = sweep(500);
  {
    pc98::WavStreamWriter w;
    ASSERT_TRUE(w.open("/dev/fd/" + std::to_string(fds[1])));
    w.write(frames.data(), frames.size(), 33080);
    EXPECT_TRUE(w.close()) << w.error();
  }
  ::close(fds[1]);
  std::vector<uint8_t> b = read_to_end(fds[0]);
  std::string p = (dir.path() / "piped.wav").string();
  // The piped bytes are saved unchanged, so sox judges the header just as it went through the
  // pipe.
  write(p, b);
  expect_sox_sees(p, 33080, frames);
}

}  // namespace
