// The screen as the monitor shows it, for both hosts: the graphics planes through the
// palette (black while the graphics are off), the mouse driver's pointer, then the text
// layer over them. Pixels are RGBA bytes, 640 x 400, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc98 {

class Display;
class KanjiFont;
class Machine;
class MouseDriver;
class TextScreen;

constexpr int kFrameWidth = 640, kFrameHeight = 400;
constexpr size_t kFrameRgbaBytes = size_t(kFrameWidth) * kFrameHeight * 4;
constexpr size_t kFramePixels = size_t(kFrameWidth) * kFrameHeight;

struct FrameSources {
  const Display& display;
  const TextScreen& text;
  const KanjiFont& font;
  const MouseDriver* driver = nullptr;  // its pointer, when shown
};

// `rgba` holds kFrameRgbaBytes.
void compose_frame(const FrameSources& sources, uint8_t* rgba);
void compose_frame(Machine& m, uint8_t* rgba);
std::vector<uint8_t> compose_frame(Machine& m);

// The colour indices of the graphics planes alone (kFramePixels bytes): what the program
// drew, its own pointer included, the driver's pointer and the text layer not.
void graphics_indices(const Display& display, uint8_t* indices);

}  // namespace pc98
