#include "edit/sample_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dos/ems_services.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint8_t kSignFlip = 0x80;
// Blocks of a fixed size let the compiler turn each loop into vector code at -O2 as well;
// the few bytes after the last block go one by one.
constexpr uint32_t kBlockBytes = 128;

// The page loops in one version for each vector width the processor may have, picked once
// at load time: on a page in the cache, 512-bit vectors scale 16-bit samples five times as
// fast as the 128 bits every x86-64 has, and the other loops three times. (GCC only; a
// build may define QUIVAR_VECTOR_WIDTHS empty to measure without them.)
#ifndef QUIVAR_VECTOR_WIDTHS
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUIVAR_VECTOR_WIDTHS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QUIVAR_VECTOR_WIDTHS
#endif
#endif

void map_page(uint16_t page) { ems_map_page(work_handle, page, 0); }

inline int8_t scale8(int8_t s, uint16_t factor) {
  int32_t r = (int32_t(s) * int32_t(factor)) >> 7;  // arithmetic: toward minus infinity
  if (r > 127) r = 127;
  if (r < -128) r = -128;
  return int8_t(r);
}

inline int16_t scale16(int16_t s, uint16_t factor) {
  int32_t r = (int32_t(s) * int32_t(factor)) >> 7;
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return int16_t(r);
}

inline int16_t read_be16(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }
inline void write_be16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v) >> 8);
  p[1] = uint8_t(v);
}

// One big-endian word as a number, and back: a load, a byte swap and a store, which the
// compiler does for a whole vector of words at once.
inline uint16_t load_word(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
inline void store_word(uint8_t* p, uint16_t w) { std::memcpy(p, &w, 2); }
inline int16_t from_big_endian(uint16_t w) {
  if constexpr (std::endian::native == std::endian::little) w = uint16_t((w << 8) | (w >> 8));
  return int16_t(w);
}
inline uint16_t to_big_endian(int16_t v) {
  uint16_t w = uint16_t(v);
  if constexpr (std::endian::native == std::endian::little) w = uint16_t((w << 8) | (w >> 8));
  return w;
}

// For factors up to 256 the product of an 8-bit sample fits 16 bits, and the whole
// computation stays in 16-bit lanes.
inline int8_t scale8_narrow(int8_t s, int16_t factor) {
  int16_t r = int16_t(int16_t(s) * factor) >> 7;
  if (r > 127) r = 127;
  if (r < -128) r = -128;
  return int8_t(r);
}

QUIVAR_VECTOR_WIDTHS void scale8_bytes(uint8_t* bytes, uint32_t n, int16_t factor) {
  uint32_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    uint8_t* b = bytes + i;
    for (uint32_t k = 0; k < kBlockBytes; ++k) b[k] = uint8_t(scale8_narrow(int8_t(b[k]), factor));
  }
  for (; i < n; ++i) bytes[i] = uint8_t(scale8_narrow(int8_t(bytes[i]), factor));
}

// 16-bit scaling of n / 2 words. Both operands of each product are 16-bit numbers, so the
// products (and so the results) are those of the wider form for every factor up to 32767.
QUIVAR_VECTOR_WIDTHS void scale16_bytes(uint8_t* bytes, uint32_t n, int16_t factor) {
  uint32_t words = n / 2, w = 0;
  constexpr uint32_t kBlockWords = kBlockBytes / 2;
  for (; w + kBlockWords <= words; w += kBlockWords) {
    uint8_t* b = bytes + 2 * w;
    for (uint32_t k = 0; k < kBlockWords; ++k) {
      int32_t r = (int32_t(from_big_endian(load_word(b + 2 * k))) * int32_t(factor)) >> 7;
      r = r < 32767 ? r : 32767;
      r = r > -32768 ? r : -32768;
      store_word(b + 2 * k, to_big_endian(int16_t(r)));
    }
  }
  for (; w < words; ++w) write_be16(bytes + 2 * w, scale16(read_be16(bytes + 2 * w), uint16_t(factor)));
}

