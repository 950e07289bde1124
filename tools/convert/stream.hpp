// Tracks from their files straight into the output, block by block through a buffer of its
// own: what loading them into the work area and saving them from there would write, without
// the work area, its page copies or a track file. Only the plain case streams (a file whole,
// a header and a length the editor takes as they are); anything else is left to the loading
// path, which says what is wrong in the editor's own words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/request.hpp"
#include "tracks/track_store.hpp"

namespace convert {

struct StreamInput {
  StreamInput(Format f, std::string dos, std::string track = {})
      : format(f), dos_name(std::move(dos)), track_name(std::move(track)) {}
  Format format;
  std::string dos_name;    // as the editor's reader is given it ("B:TAKE.WAV")
  std::string track_name;  // of a WAV, PC8 or PHL track, when not the reader's (the file's name)
};

struct StreamJob {
  std::vector<StreamInput> inputs;
  Format out;
  std::string out_dos_name;
  unsigned track = 0;  // of a VX input to a format of one track, counted from 1; 0: its only one
};

// Whether the formats are ones that stream at all: one track in and a format of one track
// out, one track in each input to a VX document, or a whole VX document to another.
bool job_streams(const std::vector<Format>& inputs, Format out);

// The track the editor's reader makes of a WAV, PC8 or PHL file it takes whole, found
// without reading the samples; nothing for any other file.
std::optional<TrackEntry> plain_track(const StreamInput& in);

// True: the output is written, as the loading path would have written it. False: nothing
// was written or left behind (not even a temporary), and the loading path is to run.
bool stream_job(const StreamJob& job);

}  // namespace convert
