// A whole host file read into memory, for the tests that look at what a program wrote or
// feed it what lies in the source tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quivar_test {

// The file's bytes; empty when it cannot be opened.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes, or nullopt when it cannot be opened.
inline std::optional<std::string> read_all_if_any(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes as numbers; none when it cannot be opened.
inline std::vector<uint8_t> read_all_bytes(const std::filesystem::path& p) {
  std::string bytes = read_all(p);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace quivar_test
