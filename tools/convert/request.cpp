/*
 * Turns the argument words into a Request in two passes. read_arguments() sorts words into options
 * and files and checks each value by itself; parse_request() then checks the options against each
 * other, and refuse_wrong_conversion() checks them against the files' extensions. No file is
 * opened here, so a track number or a format is not compared with a file's contents. Every refusal
 * is a UsageError, and the first one found ends the parse.
 */
#include "convert/request.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "convert/board_rates.hpp"
#include "convert/text.hpp"
#include "tracks/track_store.hpp"

namespace convert {

// The rates are typed out by hand here, while the error messages build theirs with
// board_rate_list(), so a change to the rate table must be made in this text too. The extern
// declaration in the header is what gives this const array external linkage.
const char kUsage[] =
    "usage: quivar-convert [OPTION]... INPUT... OUTPUT\n"
    "       quivar-convert --info FILE...\n"
    "\n"
    "Converts sample files to the formats of QUIVAR, chosen by the output's extension\n"
    "(.VX .PVI .PC8 .PHL .WAV, any case). The five formats are read and written by the\n"
    "editor's own readers and writers; any other audio file (WAV of any layout, AIFF, FLAC,\n"
    "Ogg Vorbis, MP3, ...) is read with libsndfile and made fit for the board.\n"
    "\n"
    "  INPUT... OUTPUT     one input converts to the output; several single-track inputs\n"
    "                      make one VX or PVI document, a track each\n"
    "  --track N           the track (from 1) of a VX or PVI input for a PC8, PHL or WAV output\n"
    "  --rate HZ           resample to HZ: 44100 33080 22050 16540 11030 8270 5520 4130\n"
    "                      (11025 is taken as 11030)\n"
    "  --bits 8|16         the sample width (narrowing with TPDF dither)\n"
    "  --channels 1|2      mono (the mean of the channels) or stereo\n"
    "  --mono-from left|right|mix\n"
    "                      how mono is made (implies --channels 1)\n"
    "  --info FILE...      lists each file's tracks: number, name, bits, channels, rate,\n"
    "                      bytes, frames and duration\n"
    "  --help, -h          shows this text\n"
    "  --version           shows the version\n"
    "  --                  ends the options\n"
    "\n"
    "A file at a rate the board does not play is resampled to the nearest rate above it;\n"
    "above 44100 Hz, give --rate. A file of more than 8 bits becomes 16-bit (for PC8 give\n"
    "--bits 8), an 8-bit file stays 8-bit (for PHL give --bits 16). PVI voices become\n"
    "8-bit mono at 16540 Hz without options.\n"
    "\n"
    "Exit status: 0 on success, 1 when a conversion is refused or fails, 2 on a usage error.\n";

// Judges by the last extension alone: take.pc8.wav is WAV, and a file named just .VX has no
// extension and gives nullopt. The cast to uint8_t matters because toupper is undefined for
// negative char values, which UTF-8 bytes can be.
std::optional<Format> format_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::toupper(uint8_t(c)));
  if (ext == ".VX") return Format::vx;
  if (ext == ".PVI") return Format::pvi;
  if (ext == ".PC8") return Format::pc8;
  if (ext == ".PHL") return Format::phl;
  if (ext == ".WAV") return Format::wav;
  return std::nullopt;
}

const char* format_label(Format f) {
  switch (f) {
    case Format::vx:
      return "VX";
    case Format::pvi:
      return "PVI";
    case Format::pc8:
      return "PC8";
    case Format::phl:
      return "PHL";
    case Format::wav:
      return "WAV";
  }
  return "?";
}

