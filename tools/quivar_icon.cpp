// quivar-icon SIZE OUTPUT.png: the desktop icon, drawn at build time by the toolkit's own
// primitives into a headless machine's graphics planes (a waveform and the play button of
// the main screen, in the program's palette) and cut from the composed frame as a square
// PNG of SIZE pixels. The pixels left at colour 0 (the rounded corners) are transparent.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/png_file.hpp"
#include "machine/display_frame.hpp"
#include "machine/machine.hpp"
#include "machine/settings.hpp"
#include "ui/graphics.hpp"
#include "ui/icons.hpp"
#include "view/waveform_view.hpp"

namespace {

constexpr uint8_t kTransparent = 0, kBackground = 1, kBorder = 3, kButton = 7, kButtonEdge = 15, kLabel = 1;

// A filled rectangle whose corners are cut round with radius r, one span a row.
void fill_rounded(int x0, int y0, int x1, int y1, int r, uint8_t colour) {
  for (int y = y0; y <= y1; ++y) {
    int dy = std::max(r - (y - y0), r - (y1 - y));
    int inset = 0;
    if (dy > 0) inset = r - int(std::lround(std::sqrt(double(r * r - dy * dy))));
    fill_rect(int16_t(x0 + inset), int16_t(y), int16_t(x1 - inset), int16_t(y), colour);
  }
}

// The play icon's 16 x 16 bits, each pixel a k x k block; at k = 1 the toolkit's draw_icon.
void draw_play_icon(int x, int y, int k, uint8_t colour) {
  if (k == 1 && x % 8 == 0) {
    draw_icon(int16_t(x / 8), int16_t(y), IconId::play, colour);
    return;
  }
  const uint16_t* rows = kIconRows[int(IconId::play)];
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (rows[r] & (0x8000u >> c))
        fill_rect(int16_t(x + c * k), int16_t(y + r * k), int16_t(x + c * k + k - 1),
                  int16_t(y + r * k + k - 1), colour);
}

void draw_icon_picture(int size) {
  const int last = size - 1;
  fill_rounded(0, 0, last, last, size / 8, kBorder);
  fill_rounded(size / 32 + 1, size / 32 + 1, last - size / 32 - 1, last - size / 32 - 1, size / 8 - 1,
               kBackground);

  // A decaying tone across the upper part, about its zero line, as the waveform view draws it.
  const int left = size / 8, right = last - size / 8;
  const int zero = size * 3 / 8, amplitude = size / 5;
  draw_line(int16_t(left), int16_t(zero), int16_t(right), int16_t(zero), kZeroLineColour);
  int px = left, py = zero;
  for (int x = left; x <= right; ++x) {
    double t = double(x - left) / double(right - left);
    int y = zero - int(std::lround(amplitude * std::exp(-2.5 * t) * std::sin(t * 6.2831853 * 3.5)));
    draw_line(int16_t(px), int16_t(py), int16_t(x), int16_t(y), kWaveColour);
    px = x;
    py = y;
  }

  // The play button below it, at the right.
  const int k = std::max(1, size / 48);
  const int button = 16 * k + 2 * k;
  const int bx1 = right, by1 = last - size / 8 + k;
  const int bx0 = ((bx1 - button + 1) / 8) * 8, by0 = by1 - button + 1;
  fill_rect(int16_t(bx0), int16_t(by0), int16_t(bx1), int16_t(by1), kButton);
  draw_frame(int16_t(bx0), int16_t(by0), int16_t(bx1), int16_t(by1), kButtonEdge);
  draw_play_icon(bx0 + k, by0 + k, k, kLabel);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quivar-icon SIZE OUTPUT.png (SIZE 16..400)\n");
    return 2;
  }
  char* end = nullptr;
  long size = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || size < 16 || size > pc98::kFrameHeight) {
    std::fprintf(stderr, "quivar-icon: SIZE %s: expected 16..400\n", argv[1]);
    return 2;
  }

  pc98::Settings settings;
  settings.host = pc98::HostKind::headless;
  settings.ems_pages.reset();
  settings.board86_id.reset();
  settings.av_driver = false;
  settings.bus_mouse = false;
  settings.mouse_driver = false;
  pc98::Machine machine(settings, pc98::ClockMode::virtual_time);
  pc98::CurrentMachine current(machine);

  start_graphics();
  for (int i = 0; i < 16; ++i) set_palette_entry(i, DefaultPalette[i]);
  clear_screen();
  draw_icon_picture(int(size));

  std::vector<uint8_t> frame = pc98::compose_frame(machine);
  std::vector<uint8_t> indices(pc98::kFramePixels);
  pc98::graphics_indices(machine.display(), indices.data());
  std::vector<uint8_t> icon(size_t(size) * size_t(size) * 4);
  for (long y = 0; y < size; ++y) {
    for (long x = 0; x < size; ++x) {
      size_t from = size_t(y) * pc98::kFrameWidth + size_t(x), to = size_t(y * size + x);
      for (int c = 0; c < 4; ++c) icon[to * 4 + size_t(c)] = frame[from * 4 + size_t(c)];
      if (indices[from] == kTransparent) icon[to * 4 + 3] = 0;
    }
  }
  std::string error;
  if (!pc98::write_png(argv[2], icon.data(), int(size), int(size), &error)) {
    std::fprintf(stderr, "quivar-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
