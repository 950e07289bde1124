// How a reader starts on a file it opened: the file's size, then its fixed head, read at once.
#pragma once

#include <cstdint>

#include "core/messages.hpp"

// 0, or the code of a file no reader takes: 18 when DOS cannot measure it (4 GiB or more)
// or the read fails, `too_short` when the file is smaller than the head. *read_whole says
// whether every byte of the head came (not when the file ended meanwhile); those that did
// not come are zeros.
[[nodiscard]] ErrorCode read_file_head(uint16_t file, const char* name, uint8_t* head, uint16_t head_bytes,
                                       ErrorCode too_short, uint32_t* size, bool* read_whole);
