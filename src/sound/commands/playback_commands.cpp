#include "sound/commands/playback_commands.hpp"

// Not built yet: these commands do nothing.
void play_command() {}
void record_command() {}
void mixer_panel_command() {}
