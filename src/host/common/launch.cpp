/*
 * Builds the machine from its settings, connects it to a headless or a windowed host and runs the
 * program on it. The script is read before the machine exists, and the audio files are opened
 * before the program starts, so a bad path ends the run early with status 2. Afterwards the
 * devices are brought up to date, the sound file is closed and the audio is disconnected, in that
 * order.
 */
#include "host/common/launch.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/common/wav_audio.hpp"
#include "host/headless/headless_host.hpp"
#include "host/headless/script.hpp"
#ifdef QUIVAR_WEB_HOST
#include "host/web/web_host.hpp"
#else
#include "host/sdl/sdl_audio.hpp"
#include "host/sdl/sdl_host.hpp"
#endif
#include "machine/dos.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

SettingsResult settings_from_environment() {
  std::string cwd = ".";
  // With a null buffer getcwd allocates the string itself, hence the free. If it fails, "." stands
  // for the directory.
  if (char* p = ::getcwd(nullptr, 0)) {
    cwd = p;
    std::free(p);
  }
  return read_settings([](const char* name) { return std::getenv(name); }, cwd);
}

// QUIVAR is the one host variable handed on here; when it is unset, the DOS environment is left
// alone.
void copy_program_environment(Machine& m) {
  if (const char* v = std::getenv("QUIVAR")) m.dos().set_environment("QUIVAR", v);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    std::string w = argv[i];
    // A word that has no Shift-JIS form is passed on as it came.
    if (auto s = utf8_to_sjis(w)) w = *s;
    words.push_back(w);
  }
  return words;
}

int run_with_host(const Settings& settings, const std::function<int()>& program) {
  bool headless = settings.host == HostKind::headless;
  std::vector<ScriptCommand> script;
  if (headless && !settings.script_path.empty()) {
    ScriptParse parsed = read_script(settings.script_path);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "quivar: PC98_SCRIPT %s\n", parsed.error.c_str());
      return 2;
    }
    script = std::move(parsed.commands);
  }
  Machine machine(settings, headless ? ClockMode::virtual_time : ClockMode::real_time);
  // Declared after the machine, so it is destroyed before it.
  CurrentMachine current(machine);
  copy_program_environment(machine);
  bool script_records_audio = false;
  // Has to run before the commands are moved into the headless host, which leaves nothing here to
  // scan.
  for (const ScriptCommand& c : script) script_records_audio |= c.op == ScriptOp::audio;
  HeadlessHost headless_host(std::move(script));
#ifdef QUIVAR_WEB_HOST
  SuspendingHost suspending_host(headless_host);
#endif
  // Sound: files for the headless host, the window's (or the page's) devices otherwise.
  WavFileInput wav_in;
  HeadlessAudioOutput wav_out;
#ifdef QUIVAR_WEB_HOST
  // In the browser the page takes the window's place.
  WebHost sdl_host(settings.scale);
  WebAudio sdl_audio(machine);
#else
  // Constructed in headless runs too, but attached to the machine only in the other branch.
  SdlHost sdl_host(settings.scale);
  SdlAudio sdl_audio(machine);
#endif
  if (headless) {
    if (!settings.audio_in_path.empty()) {
      std::string error = wav_in.open(settings.audio_in_path);
      if (!error.empty()) {
        std::fprintf(stderr, "quivar: PC98_AUDIO_IN=%s: %s\n", settings.audio_in_path.c_str(), error.c_str());
        return 2;
      }
      machine.set_audio_input(&wav_in);
    }
    if (!settings.audio_out_path.empty() && !wav_out.open_file(settings.audio_out_path)) {
      std::fprintf(stderr, "quivar: PC98_AUDIO_OUT=%s: cannot be written: %s\n",
                   settings.audio_out_path.c_str(), wav_out.error().c_str());
      return 2;
    }
    wav_out.keep_for_script(script_records_audio);
    machine.set_audio_output(&wav_out);
    // The devices are synchronised first so that the frames taken reach up to the moment of the
    // script's command. The lambda refers to locals of this function and must not outlive it.
    headless_host.set_audio_writer([&](const std::string& path, std::string* error) {
      machine.sync_devices();
      uint32_t rate = 0;
      std::vector<StereoFrame> frames = wav_out.take_since_last(&rate);
      return write_wav_file(path, frames, rate, error);
    });
#ifdef QUIVAR_WEB_HOST
    // The cast gives both arms of the choice one type, Host*.
    machine.set_host(SuspendingHost::wanted() ? static_cast<Host*>(&suspending_host) : &headless_host);
#else
    machine.set_host(&headless_host);
#endif
  } else {
    sdl_audio.open_on_first_use();
    machine.set_audio_output(&sdl_audio);
    machine.set_audio_input(&sdl_audio);
    sdl_host.attach(machine);
    machine.set_host(&sdl_host);
  }
  int status = 0;
  try {
    status = program();
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  // What the DAC played up to the end belongs in the output file.
  machine.sync_devices();
  if (!wav_out.close()) {
    // The run's sound is not whole: that is no success, whatever the program said.
    std::fprintf(stderr, "quivar: PC98_AUDIO_OUT=%s: %s\n", settings.audio_out_path.c_str(),
                 wav_out.error().c_str());
    status = 2;
  }
  // The audio objects were declared after the machine and die before it, so it must not keep
  // pointers to them.
  machine.set_audio_output(nullptr);
  machine.set_audio_input(nullptr);
  return status;
}

}  // namespace pc98
