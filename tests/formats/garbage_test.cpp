/*
 * Runs the VX, PVI, WAV and raw readers over randomly damaged copies of files made by the writers.
 * Each round damages a good file, stores it as TRY.DAT, reads it, and checks the answer against
 * the codes allowed for that reader and then the state of the document. The document is not reset
 * between rounds, so a read starts from whatever the one before it left. The random numbers start
 * from a fixed seed, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <set>

#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/bytes.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

// Valid files with a few bytes changed or cut anywhere: every reader answers with one of
// its documented codes, leaves no file open and keeps a document of at least one track.
class GarbageTest : public StoreTest {
 protected:
  uint32_t next() {
    // In a generator of this kind the low bits repeat after a few steps: the lowest two alone have
    // a period of four. Dropping the low eight bits keeps next() % 4 from running through the same
    // fixed cycle.
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 8;
  }
  std::string mutate(std::string file) {
    switch (next() % 4) {
      case 0:
        // The new size can be anything from 0 to the full length, so the empty file and the
        // undamaged file both occur.
        file.resize(next() % (file.size() + 1));
        break;
      case 1:
        for (int k = 0; k < 3 && !file.empty(); ++k) file[next() % file.size()] = char(next());
        break;
      case 2:
        // A header field made huge or zero.
        if (file.size() >= 64) {
          // The offset is at most 59, so the four bytes end at 63, inside the 64 that were checked
          // for.
          size_t at = next() % 60;
          uint32_t v = next() % 2 ? 0xFFFFFFFF : 0;
          pc98::put_le32(reinterpret_cast<uint8_t*>(file.data()) + at, v);
        }
        break;
      default:
        file = pattern_bytes(next() % 3000, next());
        break;
    }
    return file;
  }
  void check_state(const char* what, int round) {
    ASSERT_GE(track_count, 1) << what << " " << round;
    ASSERT_LE(track_count, kMaxTracks) << what << " " << round;
    ASSERT_LT(current_track, track_count) << what << " " << round;
    ASSERT_EQ(m().dos().open_file_count(), 0) << what << " " << round;
  }
  uint32_t seed_ = 20240601;
};

TEST_F(GarbageTest, EveryReaderSurvivesMutatedFiles) {
  // Good files of each kind, made by the writers.
  add_track(pattern_bytes(20000, 1), 1, 8, 3, "A");
  add_track(pattern_bytes(3000, 2), 2, 16, 0, "B");
  ASSERT_EQ(write_vx_file("GOOD.VX"), error_code::kNone);
  ASSERT_EQ(write_wave_file("GOOD.WAV", 0, current_entry().length), error_code::kNone);
  ASSERT_EQ(select_track(0), error_code::kNone);
  ASSERT_EQ(write_pvi_file("GOOD.PVI"), error_code::kNone);
  // The raw reader is given the WAVE file as plain 16-bit data. It has no format to reject, so a
  // failed read is the one error allowed for it.
  struct Reader {
    const char* name;
    std::string good;
    std::set<ErrorCode> codes;
    ErrorCode (*read)(const char*);
  } readers[] = {
      {"VX",
       *read_host_file("GOOD.VX"),
       {error_code::kNone, error_code::kNotVx, error_code::kUnsupportedFormat, error_code::kTooMuchData,
        error_code::kReadFailed},
       read_vx_file},
      {"PVI",
       *read_host_file("GOOD.PVI"),
       {error_code::kNone, error_code::kUnsupportedFormat, error_code::kTooMuchData, error_code::kNotPvi},
       read_pvi_file},
      {"WAV",
       *read_host_file("GOOD.WAV"),
       {error_code::kNone, error_code::kUnsupportedFormat, error_code::kNoEmsRoom, error_code::kNotWave,
        error_code::kUnsupportedRate},
       read_wave_file},
      {"PHL",
       *read_host_file("GOOD.WAV"),
       {error_code::kNone, error_code::kReadFailed},
       [](const char* n) { return read_raw_file(n, 16); }},
  };
  for (const Reader& r : readers) {
    for (int round = 0; round < 60; ++round) {
      write_host_file("TRY.DAT", mutate(r.good));
      ErrorCode code = r.read("TRY.DAT");
      EXPECT_TRUE(r.codes.count(code)) << r.name << " round " << round << " gave " << code;
      check_state(r.name, round);
      // A failed ASSERT in check_state leaves only that function, so the loop has to look for it
      // and stop here.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
