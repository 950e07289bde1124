// The converter's command line: the files, by their extensions, and what to make of them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace convert {

// The five formats of the editor; any other extension is an audio file for libsndfile.
enum class Format : uint8_t { vx, pvi, pc8, phl, wav };
std::optional<Format> format_of(const std::string& path);
const char* format_label(Format f);  // "VX", "PVI", ...
inline bool is_document(Format f) { return f == Format::vx || f == Format::pvi; }

enum class MonoFrom : uint8_t { mix, left, right };

// What the user asked the samples to become; unset fields are chosen from the input and
// the output format.
struct Wanted {
  std::optional<uint32_t> rate_hz;
  std::optional<uint16_t> bits;
  std::optional<uint16_t> channels;
  std::optional<MonoFrom> mono_from;
  bool any() const { return rate_hz || bits || channels || mono_from; }
};

struct Request {
  bool info = false;
  bool help = false;
  bool version = false;
  std::optional<unsigned> track;
  Wanted wanted;
  std::vector<std::string> files;
};

// A command line that asks for nothing the converter can do: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A conversion refused or failed: exit status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Request parse_request(int argc, char** argv);

extern const char kUsage[];

}  // namespace convert
