#include "support/machine_fixture.hpp"

#include <stdlib.h>

namespace quivar_test {

ScratchDrive::ScratchDrive() {
  char pattern[] = "/tmp/quivar-machine-XXXXXX";
  if (::mkdtemp(pattern)) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "no temporary directory";
}

ScratchDrive::~ScratchDrive() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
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
