// One track from a file straight into another, block by block through a buffer of its own:
// what loading the track into the work area and saving it from there would write, without
// the work area, its page copies or a track file. Only the plain case streams (a file whole,
// a header and a length the editor takes as they are); anything else is left to the loading
// path, which says what is wrong in the editor's own words.
#pragma once

#include <cstdint>
#include <string>

#include "convert/request.hpp"

namespace convert {

struct StreamPair {
  Format in;
  std::string in_dos_name;  // as the editor's reader is given it ("B:TAKE.WAV")
  Format out;
  std::string out_dos_name;
  unsigned track = 0;  // of a VX input, counted from 1; 0: its only track
};

// Whether the pair is one that streams at all: one track in, a format of one track out
// (or a VX document of that one track).
bool pair_streams(Format in, Format out);

// True: the output is written, as the loading path would have written it. False: nothing
// was written or left behind (not even a temporary), and the loading path is to run.
bool stream_track(const StreamPair& pair);

}  // namespace convert
