#include "shell/entry.hpp"

#include "core/messages.hpp"
#include "core/options.hpp"
#include "dos/file_services.hpp"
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
  set_host_end_handler([] { shut_down(0); });  // the track files go as on every other end
  set_disk_error_prompt_wait(idle_for_input);  // a close during the prompt is seen too
  if (current_file_name[0] != '\0') {
    ErrorCode code = load_startup_file();
    if (code != error_code::kNone) shut_down(code);
  } else {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  }
  // Drawn while every palette entry is black, then faded in.
  draw_main_screen();
  fade_in_palette();
  run_main_loop();
}
