#include "shell/entry.hpp"

#include "core/options.hpp"
#include "formats/commands/file_commands.hpp"
#include "shell/main_loop.hpp"
#include "shell/start_up.hpp"
#include "tracks/current_track.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "view/main_screen.hpp"

void quivar_main(int argc, char** argv) {
  read_options(argc, argv);
  start_up();
  set_window_close_handler(on_window_close);
  if (current_file_name[0] != '\0') {
    ErrorCode code = load_startup_file();
    if (code != 0) shut_down(int16_t(code));
  } else {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }
  // Drawn while every palette entry is black, then faded in.
  draw_main_screen();
  fade_in_palette();
  run_main_loop();
}
