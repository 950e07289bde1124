// A handle's bytes as the EMS driver itself reads and writes them, coherent with the frame
// on every page store: how a test looks into the work area without the program's windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/ems.hpp"

namespace quivar_test {

// For tests that run on each page store: INSTANTIATE_TEST_SUITE_P(Stores, T, kEveryEmsStore,
// ems_store_name).
inline const auto kEveryEmsStore = ::testing::Values(pc98::EmsStoreKind::memfd, pc98::EmsStoreKind::buffer);
inline std::string ems_store_name(const ::testing::TestParamInfo<pc98::EmsStoreKind>& info) {
  return info.param == pc98::EmsStoreKind::memfd ? "memfd" : "buffer";
}

inline std::vector<uint8_t> ems_bytes(pc98::Ems& ems, uint16_t handle, uint32_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  EXPECT_TRUE(ems.read(handle, address, bytes.data(), length))
      << "handle " << handle << " address " << address << " length " << length;
  return bytes;
}

inline uint8_t ems_byte(pc98::Ems& ems, uint16_t handle, uint32_t address) {
  return ems_bytes(ems, handle, address, 1)[0];
}

inline void set_ems_bytes(pc98::Ems& ems, uint16_t handle, uint32_t address, const void* bytes,
                          size_t length) {
  EXPECT_TRUE(ems.write(handle, address, static_cast<const uint8_t*>(bytes), uint32_t(length)))
      << "handle " << handle << " address " << address << " length " << length;
}

inline void set_ems_bytes(pc98::Ems& ems, uint16_t handle, uint32_t address,
                          const std::vector<uint8_t>& bytes) {
  set_ems_bytes(ems, handle, address, bytes.data(), bytes.size());
}

inline void set_ems_byte(pc98::Ems& ems, uint16_t handle, uint32_t address, uint8_t value) {
  set_ems_bytes(ems, handle, address, &value, 1);
}

}  // namespace quivar_test
