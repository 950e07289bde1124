// The graphics display: four bit planes, the graphic charger, the palette, the page and
// colour-mode switches, the retrace, and the CRT BIOS's graphics on/off.
//
//   60h  read   display controller status: bit 5 vertical retrace, bit 2 FIFO empty
//   6Ah  write  mode flip-flop: 00h 8 colours (digital palette), 01h 16 colours (analog)
//   7Ch  write  charger mode: bit 7 on, bit 6 read-modify-write (else tile write),
//               bits 0-3 plane 0-3 disabled; a write restarts the tile sequence
//   7Eh  write  the four tiles in turn, plane 0 first
//   A4h  write  page shown (bit 0)          A6h  write  page drawn (bit 0)
//   A8h  write  16 colours: palette index; 8 colours: entries 3 (bits 6-4) and 7 (2-0)
//   AAh  write  16 colours: green of the indexed entry; 8 colours: entries 2 and 6
//   ACh  write  16 colours: red;                         8 colours: entries 1 and 5
//   AEh  write  16 colours: blue;                        8 colours: entries 0 and 4
//
// Planes: A800h blue (bit 0 of the colour index), B000h red (bit 1), B800h green (bit 2),
// E000h the fourth plane (bit 3); 80 bytes a row, bit 7 the leftmost pixel. The first three
// are one block of memory, as on the machine, so A800:8000 is the red plane.
//
// Memory reads and writes by far pointer reach a plane directly. A write that goes through
// the charger is a machine call (vram_write8/16): while the charger is on it reaches every
// enabled plane at the same offset, as the tile (tile write) or as
// plane = (plane AND NOT data) OR (data AND tile) (read-modify-write).
//
// Only page 0 exists: showing page 1 shows an empty page, and drawing to it is recorded but
// still reaches page 0 (the program uses page 0 alone).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "machine/ports.hpp"
#include "machine/vram.hpp"

namespace pc98 {

class Clock;
class TimedDevice;

namespace display_port {
constexpr uint16_t kStatus = 0x60, kModeFlipFlop = 0x6A, kChargerMode = 0x7C, kChargerTile = 0x7E,
                   kPageShown = 0xA4, kPageDrawn = 0xA6, kPaletteIndex = 0xA8, kPaletteGreen = 0xAA,
                   kPaletteRed = 0xAC, kPaletteBlue = 0xAE;
}  // namespace display_port

namespace charger {
constexpr uint8_t kOn = 0x80, kReadModifyWrite = 0x40, kPlaneDisableMask = 0x0F;
}  // namespace charger

namespace display_status {
constexpr uint8_t kRetrace = 0x20, kFifoEmpty = 0x04;
}  // namespace display_status

// One palette entry, each component 0..15.
struct PaletteEntry {
  uint8_t green = 0, red = 0, blue = 0;
  friend constexpr bool operator==(PaletteEntry, PaletteEntry) = default;
};

class Display : public PortDevice {
 public:
  static constexpr int kWidth = 640, kHeight = 400;
  static constexpr uint32_t kBytesPerRow = 80;
  static constexpr uint32_t kPlaneBytes = 0x8000;  // a 32 KB segment; 32,000 bytes are shown
  static constexpr uint32_t kVisibleBytes = kBytesPerRow * kHeight;
  static constexpr int kPlanes = 4;
  static constexpr uint16_t kPlaneSegments[kPlanes] = {0xA800, 0xB000, 0xB800, 0xE000};
  // 56.42 frames a second; the retrace bit is set for the first 1.6 ms of each frame.
  static constexpr uint64_t kFramePeriodNs = 17'724'211;
  static constexpr uint64_t kRetraceNs = 1'600'000;

  explicit Display(const Clock& clock);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  void attach(PortBus& bus);
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  // --- memory ---
  uint8_t* plane(int k) { return k < 3 ? low_planes_.data() + k * kPlaneBytes : fourth_plane_.data(); }
  const uint8_t* plane(int k) const {
    return k < 3 ? low_planes_.data() + k * kPlaneBytes : fourth_plane_.data();
  }
  // Host memory of the planes as the memory map registers it: A8000h..BFFFFh, E0000h..E7FFFh.
  uint8_t* low_planes() { return low_planes_.data(); }
  uint8_t* fourth_plane() { return fourth_plane_.data(); }
  // A CPU write to graphics memory at a linear address (false: not graphics memory).
  bool write8(uint32_t linear, uint8_t value);
  bool read8(uint32_t linear, uint8_t* value) const;
  // The colour index (0..15) of one pixel, from the planes.
  uint8_t pixel(int x, int y) const;

  // --- registers, as the frame and the tests see them ---
  uint8_t charger_mode() const { return charger_mode_; }
  uint8_t charger_tile(int k) const { return tiles_[k]; }
  bool sixteen_colours() const { return sixteen_colours_; }
  PaletteEntry palette(int index) const { return analog_[index]; }
  // An 8-colour mode entry (0..7): GRB in bits 2-0.
  uint8_t digital_palette(int index) const;
  uint8_t page_shown() const { return page_shown_; }
  uint8_t page_drawn() const { return page_drawn_; }

  // --- CRT BIOS ---
  bool graphics_shown() const { return graphics_shown_; }
  void show_graphics(bool on);
  // How often the graphics were shown or hidden: a hide and a show is one flash.
  uint32_t visibility_changes() const { return visibility_changes_; }
  uint8_t display_mode() const { return display_mode_; }
  void set_display_mode(uint8_t ch) { display_mode_ = ch; }
  // The window host opens its window when the graphics first come on.
  void set_graphics_on_hook(std::function<void()> hook) { graphics_on_hook_ = std::move(hook); }

  // --- time ---
  bool in_retrace(uint64_t now_ns) const { return now_ns % kFramePeriodNs < kRetraceNs; }
  // Frames begun since the machine started (a new frame begins with each retrace).
  uint64_t frame_number(uint64_t now_ns) const { return now_ns / kFramePeriodNs; }
  // The next change of the retrace bit after now.
  static uint64_t next_retrace_edge_ns(uint64_t now_ns);
  // As a timed device: the edges are the events, so a wait for the retrace jumps to them.
  TimedDevice& timing() { return *timing_; }

 private:
  void write_palette_component(uint16_t port, uint8_t value);

  const Clock& clock_;
  std::array<uint8_t, 3 * kPlaneBytes> low_planes_{};
  std::array<uint8_t, kPlaneBytes> fourth_plane_{};
  uint8_t charger_mode_ = 0;
  std::array<uint8_t, kPlanes> tiles_{};
  int next_tile_ = 0;
  bool sixteen_colours_ = false;
  std::array<PaletteEntry, 16> analog_{};
  uint8_t palette_index_ = 0;
  // 8-colour registers A8h, AAh, ACh, AEh, holding entries (3,7), (2,6), (1,5), (0,4).
  std::array<uint8_t, 4> digital_{0x37, 0x26, 0x15, 0x04};
  uint8_t page_shown_ = 0, page_drawn_ = 0;
  bool graphics_shown_ = false;
  uint32_t visibility_changes_ = 0;
  uint8_t display_mode_ = 0;
  std::function<void()> graphics_on_hook_;
  struct Timing;
  std::unique_ptr<Timing> timing_owner_;
  TimedDevice* timing_ = nullptr;
};

}  // namespace pc98
