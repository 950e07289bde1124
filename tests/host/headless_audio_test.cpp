// The headless host's sound: PC98_AUDIO_OUT and the script's `audio` get exactly the frames
// the DAC consumed; PC98_AUDIO_IN is what a recording takes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dos/ems_services.hpp"
#include "host/common/launch.hpp"
#include "machine/board86.hpp"
#include "machine/bytes.hpp"
#include "machine/ems.hpp"
#include "machine/io.hpp"
#include "shell/program_state.hpp"
#include "sound/pcm_device.hpp"
#include "support/ems_bytes.hpp"
#include "support/host_files.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Runs small programs under run_with_host and compares the WAV files they leave, or the EMS bytes
// they record, with what the sound board handled. Each test completes settings_ before the run;
// the program then plays or records through the pcm calls and idles so that the device can
// advance. The returned status is checked too: 3 when the script ends the run, 2 when a sound file
// fails, otherwise the program's own return value.
std::vector<uint8_t> read_file(const fs::path& p) { return quivar_test::read_all_bytes(p); }

class HeadlessAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    settings_.host = pc98::HostKind::headless;
    settings_.drives[0] = dir_.string();
    settings_.ems_pages = 16;
  }
  // Needs dir_ from SetUp, and must be called before run_with_host, which gets the path through
  // settings_.
  void script(const std::string& text) {
    std::ofstream(dir_ / "script.txt") << text;
    settings_.script_path = (dir_ / "script.txt").string();
  }
  quivar_test::ScratchFolder scratch_{"quivar-audio"};
  fs::path dir_;
  pc98::Settings settings_;
};

TEST_F(HeadlessAudioTest, OutputFileAndScriptAudioHoldTheFramesTheDacConsumed) {
  settings_.audio_out_path = (dir_ / "all.wav").string();
  // The 500 ms wait outlasts the 0.18 s sound, so `audio` writes its file once everything has been
  // played. The script then has nothing left, which ends the run.
  script("wait 500\naudio " + (dir_ / "part.wav").string() + "\n");
  std::vector<uint8_t> consumed;
  int status = pc98::run_with_host(settings_, [&] {
    reset_program_state();
    uint16_t h = ems_allocate(4);
    std::vector<uint8_t> mem(4000);
    // Stepping by 3 modulo 256 makes neighbouring bytes differ and repeats only after 256 bytes,
    // so a dropped or shifted frame shows up in the comparison.
    for (int i = 0; i < 4000; ++i) mem[i] = uint8_t(i * 3);
    quivar_test::set_ems_bytes(*pc98::machine().ems(), h, 0, mem);
    pc98::machine().board86()->record(true);
    pcm_open(1, 8192);
    pcm_play(h, 0, 4000, 2, 8, 1, 0);  // mono 8-bit at 22050 Hz: about 0.18 s
    // The loop has no exit of its own: the end of the script stops the run from within idle(). The
    // copy is therefore refreshed on every pass, as nothing after the loop is reached; the last
    // copy is complete because the sound ended long before the script did.
    for (;;) {
      pc98::idle();
      consumed = pc98::machine().board86()->dac_consumed();
    }
    return 0;
  });
  EXPECT_EQ(status, 3) << "the script ran out";
  for (const char* name : {"all.wav", "part.wav"}) {
    std::vector<uint8_t> wav = read_file(dir_ / name);
    ASSERT_GE(wav.size(), 44u) << name;
    EXPECT_EQ(pc98::get_le32(wav.data() + 24), 22050u) << "the rate code's nominal rate";
    EXPECT_EQ(pc98::get_le16(wav.data() + 22), 2);
    // After the 44-byte header each frame takes 4 bytes, a 16-bit left and a 16-bit right sample.
    size_t frames = (wav.size() - 44) / 4;
    ASSERT_EQ(frames * 2, consumed.size()) << name << ": one frame per two FIFO bytes (doubled mono)";
    for (size_t i = 0; i < frames; ++i) {
      // The consumed bytes are signed 8-bit samples, left then right, and the file holds them
      // scaled by 256: 0x7F becomes 32512 and 0xFF, which is -1, becomes -256.
      ASSERT_EQ(int16_t(pc98::get_le16(wav.data() + 44 + 4 * i)), int16_t(int8_t(consumed[2 * i]) * 256))
          << i;
      ASSERT_EQ(int16_t(pc98::get_le16(wav.data() + 46 + 4 * i)), int16_t(int8_t(consumed[2 * i + 1]) * 256))
          << i;
    }
    // Without a lower bound, an empty file and an empty list of consumed bytes would pass the loop
    // above.
    EXPECT_GT(frames, 3000u);
  }
}

