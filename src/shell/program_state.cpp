#include "shell/program_state.hpp"

#include "dos/file_services.hpp"
#include "shell/options.hpp"

void reset_program_state() {
  reset_options_state();
  reset_file_services_state();
}
