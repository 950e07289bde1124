/*
 * Builds what a device test's machine starts from; the settings hold just the drive's path, so the
 * ScratchDrive must outlive any machine using it.
 */
#include "support/machine_fixture.hpp"

namespace quivar_test {

ScratchDrive::ScratchDrive() : ScratchFolder("quivar-machine") {
  EXPECT_FALSE(path().empty()) << "no temporary directory";
}

pc98::Settings scratch_settings(const ScratchDrive& drive, std::optional<uint16_t> ems_pages,
                                pc98::EmsStoreKind ems_store) {
  pc98::Settings s;
  s.drives[0] = drive.path().string();
  s.ems_pages = ems_pages;
  s.ems_store = ems_store;
  return s;
}

}  // namespace quivar_test
