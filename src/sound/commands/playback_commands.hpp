// The play and record buttons of the main screen, and the mixer panel.
#pragma once

void play_command();
void record_command();
void mixer_panel_command();
