// A program test with the track store up: the cut buffer's store, the track table, every
// EMS page as the work area, the start directory (A:\) and one new silent track.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/file_services.hpp"
#include "machine/dos.hpp"
#include "machine/ems.hpp"
#include "support/ems_bytes.hpp"
#include "support/file_bytes.hpp"
#include "support/program_test.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace quivar_test {

// Equal, or where two byte strings first differ (their sizes when one is a prefix), so that
// a failure does not print kilobytes.
inline ::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure()
         << "first difference at byte " << i << " of " << actual.size() << " / " << expected.size();
}

class StoreTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_EQ(allocate_track_store(), StoreSetupFailure::none);
    record_start_directory();
    // Errors are returned, not prompted for: no test types at the disk-error prompt.
    disk_error_prompt_enabled = 0;
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }

  // Work-area bytes, through the EMS driver's own read and write (not the program's windows).
  // A test's write stands for an edit: the track's file no longer holds the work area.
  uint8_t work(uint32_t address) { return ems_byte(*m().ems(), work_handle, address); }
  void set_work(uint32_t address, uint8_t value) {
    set_ems_byte(*m().ems(), work_handle, address, value);
    mark_work_area_changed();
  }
  std::string work_bytes(uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes = ems_bytes(*m().ems(), work_handle, address, length);
    return std::string(bytes.begin(), bytes.end());
  }
  void set_work_bytes(uint32_t address, const std::string& bytes) {
    set_ems_bytes(*m().ems(), work_handle, address, bytes.data(), bytes.size());
    mark_work_area_changed();
  }
  // The current track becomes `bytes` with the given format, its file out of date.
  void make_current(const std::string& bytes, uint8_t channels, uint8_t bits, RateIndex rate,
                    const char* name = "TRACK") {
    set_work_bytes(0, bytes);
    TrackEntry& e = current_entry();
    e.length = uint32_t(bytes.size());
    e.channels = channels;
    e.bits = bits;
    e.rate_index = rate;
    set_track_name(e, name);
    prepare_track(0);
  }
  // Appends a track made of `bytes` and stores it; the last one added stays current.
  void add_track(const std::string& bytes, uint8_t channels = 1, uint8_t bits = 8, RateIndex rate = 3,
                 const char* name = "TRACK") {
    if (!first_track_used_) {
      first_track_used_ = true;
    } else {
      ASSERT_EQ(store_track(current_track), error_code::kNone);
      current_track = track_count++;
      prepare_track(PT_INIT_ENTRY);
    }
    make_current(bytes, channels, bits, rate, name);
    ASSERT_EQ(store_track(current_track), error_code::kNone);
  }

  std::string track_name(uint16_t i) const {
    return std::string(track_table[i].name, strnlen(track_table[i].name, 8));
  }

  static std::string pattern_bytes(size_t n, uint32_t seed = 1) { return pattern_bytes_of(n, seed); }

 private:
  bool first_track_used_ = false;
};

}  // namespace quivar_test
