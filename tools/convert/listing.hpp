// What --info prints: a file's tracks with number, name, bits, channels, rate, bytes,
// frames and duration, every name with its control characters escaped.
#pragma once

#include <string>

#include "convert/audio_source.hpp"
#include "tracks/track_store.hpp"

namespace convert {

// The name as a terminal shows it, padded to 8 columns.
std::string shown_track_name(const TrackEntry& e);
// The document's tracks, as the editor has loaded them.
void print_document_info(const std::string& file);
// An audio file the editor does not read, as libsndfile reads it, with the track name it
// would get.
void print_audio_info(const std::string& file, const AudioFormat& f, const TrackEntry& named);

}  // namespace convert
