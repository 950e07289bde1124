// The cut buffer's data moves: copying a range of the current track into the buffer,
// removing a range, and pasting or mixing the buffer in at a position. Blocks below 64 KB
// live in the small store in conventional memory, larger ones in the work area's topmost
// pages, which stay theirs only while the track stays below them.
#pragma once

#include <cstdint>

#include "core/messages.hpp"

constexpr ErrorCode kBlockTooLarge = error_code::kBlockTooLarge;

// Ranges run from the start frame to the end frame inclusive. 0 = copied; 1 = nothing
// copied: an empty range (the buffer is emptied) or no room for a large block (message 15
// shown, the buffer kept).
int16_t copy_to_cut_buffer(int32_t start, int32_t end);
// Removes the range from the current track; the marks after it follow their samples, a
// mark inside it goes to its start.
void remove_range(int32_t start, int32_t end);

// Whether the buffer can be pasted into the current track: the track must stay inside the
// work area and below a large block's pages, which the moved tail would overwrite before the
// block is copied. 0, or kBlockTooLarge.
ErrorCode paste_room();
// Inserts the buffer at the position (pulled back to the track's end); the caller has
// checked paste_room.
void paste_cut_buffer(int32_t position);
// Adds a small block into the track from the position on, with saturation, as far as the
// track reaches; the length does not change. A large block is not mixed.
void mix_cut_buffer(int32_t position);