QUIVAR_VECTOR_WIDTHS void flip_signs(uint8_t* bytes, uint32_t n) {
  uint32_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    uint8_t* b = bytes + i;
    for (uint32_t k = 0; k < kBlockBytes; ++k) b[k] = uint8_t(b[k] + kSignFlip);
  }
  for (; i < n; ++i) bytes[i] = uint8_t(bytes[i] + kSignFlip);
}

QUIVAR_VECTOR_WIDTHS void swap_word_bytes(uint8_t* bytes, uint32_t n) {
  uint32_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    uint8_t* b = bytes + i;
    for (uint32_t k = 0; k < kBlockBytes; k += 2) store_word(b + k, uint16_t(std::rotl(load_word(b + k), 8)));
  }
  for (; i + 2 <= n; i += 2) store_word(bytes + i, uint16_t(std::rotl(load_word(bytes + i), 8)));
}

// The same from one buffer into another (a bounce buffer apart from the work area): apart,
// so that the compiler vectorises them without checking for overlap.
QUIVAR_VECTOR_WIDTHS void flip_signs_into(uint8_t* __restrict to, const uint8_t* __restrict from,
                                          uint32_t n) {
  uint32_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    for (uint32_t k = 0; k < kBlockBytes; ++k) to[i + k] = uint8_t(from[i + k] + kSignFlip);
  }
  for (; i < n; ++i) to[i] = uint8_t(from[i] + kSignFlip);
}

QUIVAR_VECTOR_WIDTHS void swap_word_bytes_into(uint8_t* __restrict to, const uint8_t* __restrict from,
                                               uint32_t n) {
  uint32_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    for (uint32_t k = 0; k < kBlockBytes; k += 2)
      store_word(to + i + k, uint16_t(std::rotl(load_word(from + i + k), 8)));
  }
  for (; i + 2 <= n; i += 2) store_word(to + i, uint16_t(std::rotl(load_word(from + i), 8)));
  if (i < n) to[i] = from[i];  // half a word: left as it is
}

// Calls f(bytes, count) for the part of each page that [start, end) covers, as if the page
// were mapped into the first window, but on the page's own memory: a copy into the frame and
// back would cost more than most kernels themselves. A page whose part is empty is mapped and
// left alone.
template <typename F>
void walk_pages(uint32_t start, uint32_t end, F f) {
  SplitAddress first = split_address(start);
  SplitAddress last = split_address(end);
  if (start < end) {
    ems_walk_pages(
        work_handle, start, end, 0,
        [](void* context, uint8_t* bytes, uint32_t n) { (*static_cast<F*>(context))(bytes, n); }, &f);
  }
  // The page the range ends at the start of (or an empty range's page): mapped, not walked.
  if (start < end ? last.offset == 0 : first.page == last.page) map_page(last.page);
}

}  // namespace

SplitAddress split_address(uint32_t address) {
  return SplitAddress{uint16_t(address >> kWorkPageShift), uint16_t(address & kWorkPageMask)};
}

void convert_sample_encoding(uint32_t length_bytes, uint8_t bits) {
  uint32_t pages = (length_bytes >> kWorkPageShift) + ((length_bytes & kWorkPageMask) ? 1 : 0);
  // Whole pages, upward: the processor fetches ahead of an ascending walk.
  ems_walk_pages(
      work_handle, 0, uint32_t(std::min<uint64_t>(uint64_t(pages) * kWorkPageBytes, UINT32_MAX)), 0,
      [](void* context, uint8_t* bytes, uint32_t n) {
        convert_encoding_bytes(bytes, bytes, n, *static_cast<const uint8_t*>(context));
      },
      &bits);
}

void convert_encoding_bytes(uint8_t* to, const uint8_t* from, uint32_t n, uint8_t bits) {
  if (to == from) {
    if (bits == 8) {
      flip_signs(to, n);
    } else {
      swap_word_bytes(to, n);
    }
  } else if (bits == 8) {
    flip_signs_into(to, from, n);
  } else {
    swap_word_bytes_into(to, from, n);
  }
}