TEST_F(HeadlessAudioTest, AnOutputFileCutShortIsReportedAndStaysAValidWavFile) {
  settings_.audio_out_path = (dir_ / "all.wav").string();
  script("wait 500\n");
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ kills a process that writes past its file size limit. Ignored, it lets the
  // write fail with an error that the host can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::testing::internal::CaptureStderr();
  int status = pc98::run_with_host(settings_, [&] {
    reset_program_state();
    uint16_t h = ems_allocate(4);
    // From here on the disk is full after 8 KB: the output needs about 16 KB.
    rlimit full = old;
    // Only the soft limit drops, so the old value can be put back after the run. It applies to
    // each file: 8192 bytes leave room for the header and at most (8192 - 44) / 4 = 2037 frames.
    full.rlim_cur = 8192;
    ::setrlimit(RLIMIT_FSIZE, &full);
    pcm_open(1, 8192);
    pcm_play(h, 0, 4000, 2, 8, 1, 0);
    for (;;) pc98::idle();
    return 0;
  });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2) << "the run's output is not whole";
  EXPECT_NE(said.find("PC98_AUDIO_OUT=" + settings_.audio_out_path), std::string::npos) << said;
  std::vector<uint8_t> wav = read_file(dir_ / "all.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_LE(wav.size(), 8192u);
  // The division rounds down to whole frames, so a partial one at the end is not counted: a file
  // of 8190 bytes has 8146 after the header, and the size field must say 8144.
  EXPECT_EQ(pc98::get_le32(wav.data() + 40), uint32_t(wav.size() - 44) / 4 * 4)
      << "the header tells what is there";
  // The RIFF size leaves out its own first 8 bytes, which makes it the other 36 header bytes plus
  // the data.
  EXPECT_EQ(pc98::get_le32(wav.data() + 4), 36 + pc98::get_le32(wav.data() + 40));
  unsigned kept = 0, played = 0;
  size_t at = said.find("only ");
  ASSERT_NE(at, std::string::npos) << said;
  // Both numbers must parse; the first is then checked against the frames the header declares, so
  // that message and file agree.
  ASSERT_EQ(std::sscanf(said.c_str() + at, "only %u of %u frames written", &kept, &played), 2) << said;
  EXPECT_EQ(kept, pc98::get_le32(wav.data() + 40) / 4);
  EXPECT_GT(played, 3000u) << "every frame played is counted";
}

TEST_F(HeadlessAudioTest, RecordingTakesTheInputFileFromItsFirstFrame) {
  // 8-bit stereo input at an odd rate: one file frame per board frame all the same.
  std::vector<uint8_t> wav(44);
  std::vector<uint8_t> data;
  // Left climbs from 128 to 177 while right falls from 128 to 79, so swapped channels or a shifted
  // start would not match.
  for (int i = 0; i < 3000; ++i) {
    data.push_back(uint8_t(128 + (i % 50)));
    data.push_back(uint8_t(128 - (i % 50)));
  }
  std::memcpy(wav.data(), "RIFF", 4);
  pc98::put_le32(wav.data() + 4, uint32_t(36 + data.size()));
  std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
  pc98::put_le32(wav.data() + 16, 16);
  pc98::put_le16(wav.data() + 20, 1);
  pc98::put_le16(wav.data() + 22, 2);
  pc98::put_le32(wav.data() + 24, 12345);
  pc98::put_le32(wav.data() + 28, 12345 * 2);
  pc98::put_le16(wav.data() + 32, 2);
  pc98::put_le16(wav.data() + 34, 8);
  std::memcpy(wav.data() + 36, "data", 4);
  pc98::put_le32(wav.data() + 40, uint32_t(data.size()));
  wav.resize(44 + data.size());
  std::copy(data.begin(), data.end(), wav.begin() + 44);
  std::ofstream(dir_ / "in.wav", std::ios::binary)
      .write(reinterpret_cast<char*>(wav.data()), long(wav.size()));
  settings_.audio_in_path = (dir_ / "in.wav").string();
  std::vector<uint8_t> recorded;
  int status = pc98::run_with_host(settings_, [&] {
    reset_program_state();
    uint16_t h = ems_allocate(4);
    pcm_open(1, 8192);
    pc98::idle_for_device();  // time passes before the recording: the file waits for it
    // 2048 bytes of 8-bit stereo are 1024 frames, well within the 3000 in the file, so the input
    // does not run out.
    pcm_record(h, 0, 2048, 4, 8, RecordChannelMode::stereo);
    uint32_t pos, rem;
    while (pcm_status(&pos, &rem) != PcmState::idle) pc98::idle_for_device();
    recorded = quivar_test::ems_bytes(*pc98::machine().ems(), h, 0, 2048);
    return 0;
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(recorded.size(), 2048u);
  // 8-bit WAV samples are unsigned around 128, while the recorded bytes are signed: 129 is stored
  // as 1, and 127 as 255, which is -1.
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(recorded[i], uint8_t(data[i] - 128)) << i;
}

TEST_F(HeadlessAudioTest, AnInputThatIsNotAWavFileStopsWithStatusTwo) {
  std::ofstream(dir_ / "bad.wav") << "not a wave";
  settings_.audio_in_path = (dir_ / "bad.wav").string();
  // Tells a refusal before the program starts from a failure during it; had the body run to its
  // end, the status would have been 0.
  bool ran = false;
  EXPECT_EQ(pc98::run_with_host(settings_,
                                [&] {
                                  ran = true;
                                  return 0;
                                }),
            2);
  EXPECT_FALSE(ran);
}

}  // namespace
