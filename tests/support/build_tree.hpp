// Where the built executables are: the test executables lie in the build tree's tests/
// folder, the editor, the converter and the test screen at its top.
#pragma once

#include <filesystem>

namespace quivar_test {

inline std::filesystem::path build_tree() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace quivar_test
