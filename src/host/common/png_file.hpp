// Screen images as PNG files (RGBA, 8 bits a channel), written whole or not at all: the
// image goes to a temporary file beside the target, which then takes the target's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

// Replaces `path` if it exists. An empty `error` on success.
bool write_png(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error);
// Like write_png, but fails with EEXIST (in *already_exists) rather than replace a file.
bool write_png_new(const std::string& path, const uint8_t* rgba, int width, int height, bool* already_exists,
                   std::string* error);
// Reads an 8-bit RGB or RGBA PNG as RGBA (tests compare frames with it).
bool read_png(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height,
              std::string* error);

// Writes bytes whole or not at all, like write_png.
bool write_file_atomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* error);

}  // namespace pc98
