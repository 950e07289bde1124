/*
 * Keeps graphics memory as four bit planes, with the registers that govern drawing and colour. A
 * memory write enters through write8(), which stores one byte in one plane or, with the charger
 * on, merges the tile registers into several planes; pixel() gathers the bits back into a colour
 * index. Palette writes go to the digital or the analog set by sixteen_colours_, so the mode has
 * to be chosen first. Status reads work out the retrace bit from the clock, and Timing only tells
 * the schedule when it next changes.
 */
#include "machine/display.hpp"

#include "machine/clock.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

namespace {
constexpr uint32_t kLowPlanesLinear = 0xA8000;
constexpr uint32_t kFourthPlaneLinear = 0xE0000;
constexpr uint8_t kColourModeSelect = 0xFE;  // 6Ah: bits 7-1 pick the flip-flop, bit 0 its value

// The plane and offset behind a linear address of graphics memory (plane -1: none).
struct PlaneAddress {
  int plane = -1;
  uint32_t offset = 0;
};
PlaneAddress plane_address(uint32_t linear) {
  // The first three planes lie back to back, so a division gives the plane and the remainder the
  // offset; the fourth has its own range.
  if (linear >= kLowPlanesLinear && linear < kLowPlanesLinear + 3 * Display::kPlaneBytes) {
    uint32_t rel = linear - kLowPlanesLinear;
    return {int(rel / Display::kPlaneBytes), rel % Display::kPlaneBytes};
  }
  if (linear >= kFourthPlaneLinear && linear < kFourthPlaneLinear + Display::kPlaneBytes)
    return {3, linear - kFourthPlaneLinear};
  return {};
}
}  // namespace

// The retrace as a timed device: nothing changes but the bit, so the events are its edges.
struct Display::Timing : TimedDevice {
  void advance_to(uint64_t now_ns) override { next_edge = Display::next_retrace_edge_ns(now_ns); }
  uint64_t next_event_ns() const override { return next_edge; }
  // Time 0 starts a frame, and so a retrace, which makes the end of that retrace the first edge.
  uint64_t next_edge = Display::kRetraceNs;
};

Display::Display(const Clock& clock) : clock_(clock), timing_owner_(std::make_unique<Timing>()) {
  timing_ = timing_owner_.get();
}

// Defined here because unique_ptr needs the complete Timing to delete it.
Display::~Display() = default;

void Display::attach(PortBus& bus) {
  using namespace display_port;
  for (uint16_t p : {kStatus, kModeFlipFlop, kChargerMode, kChargerTile, kPageShown, kPageDrawn,
                     kPaletteIndex, kPaletteGreen, kPaletteRed, kPaletteBlue})
    bus.attach(p, this);
}

// Frames start at multiples of kFramePeriodNs, with the retrace first. The result is always later
// than now_ns: exactly at the end of a retrace it is the next frame's start.
uint64_t Display::next_retrace_edge_ns(uint64_t now_ns) {
  uint64_t frame_start = now_ns - now_ns % kFramePeriodNs;
  uint64_t retrace_end = frame_start + kRetraceNs;
  return now_ns < retrace_end ? retrace_end : frame_start + kFramePeriodNs;
}

uint8_t Display::in8(uint16_t port) {
  switch (port) {
    case display_port::kStatus:
      return uint8_t(display_status::kFifoEmpty |
                     (in_retrace(clock_.now_ns()) ? display_status::kRetrace : 0));
    case display_port::kPaletteIndex:
      return palette_index_;
    case display_port::kPaletteGreen:
      return analog_[palette_index_].green;
    case display_port::kPaletteRed:
      return analog_[palette_index_].red;
    case display_port::kPaletteBlue:
      return analog_[palette_index_].blue;
  }
  return 0xFF;
}

