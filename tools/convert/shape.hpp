// What an audio file's samples become on the way to a track: a rate the board plays, one
// or two channels, 8 or 16 bits. Chosen from the file, the user's options and the output
// format; a choice the converter cannot make for the user is refused with the advice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/audio_source.hpp"
#include "convert/request.hpp"
#include "tracks/track_store.hpp"

namespace convert {

struct Shape {
  RateIndex rate_index = 3;
  uint16_t channels = 1;
  uint16_t bits = 8;
  MonoFrom mono_from = MonoFrom::mix;
  bool resample = false;  // the input's rate is not the track's
  bool dither = false;    // the input carries more bits than the track keeps
};

struct ShapePlan {
  Shape shape;
  std::vector<std::string> notes;  // lines for standard error: what was chosen for the user
};

// Throws Failure (a refusal naming `label`, the value and the option that settles it).
ShapePlan plan_shape(const std::string& label, const AudioFormat& in, const Wanted& wanted, Format out);

// True when a track of this rate index, width and channel count already has the shape.
bool shape_fits(const Shape& s, RateIndex rate_index, uint16_t bits, uint16_t channels);

}  // namespace convert
