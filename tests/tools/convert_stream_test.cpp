// A track streamed from file to file must be the file the editor's reader and writer make of
// it, byte for byte, and the converter must say and exit as it does through the work area.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "convert/stream.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"
#include "tools/convert_harness.hpp"

namespace {

using convert::Format;
using quivar_test::le16;
using quivar_test::le32;
using quivar_test::pattern_bytes_of;
using quivar_test::wave_bytes;

// A WAVE file whose fmt chunk is `format_bytes` long (the editor's reader skips what is
// past the 16 it knows), declaring `declared` data bytes and holding `data`.
std::string wave_with(uint32_t format_bytes, uint16_t channels, uint16_t bits, uint32_t rate,
                      uint32_t declared, const std::string& data) {
  uint16_t block = uint16_t(bits / 8 * channels);
  std::string body = "WAVEfmt ";
  body.append(le32(format_bytes)).append(le16(1)).append(le16(channels)).append(le32(rate));
  body.append(le32(rate * block)).append(le16(block)).append(le16(bits));
  body.append(std::string(format_bytes - 16, 'x')).append("data").append(le32(declared)).append(data);
  return std::string("RIFF").append(le32(uint32_t(body.size()))).append(body);
}

struct VxTrack {
  uint8_t channels, bits, rate_index;
  std::string name, data;
};

// A VX document of the tracks, laid out one after the other, its reserved bytes set.
std::string vx_with(const std::vector<VxTrack>& tracks) {
  std::string directory, data;
  for (const VxTrack& t : tracks) {
    directory.append(le32(uint32_t(data.size()))).append(le32(uint32_t(t.data.size())));
    directory += char(t.channels);
    directory += char(t.bits);
    directory += char(t.rate_index);
    directory += char(7);
    std::string name = t.name;
    name.resize(8, '\0');
    directory += name;
    data += t.data;
  }
  std::string head = "VX!";
  head += char(1);
  head.append(le16(uint16_t(tracks.size()))).append(le16(0x1234)).append(le32(uint32_t(data.size())));
  head.append(le32(0xCAFEF00D));
  return head + directory + data;
}

struct Input {
  const char* name;
  Format format;
  std::string bytes;
};

// Plain files and the odd ones: odd lengths, 8-bit, 11025 Hz, a longer fmt chunk, data cut
// short, a VX of several tracks, nothing at all.
std::vector<Input> inputs() {
  return {
      {"ST16.WAV", Format::wav, wave_bytes(2, 16, 44100, pattern_bytes_of(70001, 1))},
      {"M8.WAV", Format::wav, wave_bytes(1, 8, 11025, pattern_bytes_of(33333, 2))},
      {"EXT.WAV", Format::wav, wave_with(18, 1, 16, 22050, 40000, pattern_bytes_of(40000, 3))},
      {"CUT.WAV", Format::wav, wave_with(16, 2, 8, 8270, 5000, pattern_bytes_of(3001, 4))},
      {"RATE.WAV", Format::wav, wave_bytes(1, 16, 48000, pattern_bytes_of(100, 5))},
      {"NONE.WAV", Format::wav, wave_bytes(1, 16, 16540, "")},
      {"V.PC8", Format::pc8, pattern_bytes_of(32769, 6)},
      {"V.PHL", Format::phl, pattern_bytes_of(65537, 7)},
      {"ONE.VX", Format::vx, vx_with({{2, 16, 0, "TAKE", pattern_bytes_of(50001, 8)}})},
      {"TWO.VX", Format::vx,
       vx_with({{1, 8, 3, "A", pattern_bytes_of(1001, 9)}, {1, 16, 2, "B", pattern_bytes_of(40000, 10)}})},
      // Its second track runs 3000 bytes past the data area's end.
      {"GAP.VX", Format::vx,
       vx_with({{1, 8, 3, "A", pattern_bytes_of(1001, 22)}, {1, 8, 3, "B", pattern_bytes_of(5000, 23)}})
           .substr(0, 16 + 2 * 20 + 1001 + 2000)},
  };
}

struct Output {
  const char* name;
  Format format;
  const char* extension;
};
const Output kOutputs[] = {
    {"OUT.WAV", Format::wav, "wav"},
    {"OUT.PC8", Format::pc8, "pc8"},
    {"OUT.PHL", Format::phl, "phl"},
    {"OUT.VX", Format::vx, "vx"},
};

const Input& input_named(const std::vector<Input>& files, const std::string& name) {
  return *std::find_if(files.begin(), files.end(), [&](const Input& i) { return i.name == name; });
}

// The input names of a case, blank-separated.
std::vector<std::string> names_of(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream words(list);
  for (std::string w; words >> w;) names.push_back(w);
  return names;
}

class StreamTest : public quivar_test::StoreTest {
 protected:
  // Through the work area, as the converter does without streaming: each input read into a
  // track of its own, the track asked for, the writer.
  ErrorCode through_work_area(const std::vector<Input>& ins, unsigned track, const Output& out) {
    // A new document of one empty track, as the converter starts.
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    reset_vx_state();
    for (size_t i = 0; i < ins.size(); ++i) {
      const Input& in = ins[i];
      if (i > 0) {
        if (ErrorCode r = store_track(current_track); r != error_code::kNone) return r;
        current_track = track_count++;
        prepare_track(PT_INIT_ENTRY);
      }
      ErrorCode r = in.format == Format::wav   ? read_wave_file(in.name)
                    : in.format == Format::vx  ? read_vx_file(in.name)
                    : in.format == Format::pc8 ? read_raw_file(in.name, 8)
                                               : read_raw_file(in.name, 16);
      if (r != error_code::kNone) return r;
    }
    if (out.format == Format::vx) return write_vx_file(out.name);
    if (track) {
      if (ErrorCode r = select_track(uint16_t(track - 1)); r != error_code::kNone) return r;
    }
    uint32_t length = current_entry().length;
    if (out.format == Format::wav) return write_wave_file(out.name, 0, length);
    return write_raw_file(out.name, out.format == Format::pc8 ? 8 : 16, 0, length);
  }
};

TEST_F(StreamTest, EveryPairStreamsTheBytesTheReaderAndWriterMake) {
  struct Expect {
    const char* inputs;
    unsigned track;
    const char* streams;  // the outputs, by extension, that stream
  } cases[] = {
      {"ST16.WAV", 0, "wav phl vx"},  // a 16-bit track makes no PC8
      {"M8.WAV", 0, "wav pc8 vx"},
      {"EXT.WAV", 0, "wav phl vx"},
      {"CUT.WAV", 0, ""},   // the samples it lacks are the loading path's to warn about
      {"RATE.WAV", 0, ""},  // a rate the editor refuses: libsndfile's
      {"NONE.WAV", 0, "wav phl vx"},
      {"V.PC8", 0, "wav pc8 vx"},
      {"V.PHL", 0, "wav phl vx"},
      {"ONE.VX", 0, "wav phl vx"},
      {"ONE.VX", 1, "wav phl vx"},
      {"TWO.VX", 0, "vx"},  // which track a file of one takes is the user's to say
      {"TWO.VX", 1, "wav pc8 vx"},
      {"TWO.VX", 2, "wav phl vx"},
      {"TWO.VX", 3, "vx"},
      {"GAP.VX", 0, ""},  // the samples it lacks, as a WAVE file's
      {"GAP.VX", 1, ""},
      {"M8.WAV ST16.WAV V.PC8 NONE.WAV", 0, "vx"},  // a file of one track takes one input
      {"V.PHL CUT.WAV", 0, ""},
      {"TWO.VX M8.WAV", 0, ""},  // a VX among several replaces the tracks before it
  };
  std::vector<Input> files = inputs();
  for (const Input& in : files) write_host_file(in.name, in.bytes);
  for (const Expect& c : cases) {
    std::vector<Input> ins;
    convert::StreamJob job;
    for (const std::string& name : names_of(c.inputs)) {
      ins.push_back(input_named(files, name));
      job.inputs.push_back({ins.back().format, name});
    }
    job.track = c.track;
    for (const Output& out : kOutputs) {
      SCOPED_TRACE(std::string(c.inputs) + " track " + std::to_string(c.track) + " to " + out.name);
      job.out = out.format;
      job.out_dos_name = out.name;
      std::filesystem::remove(host_path(out.name));
      bool expected = (" " + std::string(c.streams) + " ").find(std::string(" ") + out.extension + " ") !=
                      std::string::npos;
      std::vector<std::string> before = drive_a_files();
      bool streamed = convert::stream_job(job);
      EXPECT_EQ(streamed, expected);
      std::optional<std::string> made = read_host_file(out.name);
      // Nothing else is made: no temporary, and not a track file.
      std::vector<std::string> after = drive_a_files();
      if (made) std::erase(after, std::string(out.name));
      EXPECT_EQ(after, before);
      if (!streamed) {
        EXPECT_FALSE(made);
        continue;
      }
      std::filesystem::remove(host_path(out.name));
      ASSERT_EQ(through_work_area(ins, c.track, out), error_code::kNone);
      std::optional<std::string> old = read_host_file(out.name);
      ASSERT_TRUE(made && old);
      EXPECT_TRUE(*made == *old) << made->size() << " bytes streamed, " << old->size()
                                 << " through the work area";
    }
  }
}

TEST_F(StreamTest, AFileTheWorkAreaCannotHoldIsNotStreamed) {
  // 64 pages of work area here: one byte more than they hold.
  write_host_file("BIG.PHL", pattern_bytes_of(work_area_bytes() + 1, 11));
  write_host_file("BIG.WAV", wave_bytes(1, 8, 16540, pattern_bytes_of(work_area_bytes() + 1, 12)));
  write_host_file(
      "BIG.VX", vx_with({{1, 8, 3, "A", "ab"}, {1, 8, 3, "B", pattern_bytes_of(work_area_bytes() + 2, 13)}}));
  EXPECT_FALSE(convert::stream_job({{{Format::phl, "BIG.PHL"}}, Format::wav, "OUT.WAV", 0}));
  EXPECT_FALSE(convert::stream_job({{{Format::wav, "BIG.WAV"}}, Format::vx, "OUT.VX", 0}));
  // Only the track that becomes current must fit.
  EXPECT_FALSE(convert::stream_job({{{Format::vx, "BIG.VX"}}, Format::wav, "OUT.WAV", 2}));
  EXPECT_FALSE(read_host_file("OUT.WAV"));
  EXPECT_FALSE(read_host_file("OUT.VX"));
  EXPECT_TRUE(convert::stream_job({{{Format::vx, "BIG.VX"}}, Format::wav, "OUT.WAV", 1}));
  EXPECT_TRUE(convert::stream_job({{{Format::vx, "BIG.VX"}}, Format::vx, "OUT.VX", 0}));
  write_host_file("FITS.PHL", pattern_bytes_of(work_area_bytes(), 14));
  EXPECT_TRUE(convert::stream_job({{{Format::phl, "FITS.PHL"}}, Format::wav, "OUT.WAV", 0}));
}

TEST_F(StreamTest, AFailedReadOrWriteLeavesNothingAndTheOldFileAsItWas) {
  write_host_file("IN.WAV", wave_bytes(2, 16, 44100, pattern_bytes_of(100000, 15)));
  write_host_file("OUT.VX", "the old document");
  const std::vector<std::string> before = drive_a_files();
  const convert::StreamJob job{{{Format::wav, "IN.WAV"}}, Format::vx, "OUT.VX", 0};
  // The disk fills halfway, then it breaks halfway through the input.
  m().dos().limit_drive_writes(0, 50000);
  EXPECT_FALSE(convert::stream_job(job));
  EXPECT_EQ(read_host_file("OUT.VX"), "the old document");
  EXPECT_EQ(drive_a_files(), before);
  m().dos().limit_drive_writes(0, std::nullopt);
  m().dos().limit_drive_reads(0, 60000);
  EXPECT_FALSE(convert::stream_job(job));
  EXPECT_EQ(read_host_file("OUT.VX"), "the old document");
  EXPECT_EQ(drive_a_files(), before);
  m().dos().limit_drive_reads(0, std::nullopt);
  EXPECT_TRUE(convert::stream_job(job));
}

TEST_F(StreamTest, AFileCutShortWhileItStreamsEndsInSilenceAsItDoesInTheWorkArea) {
  write_host_file("IN.WAV", wave_bytes(1, 16, 22050, pattern_bytes_of(90000, 16)));
  const Output& vx = kOutputs[3];
  // The header, the data chunk's head and 40,000 bytes of samples come; then the file ends
  // (the stream reads the header twice: to plan, and again before it copies).
  m().dos().end_drive_reads(0, 2 * 44 + 40000);
  ASSERT_TRUE(convert::stream_job({{{Format::wav, "IN.WAV"}}, Format::vx, vx.name, 0}));
  std::optional<std::string> streamed = read_host_file(vx.name);
  std::filesystem::remove(host_path(vx.name));
  m().dos().end_drive_reads(0, 44 + 40000);
  ASSERT_EQ(through_work_area({{"IN.WAV", Format::wav, ""}}, 0, vx), error_code::kNone);
  m().dos().end_drive_reads(0, std::nullopt);
  std::optional<std::string> old = read_host_file(vx.name);
  ASSERT_TRUE(streamed && old);
  EXPECT_EQ(streamed->size(), 16 + 20 + 90000u);
  EXPECT_TRUE(*streamed == *old);
  EXPECT_EQ(streamed->substr(36 + 40000), std::string(50000, '\0'));
}

// The whole converter, streaming and not: the same exit status, the same lines and the same
// files for every pair, the plain ones and those it refuses.
using quivar_test::ConvertTest;

TEST_F(ConvertTest, StreamingSaysAndWritesWhatTheWorkAreaPathDoes) {
  std::vector<std::string> lists;
  for (const Input& in : inputs()) {
    write(in.name, in.bytes);
    lists.push_back(in.name);
  }
  // What libsndfile reads and the converter renders: a chunk the editor refuses before the
  // data, 24-bit samples, and files the editor reads made into another shape.
  write("LIST.WAV", wave_with(16, 2, 16, 22050, 0, "").substr(0, 36) + "LIST" + le32(4) + "INFO" + "data" +
                        le32(6000) + pattern_bytes_of(6000, 20));
  write("W24.WAV", wave_with(16, 1, 24, 44100, 9000, pattern_bytes_of(9000, 21)));
  for (const char* list :
       {"MISSING.WAV", "M8.WAV ST16.WAV V.PC8", "V.PHL CUT.WAV", "TWO.VX M8.WAV", "M8.WAV MISSING.WAV",
        "ONE.VX ONE.VX", "LIST.WAV", "W24.WAV", "--bits 8 W24.WAV", "--rate 22050 ST16.WAV",
        "--channels 1 ST16.WAV", "--mono-from right --bits 8 ST16.WAV", "--channels 2 V.PC8",
        "--rate 11030 ONE.VX", "--rate 44100 --bits 16 ST16.WAV", "--channels 1 --bits 8 M8.WAV V.PC8",
        "--bits 99 M8.WAV", "--rate 12000 M8.WAV"})
    lists.push_back(list);
  std::vector<Output> outputs(std::begin(kOutputs), std::end(kOutputs));
  outputs.push_back({"OUT.PVI", Format::pvi, "pvi"});  // never streamed, but told the shape first
  for (const std::string& list : lists) {
    // --track matters to a VX input; for another, once is enough to see it refused alike.
    std::vector<const char*> tracks = {""};
    if (list.find(".VX") != std::string::npos) tracks = {"", "1", "2"};
    if (list == "M8.WAV") tracks = {"", "1"};
    for (const char* track : tracks) {
      for (const Output& out : outputs) {
        SCOPED_TRACE(list + " track '" + track + "' to " + out.name);
        std::vector<std::string> args;
        if (*track) args = {"--track", track};
        for (const std::string& name : names_of(list)) args.push_back(name);
        args.push_back(out.name);
        std::filesystem::remove(path(out.name));
        int streamed_status = run(args);
        std::string streamed_out = out_, streamed_err = err_;
        std::optional<std::string> streamed_file;
        if (exists(out.name)) streamed_file = read(out.name);
        std::filesystem::remove(path(out.name));
        int status = run(args, "QUIVAR_CONVERT_STREAM=0");
        EXPECT_EQ(streamed_status, status);
        EXPECT_EQ(streamed_out, out_);
        EXPECT_EQ(streamed_err, err_);
        std::optional<std::string> file;
        if (exists(out.name)) file = read(out.name);
        EXPECT_TRUE(streamed_file == file);
      }
    }
  }
}

}  // namespace
