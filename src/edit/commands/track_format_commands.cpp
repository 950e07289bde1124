#include "edit/commands/track_format_commands.hpp"

// Not built yet: these commands do nothing.
void change_rate_command() {}
void change_channels_command() {}
void change_width_command() {}
void rename_track_command() {}
