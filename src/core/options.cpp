/*
 * Fills the shared options and current_file_name from lists of words. The environment's words and
 * then the command line's go through parse_options, so a later setting replaces an earlier one.
 * parse_word hands a word to set_file_name, or cuts it into options for apply_option. Neither pass
 * restores defaults first, so the bits in pcm_option_bits add up over both; reset_options_state is
 * what clears them.
 */
#include "core/options.hpp"

#include <cstring>
#include <vector>

#include "core/messages.hpp"
#include "machine/int21.hpp"
#include "machine/sjis.hpp"

Options options;
char current_file_name[kFileNameBytes];

namespace {

// Fills slot 0 so that an environment list has the shape of argv, whose first word parse_options
// skips.
char g_empty_word[1] = {'\0'};

bool is_option_start(char c) { return c == '/' || c == '-'; }

void set_file_name(const char* word) {
  size_t n = 0;
  // A name longer than the buffer keeps its first 79 characters; the open then fails with
  // the reader's own message.
  while (n < kFileNameBytes - 1 && word[n] != '\0') {
    current_file_name[n] = word[n];
    ++n;
  }
  current_file_name[n] = '\0';
  // Upper case, but never the second byte of a double-byte character: that would turn one
  // kanji into another.
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(current_file_name[i]);
    // If the cut at 79 left a lead byte at the end, i just passes n and the loop stops.
    if (pc98::is_sjis_lead(c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      current_file_name[i] = char(c - 32);
    }
  }
}

void apply_option(char letter, char argument) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
  bool digit = argument >= '0' && argument <= '9';
  switch (letter) {
    case 'F':
      // Digits 8 and 9 are held to 7; without a digit the rate stays as it was.
      if (digit) options.default_rate = RateIndex(argument >= '8' ? 7 : argument - '0');
      break;
    case 'B':
      // One character decides: "/B16" arrives here as '1' and gives 16, and parse_word skips the
      // '6'.
      if (argument == '8' || argument == '0') options.default_bits = 8;
      if (argument == '1') options.default_bits = 16;
      break;
    case 'M':
      options.default_channels = 1;
      options.record_channel_mode = RecordChannelMode::mono_mixed;
      break;
    case 'S':
      options.default_channels = 2;
      options.record_channel_mode = RecordChannelMode::stereo;
      break;
    case 'L':
      options.default_channels = 1;
      options.record_channel_mode = RecordChannelMode::left_only;
      break;
    case 'R':
      options.default_channels = 1;
      options.record_channel_mode = RecordChannelMode::right_only;
      break;
    case 'I':
      // Digit 0 gives 2048 bytes, 3 gives 8192 and 9 gives 20480.
      if (digit) options.record_fifo_bytes = uint16_t((argument - '0' + 1) * 2048);
      break;
    case 'D':
      options.pcm_option_bits |= kPcmOptionNoDspInit;
      if (argument >= '0' && argument <= '3') options.record_select = uint8_t(argument - '0');
      break;
    case 'A':
      options.pcm_option_bits |= kPcmOptionAvDriver;
      break;
    case 'P':
      options.use_mouse_driver = 1;
      break;
    case 'H':
    case '?':
      exit_with_message(kHelpMessage);
  }
}

void parse_word(const char* word) {
  if (!is_option_start(word[0])) {
    set_file_name(word);
    return;
  }
  const char* p = word;
  for (;;) {
    char letter = p[1];
    // Also keeps p[2] from being read past the NUL when a word ends in "/" or "-".
    if (letter == '\0') return;
    char argument = p[2];
    apply_option(letter, argument);
    // Whatever follows the argument character up to the next "/" or "-" is ignored.
    const char* next = p + 2;
    while (*next != '\0' && !is_option_start(*next)) ++next;
    // The search began at the argument itself, so in "/M/S" the second slash is both M's argument
    // and the start of the next option.
    if (*next == '\0') return;
    p = next;
  }
}

}  // namespace

void reset_options_state() {
  options = Options{};
  current_file_name[0] = '\0';
}

void parse_options(int count, char** words) {
  for (int i = 1; i < count; ++i) parse_word(words[i]);
}

int split_environment_words(char* value, char* words[kMaxEnvironmentWords + 1]) {
  words[0] = g_empty_word;
  int count = 1;
  char* p = value;
  // count starts at 1, so slots 1 to 9 are filled and the result is at most 10; further words are
  // dropped.
  while (*p != '\0' && count <= kMaxEnvironmentWords) {
    auto printable = [](char c) { return uint8_t(c) >= 0x21 && uint8_t(c) <= 0x7E; };
    while (*p != '\0' && !printable(*p)) ++p;
    if (*p == '\0') break;
    words[count++] = p;
    while (printable(*p)) ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

void read_options(int argc, char** argv) {
  if (const char* value = pc98::dos_getenv("QUIVAR")) {
    // Split in a copy of its own, whole: a value here may run far past DOS's 127 bytes.
    std::vector<char> copy(value, value + std::strlen(value) + 1);
    // These pointers lead into the copy, so the words must be parsed before it goes out of scope.
    char* words[kMaxEnvironmentWords + 1];
    int count = split_environment_words(copy.data(), words);
    parse_options(count, words);
  }
  parse_options(argc, argv);
}
