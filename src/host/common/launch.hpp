// What every front end does before the program runs: the machine's settings from the
// PC98_* variables, the program's environment, and its command line in Shift-JIS.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "machine/settings.hpp"

namespace pc98 {

// The settings, or a message and exit status 2 for a bad value.
SettingsResult settings_from_environment();
// QUIVAR from the host environment becomes the program's.
void copy_program_environment(Machine& m);
// The command line as the program sees it: UTF-8 words turned into Shift-JIS where they
// can be (a word that cannot is passed unchanged).
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes the machine and the host the settings choose (headless: virtual time and the
// script; sdl: real time and a window once the program needs one), runs `program` on them
// and returns its exit status: ProgramExit's, or what `program` returns. A script that
// cannot be read or parsed ends with a message and status 2 before the program starts; a
// PC98_AUDIO_OUT that did not get every frame ends with a message and status 2 after it.
int run_with_host(const Settings& settings, const std::function<int()>& program);

}  // namespace pc98