void Display::out8(uint16_t port, uint8_t value) {
  switch (port) {
    case display_port::kModeFlipFlop:
      // Only the values 0 and 1 get through; any other selects a different flip-flop and is
      // ignored.
      if ((value & kColourModeSelect) == 0) sixteen_colours_ = value & 1;
      return;
    case display_port::kChargerMode:
      charger_mode_ = value;
      // A mode write restarts the tile sequence, so the next four tile writes fill planes 0 to 3
      // in order, and a fifth returns to plane 0.
      next_tile_ = 0;
      return;
    case display_port::kChargerTile:
      tiles_[next_tile_] = value;
      next_tile_ = (next_tile_ + 1) % kPlanes;
      return;
    case display_port::kPageShown:
      page_shown_ = value & 1;
      return;
    case display_port::kPageDrawn:
      page_drawn_ = value & 1;
      return;
    case display_port::kPaletteIndex:
      // The same port is an index in 16-colour mode and a digital palette register otherwise.
      if (sixteen_colours_)
        palette_index_ = value & 0x0F;
      else
        digital_[0] = value;
      return;
    case display_port::kPaletteGreen:
    case display_port::kPaletteRed:
    case display_port::kPaletteBlue:
      write_palette_component(port, value);
      return;
  }
}

void Display::write_palette_component(uint16_t port, uint8_t value) {
  if (!sixteen_colours_) {
    digital_[(port - display_port::kPaletteIndex) / 2] = value;
    return;
  }
  PaletteEntry& e = analog_[palette_index_];
  uint8_t v = value & 0x0F;  // the device keeps the low four bits
  if (port == display_port::kPaletteGreen) e.green = v;
  if (port == display_port::kPaletteRed) e.red = v;
  if (port == display_port::kPaletteBlue) e.blue = v;
}

uint8_t Display::digital_palette(int index) const {
  // Entry n lives in register 3 - (n mod 4): high nibble for n < 4, low nibble for n >= 4.
  uint8_t reg = digital_[3 - (index & 3)];
  return uint8_t((index < 4 ? reg >> 4 : reg) & 0x07);
}

bool Display::write8(uint32_t linear, uint8_t value) {
  PlaneAddress a = plane_address(linear);
  if (a.plane < 0) return false;
  if (!(charger_mode_ & charger::kOn)) {
    plane(a.plane)[a.offset] = value;
    return true;
  }
  // The hot path of all drawing: each enabled plane at the same offset, without a branch on
  // the mode per plane.
  uint8_t* bytes[kPlanes] = {low_planes_.data() + a.offset, low_planes_.data() + kPlaneBytes + a.offset,
                             low_planes_.data() + 2 * kPlaneBytes + a.offset,
                             fourth_plane_.data() + a.offset};
  // With read-modify-write, set bits of value take the tile and clear bits keep the old byte:
  // value F0h, old 55h and tile AAh give A5h. Otherwise value is ignored and the whole tile byte
  // is stored. The address supplies only the offset, whichever plane it names.
  uint8_t keep = (charger_mode_ & charger::kReadModifyWrite) ? uint8_t(~value) : 0x00;
  uint8_t take = (charger_mode_ & charger::kReadModifyWrite) ? value : 0xFF;
  for (int k = 0; k < kPlanes; ++k) {
    if (charger_mode_ & (1u << k)) continue;  // plane disabled
    *bytes[k] = uint8_t((*bytes[k] & keep) | (take & tiles_[k]));
  }
  return true;
}

// Reads return the addressed plane's byte even while the charger is on; outside graphics memory
// *value is left untouched.
bool Display::read8(uint32_t linear, uint8_t* value) const {
  PlaneAddress a = plane_address(linear);
  if (a.plane < 0) return false;
  *value = plane(a.plane)[a.offset];
  return true;
}

uint8_t Display::pixel(int x, int y) const {
  uint32_t offset = uint32_t(y) * kBytesPerRow + uint32_t(x) / 8;
  // The leftmost pixel is the top bit: x = 10 is byte 1 of the row, mask 20h. Plane k then
  // supplies bit k of the index.
  uint8_t bit = uint8_t(0x80u >> (x & 7));
  uint8_t index = 0;
  for (int k = 0; k < kPlanes; ++k)
    if (plane(k)[offset] & bit) index |= uint8_t(1u << k);
  return index;
}

void Display::show_graphics(bool on) {
  // Only real changes are counted, but the hook runs on every call that turns graphics on, after
  // the new state is stored.
  if (on != graphics_shown_) ++visibility_changes_;
  graphics_shown_ = on;
  if (on && graphics_on_hook_) graphics_on_hook_();
}

}  // namespace pc98