void clear_samples(uint32_t start, uint32_t end) {
  walk_pages(start, end, [](uint8_t* bytes, uint32_t n) { std::memset(bytes, 0, n); });
}

void scale_samples(uint32_t start, uint32_t end, uint8_t bits, uint16_t factor) {
  if (bits == 8) {
    if (factor <= 2 * kUnityGain) {
      walk_pages(start, end,
                 [factor](uint8_t* bytes, uint32_t n) { scale8_bytes(bytes, n, int16_t(factor)); });
      return;
    }
    walk_pages(start, end, [factor](uint8_t* bytes, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(scale8(int8_t(bytes[i]), factor));
    });
  } else if (factor <= uint16_t(INT16_MAX)) {
    walk_pages(start, end,
               [factor](uint8_t* bytes, uint32_t n) { scale16_bytes(bytes, n, int16_t(factor)); });
  } else {
    walk_pages(start, end, [factor](uint8_t* bytes, uint32_t n) {
      for (uint32_t w = 0; w < n / 2; ++w)
        write_be16(bytes + 2 * w, scale16(read_be16(bytes + 2 * w), factor));
    });
  }
}

void scale_sample(uint8_t* sample, uint8_t bits, uint16_t factor) {
  if (bits == 8) {
    *sample = uint8_t(scale8(int8_t(*sample), factor));
  } else {
    write_be16(sample, scale16(read_be16(sample), factor));
  }
}

void fade_samples(uint32_t start, uint32_t frames, uint8_t frame_bytes, uint8_t bits, int16_t from,
                  int16_t to, uint32_t limit) {
  // The factor takes each of its |to - from| + 1 values over a run of frames: run k starts
  // at the first frame i with |to - from| x i >= k x frames. Each run is one pass of the
  // scaling, with no division per frame.
  int32_t d = int32_t(to) - int32_t(from);
  uint64_t steps = uint64_t(d < 0 ? -int64_t(d) : int64_t(d));
  auto run_start = [&](uint64_t k) {
    return steps == 0 ? (k == 0 ? 0 : frames) : (k * frames + steps - 1) / steps;
  };
  for (uint64_t k = 0; run_start(k) < frames; ++k) {
    uint64_t first = run_start(k), next = std::min<uint64_t>(run_start(k + 1), frames);
    uint64_t from_byte = start + first * frame_bytes;
    uint64_t to_byte = std::min<uint64_t>(start + next * frame_bytes, limit);
    int32_t factor = int32_t(from) + (d < 0 ? -int32_t(k) : int32_t(k));
    if (from_byte < to_byte) scale_samples(uint32_t(from_byte), uint32_t(to_byte), bits, uint16_t(factor));
  }
}

void mix_samples(uint32_t destination, const uint8_t* source, uint16_t count_bytes, uint8_t bits) {
  mix_sample_bytes(destination, source, uint16_t(count_bytes & ~1u), bits);
}

void mix_sample_bytes(uint32_t destination, const uint8_t* source, uint16_t count_bytes, uint8_t bits) {
  uint32_t n = count_bytes;
  if (n == 0) return;
  SplitAddress at = split_address(destination);
  uint32_t page = at.page;
  uint32_t offset = at.offset;
  map_page(uint16_t(page));
  uint32_t step = bits == 8 ? 1 : 2;
  for (uint32_t i = 0; i < n; i += step) {
    if (offset >= kWorkPageBytes) {
      map_page(uint16_t(++page));
      offset -= kWorkPageBytes;
    }
    uint8_t* d = ems_window0 + offset;
    if (bits == 8) {
      int32_t sum = int32_t(int8_t(*d)) + int32_t(int8_t(source[i]));
      if (sum > 127) sum = 127;
      if (sum < -128) sum = -128;
      *d = uint8_t(sum);
    } else {
      int32_t sum = int32_t(read_be16(d)) + int32_t(read_be16(source + i));
      if (sum > 32767) sum = 32767;
      if (sum < -32768) sum = -32768;
      write_be16(d, int16_t(sum));
    }
    offset += step;
  }
}
