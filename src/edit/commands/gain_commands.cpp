#include "edit/commands/gain_commands.hpp"

// Not built yet: these commands do nothing.
void gain_whole_command() {}
void gain_range_command() {}
void fade_command() {}
