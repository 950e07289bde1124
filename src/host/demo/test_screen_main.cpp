// quivar_test_screen: draws the toolkit's test screen on the host PC98_HOST chooses. On
// the headless host a script takes the picture (shot FILE.png); on the window host it
// stays up until the window is closed. QUIVAR_TEST_SCREEN_DRIVER=1 uses the mouse driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/common/launch.hpp"
#include "machine/io.hpp"
#include "ui/input.hpp"
#include "ui/test_screen.hpp"

int main() {
  pc98::SettingsResult settings = pc98::settings_from_environment();
  if (!settings.error.empty()) {
    std::fprintf(stderr, "quivar_test_screen: %s\n", settings.error.c_str());
    return 2;
  }
  return pc98::run_with_host(settings.settings, [] {
    const char* driver = std::getenv("QUIVAR_TEST_SCREEN_DRIVER");
    uint8_t use_driver = driver && std::strcmp(driver, "1") == 0;
    if (draw_test_screen(use_driver) != 0) {
      std::fprintf(stderr, "quivar_test_screen: no mouse\n");
      return 1;
    }
    // Follow the pointer until the host ends the run (script used up, window closed).
    for (;;) {
      InputEvent e = wait_input();
      if (e.key == 0x6000) return 0;  // STOP: the window's close button
    }
  });
}
