#include "tracks/commands/track_list_commands.hpp"

// Not built yet: these commands do nothing.
void on_track_selector_click(int16_t, int16_t) {}
void add_track_command() {}
void delete_track_command() {}
void new_document_command() {}
