// A look at a RIFF WAVE file's chunks before the editor's reader sees it: whether its
// samples are plain PCM (the editor's reader does not look at the format tag, so an A-law
// or float file must not reach it), and which chunk stands between fmt and data.
#pragma once

#include <cstdint>
#include <string>

namespace convert {

struct WaveProbe {
  bool riff = false;    // "RIFF" ... "WAVE"
  bool pcm = true;      // format tag 1, or EXTENSIBLE with the PCM subformat
  std::string between;  // the first chunk id between "fmt " and "data", printable
};

WaveProbe probe_wave(const std::string& host_path);

// "a LIST chunk stands between fmt and data; the editor refuses such files, the converter
// reads them", or "" when there is nothing to explain.
std::string editor_refusal_note(const WaveProbe& probe);

}  // namespace convert
