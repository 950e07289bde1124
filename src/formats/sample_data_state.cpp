/*
 * Hands the reset to each module, holding no state itself.
 */
#include "formats/sample_data_state.hpp"

#include "formats/adpcm.hpp"
#include "formats/vx_file.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

void reset_sample_data_state() {
  reset_track_store_state();
  reset_current_track_state();
  // Without this, the next VX save would carry over the last-read file's reserved header bytes.
  reset_vx_state();
  reset_adpcm_state();
}
