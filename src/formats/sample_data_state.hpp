// The track store's, the current track's and the sample files' process-wide state back to
// its start values.
#pragma once

void reset_sample_data_state();
