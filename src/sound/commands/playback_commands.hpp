// The play and record buttons of the main screen (the stop button is pcm_stop itself), and
// the mixer panel behind the loudspeaker button.
#pragma once

#include "sound/commands/mixer_panel.hpp"

// Plays the current track between the play marks, with the loop marks repeated as the loop
// count says, and returns at once: the device plays on in the background.
void play_command();
// Records into the current track from address 0 until a mouse press (either button) or
// until the work area is full; the track's length becomes what was recorded.
void record_command();
