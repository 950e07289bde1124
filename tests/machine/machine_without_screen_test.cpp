// A machine set up without its screen (the converter's): no display or character generator
// on the ports or in memory, and everything else as in a machine with one.
#include <gtest/gtest.h>

#include "machine/display.hpp"
#include "machine/machine.hpp"
#include "machine/settings.hpp"

namespace {

using namespace pc98;

TEST(MachineWithoutScreen, LeavesTheDisplayAndTheCharacterGeneratorOut) {
  constexpr uint16_t kPaletteIndexPort = 0xA8, kCharacterCodePort = 0xA1, kPicMaskPort = 0x02;
  for (bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "with a screen" : "without");
    Settings s;
    s.host = HostKind::headless;
    s.screen = screen;
    Machine m(s);
    EXPECT_EQ(m.ports().owner(kPaletteIndexPort) != nullptr, screen);
    EXPECT_EQ(m.ports().owner(kCharacterCodePort) != nullptr, screen);
    EXPECT_EQ(m.memory().resolve_linear(uint32_t(Display::kPlaneSegments[0]) << 4) != nullptr, screen);
    EXPECT_EQ(m.memory().resolve_linear(uint32_t(Display::kPlaneSegments[3]) << 4) != nullptr, screen);
    // The rest of the machine stands either way.
    EXPECT_NE(m.ports().owner(kPicMaskPort), nullptr);
    EXPECT_NE(m.ems(), nullptr);
    EXPECT_NE(m.bus_mouse(), nullptr);
  }
}

}  // namespace
