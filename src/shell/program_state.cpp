/*
 * Puts the state back by calling one reset function per module, so a module that gains
 * process-wide state of its own needs its reset added to this list.
 */
#include "shell/program_state.hpp"

#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "formats/sample_data_state.hpp"
#include "shell/main_loop.hpp"
#include "shell/start_up.hpp"
#include "sound/commands/mixer_panel.hpp"
#include "sound/pcm_device.hpp"
#include "ui/dialogs/file_selector.hpp"
#include "ui/ui_state.hpp"

void reset_program_state() {
  reset_options_state();
  reset_file_services_state();
  reset_sample_data_state();
  reset_pcm_device_state();
  reset_mixer_settings();
  reset_ui_state();
  reset_file_selector_state();
  reset_start_up_state();
  reset_main_loop_state();
}
