// The program's settings, from the environment variable QUIVAR and then the command line.
#pragma once

#include <cstdint>

using RateIndex = uint8_t;

// 1 = mono mixed from left and right, 2 = stereo, 3 = left only, 4 = right only.
enum class RecordChannelMode : uint8_t { mono_mixed = 1, stereo = 2, left_only = 3, right_only = 4 };

struct Options {
  RateIndex default_rate = 3;  // 16540 Hz
  uint8_t default_bits = 8;
  uint8_t default_channels = 1;
  RecordChannelMode record_channel_mode = RecordChannelMode::mono_mixed;
  uint8_t pcm_option_bits = 0;  // bit 0: /D (leave the DSP and mute alone), bit 1: /A (AV driver)
  uint8_t record_select = 0;    // 0..3, the digit after /D
  uint8_t use_mouse_driver = 0;
  uint16_t record_fifo_bytes = 8192;
};

constexpr uint8_t kPcmOptionNoDspInit = 0x01;
constexpr uint8_t kPcmOptionAvDriver = 0x02;
constexpr int kFileNameBytes = 80;  // 79 characters and the NUL
constexpr int kMaxEnvironmentWords = 9;

extern Options options;
// The current file name (upper case), shared with the readers, the file selector and the
// mark export. Empty until a file-name word or a load sets it.
extern char current_file_name[kFileNameBytes];

// Parses words[1] .. words[count - 1]; words[0] (the program-name slot) is never read.
void parse_options(int count, char** words);

// Splits a QUIVAR value in place into at most nine words of printable ASCII, each ended by
// a NUL written over its separator. Returns the word count; words[0] is the empty first slot.
int split_environment_words(char* value, char* words[kMaxEnvironmentWords + 1]);

// QUIVAR first, then the command line (the help option ends the program here).
void read_options(int argc, char** argv);

void reset_options_state();
