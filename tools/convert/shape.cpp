/*
 * Settles what a track's samples will be, asking the output format first, then the user's options,
 * then the input itself. plan_shape runs the three choosers in turn and gathers their notes; a
 * chooser that finds no answer throws, so no partial plan comes back. shape_fits then compares a
 * finished shape with a track's properties.
 */
#include "convert/shape.hpp"

#include "convert/board_rates.hpp"
#include "convert/text.hpp"

namespace convert {

namespace {

// "24-bit", "32-bit float", "A-law", "Vorbis": the samples' width as the user knows it.
std::string width_of(const AudioFormat& in) {
  // Integer and float widths are built from bits; the other kinds use the last word of the
  // description, or all of it when it has no space.
  switch (in.kind) {
    case SampleKind::integer:
      return std::to_string(in.bits) + "-bit";
    case SampleKind::floating:
      return std::to_string(in.bits) + "-bit float";
    case SampleKind::companded:
    case SampleKind::compressed:
      break;
  }
  size_t space = in.description.rfind(' ');
  return space == std::string::npos ? in.description : in.description.substr(space + 1);
}

RateIndex choose_rate(const std::string& name, const AudioFormat& in, const Wanted& wanted, Format out,
                      std::vector<std::string>& notes) {
  if (out == Format::pvi) return kPviRateIndex;
  // The result is dereferenced untested, so a requested rate must be one that board_rate_index
  // finds.
  if (wanted.rate_hz) return *board_rate_index(*wanted.rate_hz);
  if (std::optional<RateIndex> same = board_rate_index(in.rate_hz)) return *same;
  std::optional<RateIndex> above = nearest_rate_above(in.rate_hz);
  if (!above)
    throw Failure(name + ": " + std::to_string(in.rate_hz) + " Hz is not a rate the board plays (" +
                  board_rate_list() + "); use --rate");
  notes.push_back(name + ": " + std::to_string(in.rate_hz) +
                  " Hz is not a rate the board plays; resampled to " + std::to_string(kRateTable[*above]) +
                  " Hz, the nearest rate above it");
  return *above;
}

uint16_t choose_channels(const std::string& name, const AudioFormat& in, const Wanted& wanted, Format out) {
  if (out == Format::pvi) return 1;
  if (wanted.channels) return *wanted.channels;
  if (in.channels <= 2) return in.channels;
  throw Failure(name + ": " + std::to_string(in.channels) + " channels; use --channels 1 or 2");
}

uint16_t choose_bits(const std::string& name, const AudioFormat& in, const Wanted& wanted, Format out,
                     std::vector<std::string>& notes) {
  if (out == Format::pvi) return 8;
  if (wanted.bits) return *wanted.bits;
  // precision_bits decides, not the stored width: 12 bits of precision give a 16-bit track with no
  // note, 24 bits give 16 with one.
  bool wide = in.precision_bits > 8;
  if (out == Format::pc8 && wide) throw Failure(name + ": " + width_of(in) + " samples; use --bits 8");
  if (out == Format::phl && !wide) throw Failure(name + ": " + width_of(in) + " samples; use --bits 16");
  uint16_t bits = wide ? 16 : 8;
  if (in.precision_bits > bits)
    notes.push_back(name + ": " + width_of(in) + " samples narrowed to " + std::to_string(bits) +
                    " bits with TPDF dither");
  return bits;
}

}  // namespace

ShapePlan plan_shape(const std::string& label, const AudioFormat& in, const Wanted& wanted, Format out) {
  // Escaped once here, so that the choosers' notes and refusals all carry the printable name.
  std::string name = escape_controls(label);
  ShapePlan plan;
  Shape& s = plan.shape;
  s.rate_index = choose_rate(name, in, wanted, out, plan.notes);
  s.channels = choose_channels(name, in, wanted, out);
  s.bits = choose_bits(name, in, wanted, out, plan.notes);
  s.mono_from = wanted.mono_from.value_or(MonoFrom::mix);
  // 11025 Hz plays as 11030 Hz: the editor takes it so, without resampling.
  s.resample = board_rate_index(in.rate_hz) != s.rate_index;
  // Compared with the final width, so a width forced by --bits or PVI also sets dither, though
  // choose_bits adds no note for it.
  s.dither = in.precision_bits > s.bits;
  return plan;
}

// A pending resample rules out a match even when the rate index agrees; mono_from and dither are
// not compared.
bool shape_fits(const Shape& s, RateIndex rate_index, uint16_t bits, uint16_t channels) {
  return !s.resample && s.rate_index == rate_index && s.bits == bits && s.channels == channels;
}

}  // namespace convert
