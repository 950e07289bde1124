#include "shell/entry.hpp"

#include <cstdio>

#include "machine/dos.hpp"
#include "core/options.hpp"

void quivar_main(int argc, char** argv) {
  read_options(argc, argv);
  // The start-up (memory, EMS, screen, mouse, sound device) is not built yet.
  std::fputs("QUIVAR: the editor's start-up is not built yet; only the options and /? work.\n", stderr);
  pc98::int21_exit(1);
}
