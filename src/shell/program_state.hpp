// Every piece of the program's process-wide state back to its start values, so that each
// test runs the program as if freshly started.
#pragma once

void reset_program_state();
