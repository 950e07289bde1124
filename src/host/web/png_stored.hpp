// PNG images without a compression library (the browser build has no libpng): the image
// data goes into stored (uncompressed) deflate blocks, which every PNG reader accepts.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {

// An RGBA image (8 bits a channel, rows top first) as the bytes of a PNG file.
std::vector<uint8_t> encode_stored_png(const uint8_t* rgba, int width, int height);

}  // namespace pc98
