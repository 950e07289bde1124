// The program's entry: what DOS would start. It ends through int21_exit (ProgramExit).
#pragma once

void quivar_main(int argc, char** argv);
