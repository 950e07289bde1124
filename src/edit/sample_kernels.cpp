#include "edit/sample_kernels.hpp"

#include <cstdint>
#include <cstring>

#include "dos/ems_services.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint8_t kSignFlip = 0x80;

void map_page(uint16_t page) { ems_map_page(work_handle, page, 0); }

// For factors up to 256 the product of an 8-bit sample fits 16 bits, which lets the
// compiler scale eight or more samples per instruction.
inline int8_t scale8_narrow(int8_t s, int16_t factor) {
  int16_t r = int16_t(int16_t(s) * factor) >> 7;
  if (r > 127) r = 127;
  if (r < -128) r = -128;
  return int8_t(r);
}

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

// Calls f(bytes, count) for the part of each page that [start, end) covers, the page
// mapped into the first window. A page whose part is empty is mapped and left alone.
template <typename F>
void walk_pages(uint32_t start, uint32_t end, F f) {
  SplitAddress first = split_address(start);
  SplitAddress last = split_address(end);
  for (uint32_t p = first.page; p <= last.page; ++p) {
    map_page(uint16_t(p));
    uint32_t from = p == first.page ? first.offset : 0;
    uint32_t to = p == last.page ? last.offset : kWorkPageBytes;
    if (to > from) f(ems_window0 + from, to - from);
  }
}

// 16-bit scaling over [start, end). With a factor that fits a signed 16-bit word both
// operands of each product are words, which lets the compiler use its 16 x 16 -> 32-bit
// multiplies; the products, and so the results, are the same as with a wider factor.
template <typename Factor>
void scale16_pages(uint32_t start, uint32_t end, Factor factor) {
  constexpr uint32_t kBlock = 64;
  walk_pages(start, end, [factor](uint8_t* bytes, uint32_t n) {
    uint32_t words = n / 2;
    uint32_t w = 0;
    for (; w + kBlock <= words; w += kBlock) {
      uint8_t* b = bytes + 2 * w;
      for (uint32_t k = 0; k < kBlock; ++k) {
        int16_t s = int16_t(uint16_t((b[2 * k] << 8) | b[2 * k + 1]));
        int32_t r = (int32_t(s) * int32_t(factor)) >> 7;
        r = r > 32767 ? 32767 : r < -32768 ? -32768 : r;
        b[2 * k] = uint8_t(uint16_t(r) >> 8);
        b[2 * k + 1] = uint8_t(r);
      }
    }
    for (; w < words; ++w) write_be16(bytes + 2 * w, scale16(read_be16(bytes + 2 * w), uint16_t(factor)));
  });
}

}  // namespace

SplitAddress split_address(uint32_t address) {
  return SplitAddress{uint16_t(address >> kWorkPageShift), uint16_t(address & kWorkPageMask)};
}

void convert_sample_encoding(uint32_t length_bytes, uint8_t bits) {
  uint32_t pages = (length_bytes >> kWorkPageShift) + ((length_bytes & kWorkPageMask) ? 1 : 0);
  for (uint32_t p = pages; p-- > 0;) {
    map_page(uint16_t(p));
    uint8_t* b = ems_window0;
    if (bits == 8) {
      for (uint32_t i = 0; i < kWorkPageBytes; ++i) b[i] = uint8_t(b[i] + kSignFlip);
    } else {
      for (uint32_t i = 0; i < kWorkPageBytes; i += 2) {
        uint8_t t = b[i];
        b[i] = b[i + 1];
        b[i + 1] = t;
      }
    }
  }
}

void clear_samples(uint32_t start, uint32_t end) {
  walk_pages(start, end, [](uint8_t* bytes, uint32_t n) { std::memset(bytes, 0, n); });
}

void scale_samples(uint32_t start, uint32_t end, uint8_t bits, uint16_t factor) {
  // Blocks of a fixed size let the compiler turn the multiply into vector code; the few
  // bytes after the last block go one by one.
  constexpr uint32_t kBlock = 64;
  if (bits == 8) {
    if (factor <= 2 * kUnityGain) {
      int16_t narrow = int16_t(factor);
      walk_pages(start, end, [narrow](uint8_t* bytes, uint32_t n) {
        uint32_t i = 0;
        for (; i + kBlock <= n; i += kBlock) {
          uint8_t* b = bytes + i;
          for (uint32_t k = 0; k < kBlock; ++k) b[k] = uint8_t(scale8_narrow(int8_t(b[k]), narrow));
        }
        for (; i < n; ++i) bytes[i] = uint8_t(scale8_narrow(int8_t(bytes[i]), narrow));
      });
      return;
    }
    walk_pages(start, end, [factor](uint8_t* bytes, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(scale8(int8_t(bytes[i]), factor));
    });
  } else if (factor <= uint16_t(INT16_MAX)) {
    scale16_pages(start, end, int16_t(factor));
  } else {
    scale16_pages(start, end, factor);
  }
}

void scale_sample(uint8_t* sample, uint8_t bits, uint16_t factor) {
  if (bits == 8) {
    *sample = uint8_t(scale8(int8_t(*sample), factor));
  } else {
    write_be16(sample, scale16(read_be16(sample), factor));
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
