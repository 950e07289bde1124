// One machine for a device test, on a drive of its own: drive A: is a new temporary
// directory (removed afterwards), and the test chooses the EMS pages (none by default).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "machine/machine.hpp"
#include "support/scratch_folder.hpp"

namespace quivar_test {

// A temporary directory for the life of the object; a test fails when none could be made.
class ScratchDrive : public ScratchFolder {
 public:
  ScratchDrive();
};

// The default settings with drive A: on the scratch drive and the EMS pages (and store) given.
pc98::Settings scratch_settings(const ScratchDrive& drive, std::optional<uint16_t> ems_pages,
                                pc98::EmsStoreKind ems_store = pc98::default_ems_store());

class MachineTest : public ::testing::Test {
 protected:
  explicit MachineTest(std::optional<uint16_t> ems_pages = std::nullopt,
                       pc98::EmsStoreKind ems_store = pc98::default_ems_store())
      : settings_(scratch_settings(drive_, ems_pages, ems_store)), m_(settings_), current_(m_) {}

  // The settings the machine was made with, to make another one like it.
  pc98::Settings settings() const { return settings_; }

  ScratchDrive drive_;
  pc98::Settings settings_;
  pc98::Machine m_;
  pc98::CurrentMachine current_;
};

}  // namespace quivar_test