namespace {

// Steps i onto the value through the reference, so the loop in read_arguments() does not see that
// word again. The next word is taken even if it looks like an option: --rate --info fails as a bad
// number.
unsigned long number_after(int argc, char** argv, int& i, const std::string& option,
                           const std::string& wants) {
  if (i + 1 >= argc) throw UsageError(option + " needs " + wants);
  const char* text = argv[++i];
  char* end = nullptr;
  unsigned long n = std::strtoul(text, &end, 10);
  // strtoul accepts leading blanks and signs and would wrap -1 to a huge number, so the first
  // character must be a digit. The end test refuses 16x. A number too large comes back as
  // ULONG_MAX, which the callers' own range checks refuse.
  if (*text == '\0' || *end != '\0' || !std::isdigit(uint8_t(*text)))
    throw UsageError(option + " needs " + wants + ", not " + escape_controls(text));
  return n;
}

// --mono-from's word.
MonoFrom mono_from_named(const std::string& v) {
  if (v == "left") return MonoFrom::left;
  if (v == "right") return MonoFrom::right;
  if (v == "mix") return MonoFrom::mix;
  throw UsageError("--mono-from needs left, right or mix, not " + escape_controls(v));
}

// One branch per option; the options that take a value take argv[i + 1] and step i past it.
// False for a word that is no option.
bool read_option(int argc, char** argv, int& i, const std::string& a, Request& r) {
  // A repeated option overwrites its earlier value, so the last one counts.
  if (a == "--help" || a == "-h") {
    r.help = true;
  } else if (a == "--version") {
    r.version = true;
  } else if (a == "--info") {
    r.info = true;
  } else if (a == "--track") {
    unsigned long n = number_after(argc, argv, i, a, "a number from 1 to 990");
    // The limit tested is kMaxTracks, but the messages spell out 990; the two must change
    // together.
    if (n == 0 || n > kMaxTracks) throw UsageError("--track needs a number from 1 to 990");
    r.track = unsigned(n);
  } else if (a == "--rate") {
    unsigned long n = number_after(argc, argv, i, a, "a rate the board plays (" + board_rate_list() + ")");
    if (!board_rate_index(n))
      throw UsageError("--rate " + std::to_string(n) + " is not a rate the board plays (" +
                       board_rate_list() + "; 11025 is taken as 11030)");
    // Kept as typed, so 11025 stays 11025 here. The check above has already limited n to known
    // rates, so the narrowing loses nothing.
    r.wanted.rate_hz = uint32_t(n);
  } else if (a == "--bits") {
    unsigned long n = number_after(argc, argv, i, a, "8 or 16");
    if (n != 8 && n != 16) throw UsageError("--bits needs 8 or 16, not " + std::to_string(n));
    r.wanted.bits = uint16_t(n);
  } else if (a == "--channels") {
    unsigned long n = number_after(argc, argv, i, a, "1 or 2");
    if (n != 1 && n != 2) throw UsageError("--channels needs 1 or 2, not " + std::to_string(n));
    r.wanted.channels = uint16_t(n);
  } else if (a == "--mono-from") {
    if (i + 1 >= argc) throw UsageError("--mono-from needs left, right or mix");
    r.wanted.mono_from = mono_from_named(argv[++i]);
  } else {
    return false;
  }
  return true;
}

Request read_arguments(int argc, char** argv) {
  Request r;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone - and an empty word count as files. Once -- has been seen every later word is a file,
    // even one that starts with a dash or a second --.
    if (options_end || a.size() < 2 || a[0] != '-') {
      r.files.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (!read_option(argc, argv, i, a, r)) {
      throw UsageError("unknown option " + escape_controls(a) + " (see --help)");
    }
  }
  return r;
}

// The refusals of a conversion's files and options, one per rule, read from top to bottom.
void refuse_wrong_conversion(const Request& r) {
  if (r.files.size() < 2) throw UsageError("give the input files and the output file (see --help)");
  const std::string& out = r.files.back();
  std::optional<Format> out_format = format_of(out);
  if (!out_format)
    throw UsageError(escape_controls(out) + ": the output must be a .VX, .PVI, .PC8, .PHL or .WAV file");
  if (*out_format == Format::pvi) {
    // A bank's voices are 8-bit mono at 16540 Hz; an option that says otherwise is a mistake.
    const Wanted& w = r.wanted;
    // Options that merely repeat the bank's shape pass, such as --bits 8. --mono-from passes too,
    // as parse_request() has already turned it into one channel.
    if ((w.rate_hz && *w.rate_hz != kRateTable[kPviRateIndex]) || (w.bits && *w.bits != 8) ||
        (w.channels && *w.channels != 1))
      throw UsageError(
          "a PVI bank holds 8-bit mono voices at 16540 Hz: leave out --rate, --bits and --channels");
  }
  if (*out_format == Format::pc8 && r.wanted.bits == 16)
    throw UsageError("PC8 holds 8-bit samples: not --bits 16");
  if (*out_format == Format::phl && r.wanted.bits == 8)
    throw UsageError("PHL holds 16-bit samples: not --bits 8");
  // The last file is the output, and the size check above leaves at least one input.
  size_t inputs = r.files.size() - 1;
  for (size_t i = 0; i < inputs; ++i) {
    std::optional<Format> f = format_of(r.files[i]);
    // An unknown extension gives nullopt and passes both tests, as it is left to libsndfile.
    if (f && is_document(*f) && inputs > 1)
      throw UsageError(escape_controls(r.files[i]) + ": with several inputs none may be a VX or PVI file");
    if (f && is_document(*f) && r.wanted.any())
      throw UsageError(
          escape_controls(r.files[i]) +
          ": --rate, --bits, --channels and --mono-from convert single-track inputs, not VX or PVI");
  }
  if (inputs > 1 && !is_document(*out_format))
    throw UsageError(escape_controls(out) + ": several inputs need a VX or PVI output");
  if (r.track) {
    // The first file is the sole input whenever the second test below decides: several inputs with
    // a single-track output were refused just above, and a document output is refused by the first
    // test.
    std::optional<Format> in = format_of(r.files[0]);
    if (is_document(*out_format)) throw UsageError("--track picks the track for a PC8, PHL or WAV output");
    if (!in || !is_document(*in)) throw UsageError("--track picks a track of a VX or PVI input");
  }
}

}  // namespace

Request parse_request(int argc, char** argv) {
  Request r = read_arguments(argc, argv);
  // Help and version skip the checks below, so they need no files. Errors in single words come
  // first all the same: --help --bogus is still refused.
  if (r.help || r.version) return r;
  // An unset channels compares unequal to 2, so only an explicit --channels 2 clashes.
  if (r.wanted.mono_from && r.wanted.channels == 2)
    throw UsageError("--mono-from makes mono: not with --channels 2");
  // Set before the file checks, which then see plain mono. This must follow the clash test, or it
  // would overwrite the 2 that the test looks for.
  if (r.wanted.mono_from) r.wanted.channels = 1;
  // Returns before the conversion rules, so one file is enough and its extension does not matter.
  if (r.info) {
    if (r.files.empty()) throw UsageError("--info needs at least one file");
    if (r.track || r.wanted.any()) throw UsageError("--info takes no other option");
    return r;
  }
  refuse_wrong_conversion(r);
  return r;
}

}  // namespace convert
