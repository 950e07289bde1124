// Files that declare more samples than they hold: the editor loads them as far as they go,
// and the converter says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "convert/request.hpp"

namespace convert {

// The samples a file declares and the bytes of them it holds, for the formats that declare a
// size (WAV and VX); nullopt when it holds all it declares or cannot be read here.
std::optional<std::pair<uint64_t, uint64_t>> missing_samples(Format f, const std::string& host_path);

}  // namespace convert
