// The mixer panel: a level bar for each of the board's six outputs and the output mute,
// each change sent to the device at once. The device cannot be read back, so the settings
// are kept here for the whole run and shown again the next time the panel opens.
#pragma once

#include <cstdint>

#include "sound/pcm_device.hpp"

struct MixerSettings {
  static constexpr uint8_t kLoudest = 15;
  // 0..15, 15 loudest; the device gets attenuation 15 - level. Start-up sets attenuation 0
  // on every output and the mute off, which these initial values match.
  uint8_t level[kMixerOutputs] = {15, 15, 15, 15, 15, 15};
  uint8_t mute = 0;  // 0 off, 1 on
};

extern MixerSettings mixer_settings;

void mixer_panel_command();

void reset_mixer_settings();
