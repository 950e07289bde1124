// The EMS stand-in against a flat model of EMS, on each page store: long random sequences of
// allocations, mappings (a page shown twice among them), writes through the frame, moves,
// page-map saves and restores, the driver's own reads and writes, write-backs and releases
// (and, in a second run, walks over pages in place),
// with every byte of every handle and of every mapped physical page compared after each
// step. The frame keeps copies of pages and shared views side by side; this is what keeps
// them honest.
//
// QUIVAR_EMS_MODEL_SEEDS sets the number of seeds (more run by default under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "machine/bytes.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "support/ems_bytes.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace pc98;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeeds = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kDefaultSeeds = 200;
#else
constexpr int kDefaultSeeds = 150;
#endif
#else
constexpr int kDefaultSeeds = 150;
#endif
constexpr int kSteps = 300;
constexpr uint16_t kTotalPages = 24;
constexpr uint32_t kPage = Ems::kPageBytes;
constexpr uint32_t kFrameBytes = Ems::kPhysicalPages * kPage;
constexpr uint32_t kConvBytes = 65536;

int seeds() {
  if (const char* s = std::getenv("QUIVAR_EMS_MODEL_SEEDS")) return std::max(1, std::atoi(s));
  return kDefaultSeeds;
}

struct Shown {
  uint16_t handle = Ems::kUnmapped;
  uint16_t logical = 0;
  bool operator==(const Shown&) const = default;
};

// EMS as it should be: each handle's bytes, what each physical page shows, and a piece of
// conventional memory for moves.
struct Model {
  std::map<uint16_t, std::vector<uint8_t>> handles;
  std::array<Shown, Ems::kPhysicalPages> shown{};
  std::vector<uint8_t> conv = std::vector<uint8_t>(kConvBytes);

  uint32_t free_pages() const {
    uint32_t used = 0;
    for (const auto& [h, bytes] : handles) used += uint32_t(bytes.size() / kPage);
    return kTotalPages - used;
  }
  // The byte the frame shows at `offset` (0..64K), or nullptr on an unmapped page.
  uint8_t* frame_byte(uint32_t offset) {
    const Shown& s = shown[offset / kPage];
    if (s.handle == Ems::kUnmapped) return nullptr;
    return &handles[s.handle][size_t(s.logical) * kPage + offset % kPage];
  }
};

class EmsModel {
 public:
  EmsModel(uint32_t seed, EmsStoreKind store, bool walks = false)
      : store_(store), walks_(walks), rng_(seed), m_(settings()), current_(m_), ems_(*m_.ems()) {
    uint16_t largest = 0;
    conv_segment_ = m_.conventional().allocate(uint16_t(kConvBytes / 16), &largest).ax;
    conv_ = m_.far_pointer(FarPtr{0, conv_segment_}, kConvBytes);
    std::memcpy(model_.conv.data(), conv_, kConvBytes);
  }

  void run(int steps) {
    for (step_ = 0; step_ < steps && !::testing::Test::HasFatalFailure(); ++step_) {
      one_step();
      check();
    }
    // Finally, the store itself must hold every byte once the frame shows nothing.
    if (!::testing::Test::HasFatalFailure() && !model_.handles.empty()) {
      for (uint8_t p = 0; p < Ems::kPhysicalPages; ++p) {
        ASSERT_EQ(ems_.map(p, Ems::kUnmapped, model_.handles.begin()->first), ems_status::kOk);
        model_.shown[p] = Shown{};
      }
      check();
    }
  }

 private:
  Settings settings() const { return quivar_test::scratch_settings(drive_, kTotalPages, store_); }
  uint32_t below(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  std::optional<uint16_t> some_handle() {
    if (model_.handles.empty()) return std::nullopt;
    auto it = model_.handles.begin();
    std::advance(it, below(uint32_t(model_.handles.size())));
    return it->first;
  }
  void random_bytes(uint8_t* p, size_t n) {
    uint8_t v = uint8_t(rng_());
    bool pattern = chance(50);
    for (size_t i = 0; i < n; ++i) p[i] = pattern ? uint8_t(v + i * 3) : uint8_t(rng_());
  }
  uint32_t some_length(uint32_t limit) {
    uint32_t kinds[] = {1, 2, 7, 100, kPage - 1, kPage, kPage + 5, 3 * kPage};
    uint32_t n = chance(50) ? kinds[below(8)] : below(2 * kPage);
    return std::min(n, limit);
  }

  void one_step() {
    op_ = "nothing";
    switch (below(walks_ ? 13 : 12)) {
      case 0:
        allocate();
        break;
      case 1:
        release();
        break;
      case 2:
      case 3:
      case 4:
        map();
        break;
      case 5:
      case 6:
        write_frame();
        break;
      case 7:
      case 8:
        move();
        break;
      case 9:
        page_map();
        break;
      case 10:
        driver_access();
        break;
      case 11:
        write_back();
        break;
      case 12:
        walk();
        break;
    }
  }

  void allocate() {
    uint16_t pages = uint16_t(below(8));
    uint8_t expect = pages == 0                    ? ems_status::kZeroPages
                     : pages > model_.free_pages() ? ems_status::kMoreThanFree
                                                   : ems_status::kOk;
    uint16_t h = 0;
    note(0, pages);
    ASSERT_EQ(ems_.allocate(pages, &h), expect) << where();
    if (expect == ems_status::kOk) {
      ASSERT_EQ(model_.handles.count(h), 0u) << where();
      model_.handles[h] = std::vector<uint8_t>(size_t(pages) * kPage);
    }
  }

  void release() {
    auto h = some_handle();
    if (!h || chance(5)) {
      ASSERT_EQ(ems_.release(200), ems_status::kInvalidHandle) << where();
      return;
    }
    note(1, *h);
    ASSERT_EQ(ems_.release(*h), ems_status::kOk) << where();
    model_.handles.erase(*h);
    for (Shown& s : model_.shown) {
      if (s.handle == *h) s = Shown{};
    }
    saved_.reset();  // a saved map may name it; restoring that is tested in page_map
  }

  void map() {
    auto h = some_handle();
    if (!h) return;
    uint8_t physical = uint8_t(below(Ems::kPhysicalPages));
    uint16_t pages = uint16_t(model_.handles[*h].size() / kPage);
    uint16_t logical = uint16_t(below(pages));
    uint32_t how = below(10);
    if (how == 0) {
      logical = Ems::kUnmapped;
    } else if (how == 1) {
      logical = pages;  // beyond the handle
    } else if (how <= 4) {
      // Show a page that another physical page shows already (or the same one again).
      const Shown& other = model_.shown[below(Ems::kPhysicalPages)];
      if (other.handle != Ems::kUnmapped) {
        *h = other.handle;
        logical = other.logical;
      }
    }
    note(2, physical, logical, *h);
    uint8_t status = ems_.map(physical, logical, *h);
    if (logical == Ems::kUnmapped) {
      ASSERT_EQ(status, ems_status::kOk) << where();
      model_.shown[physical] = Shown{};
    } else if (logical >= model_.handles[*h].size() / kPage) {
      ASSERT_EQ(status, ems_status::kLogicalPageOutOfRange) << where();
    } else {
      ASSERT_EQ(status, ems_status::kOk) << where();
      model_.shown[physical] = Shown{*h, logical};
    }
  }

  // Writes through the frame, across physical page boundaries when the next page is mapped
  // too (pages 0 and 1 as one window), and one physical page's write seen in another. On the
  // buffer store a page's byte is written through one physical page only between two
  // driver calls: which of two such writes came last, only shared views can tell.
  void write_frame() {
    uint32_t offset = below(kFrameBytes);
    uint32_t limit = store_ == EmsStoreKind::buffer ? kPage : kFrameBytes;
    uint32_t n = std::min({some_length(limit), limit, kFrameBytes - offset});
    for (uint32_t i = 0; i < n; ++i) {
      if (!model_.frame_byte(offset + i)) n = i;
    }
    std::vector<uint8_t> bytes(n);
    random_bytes(bytes.data(), n);
    note(3, offset, n);
    for (uint32_t i = 0; i < n; ++i) {
      ems_.frame()[offset + i] = bytes[i];
      *model_.frame_byte(offset + i) = bytes[i];
    }
  }

  // One side of a move: expanded memory, the conventional buffer, or the frame seen as
  // conventional memory (only where it shows pages).
  struct Side {
    uint8_t type = 0;
    uint16_t handle = 0;
    uint32_t address = 0;  // expanded: byte address in the handle; else a linear address
  };
  bool choose(Side* s, uint32_t length, const Side* near) {
    uint32_t kind = below(10);
    if (kind < 6) {
      auto h = some_handle();
      if (!h) return false;
      if (near && near->type == ems_move_region::kExpanded && chance(60)) {
        *h = near->handle;  // the same handle, often overlapping
      }
      uint32_t size = uint32_t(model_.handles[*h].size());
      if (length > size) return false;
      s->type = ems_move_region::kExpanded;
      s->handle = *h;
      if (near && near->handle == *h && near->type == s->type && chance(70)) {
        int64_t shift = int64_t(below(201)) - 100;
        s->address = uint32_t(std::clamp<int64_t>(int64_t(near->address) + shift, 0, size - length));
      } else {
        s->address = below(size - length + 1);
      }
      return true;
    }
    if (kind < 8) {
      if (length > kConvBytes) return false;
      s->type = ems_move_region::kConventional;
      s->address = (uint32_t(conv_segment_) << 4) + below(kConvBytes - length + 1);
      return true;
    }
    if (length > kFrameBytes) return false;
    uint32_t offset = below(kFrameBytes - length + 1);
    for (uint32_t at = offset; at < offset + length; at += 1) {
      if (!model_.frame_byte(at)) return false;
    }
    s->type = ems_move_region::kConventional;
    s->address = (uint32_t(Ems::kFrameSegment) << 4) + offset;
    return true;
  }
  uint8_t* model_byte(const Side& s, uint32_t i) {
    if (s.type == ems_move_region::kExpanded) return &model_.handles[s.handle][s.address + i];
    uint32_t frame_base = uint32_t(Ems::kFrameSegment) << 4;
    if (s.address >= frame_base) return model_.frame_byte(s.address - frame_base + i);
    return &model_.conv[s.address - (uint32_t(conv_segment_) << 4) + i];
  }
  static void put_side(uint8_t* d, size_t type_at, const Side& s) {
    d[type_at] = s.type;
    if (s.type == ems_move_region::kExpanded) {
      put_le16(d + type_at + 1, s.handle);
      put_le16(d + type_at + 3, uint16_t(s.address % kPage));
      put_le16(d + type_at + 5, uint16_t(s.address / kPage));
    } else {
      put_le16(d + type_at + 1, 0);
      put_le16(d + type_at + 3, uint16_t(s.address & 0xF));
      put_le16(d + type_at + 5, uint16_t(s.address >> 4));
    }
  }

  void move() {
    uint32_t length = some_length(4 * kPage);
    Side src, dst;
    if (!choose(&src, length, nullptr) || !choose(&dst, length, &src)) return;
    std::array<uint8_t, ems_move_region::kSize> d{};
    put_le32(&d[ems_move_region::kLength], length);
    put_side(d.data(), ems_move_region::kSourceType, src);
    put_side(d.data(), ems_move_region::kDestinationType, dst);
    bool overlap = src.type == ems_move_region::kExpanded && dst.type == src.type &&
                   src.handle == dst.handle && src.address < dst.address + length &&
                   dst.address < src.address + length;
    note(4, src.type, src.handle, src.address, dst.type, dst.handle, dst.address, length);
    ASSERT_EQ(ems_.move(d.data()), overlap ? ems_status::kOverlapMoved : ems_status::kOk) << where();
    std::vector<uint8_t> moved(length);
    for (uint32_t i = 0; i < length; ++i) moved[i] = *model_byte(src, i);
    for (uint32_t i = 0; i < length; ++i) *model_byte(dst, i) = moved[i];
    // The same region too long for its handle changes nothing.
    if (src.type == ems_move_region::kExpanded && chance(20)) {
      put_le32(&d[ems_move_region::kLength], uint32_t(model_.handles[src.handle].size()) + 1);
      ASSERT_NE(ems_.move(d.data()), ems_status::kOk) << where();
    }
  }

  void page_map() {
    note(5);
    if (!saved_ || chance(50)) {
      saved_.emplace();
      ems_.save_map(saved_->data());
      saved_shown_ = model_.shown;
      return;
    }
    ASSERT_EQ(ems_.restore_map(saved_->data()), ems_status::kOk) << where();
    model_.shown = saved_shown_;
    if (chance(20)) {
      // A map naming a handle that is gone is refused and changes nothing.
      std::array<uint8_t, Ems::kPageMapBytes> bad = *saved_;
      put_le16(&bad[0], 250);
      put_le16(&bad[2], 0);
      ASSERT_EQ(ems_.restore_map(bad.data()), ems_status::kInternalError) << where();
    }
  }

  // What the AV driver does: read or write bytes of a handle around the frame.
  void driver_access() {
    auto h = some_handle();
    if (!h) return;
    std::vector<uint8_t>& model = model_.handles[*h];
    uint32_t length = some_length(uint32_t(model.size()));
    uint32_t address = below(uint32_t(model.size()) - length + 1);
    std::vector<uint8_t> bytes(length);
    note(6, *h, address, length);
    if (chance(50)) {
      ASSERT_TRUE(ems_.read(*h, address, bytes.data(), length)) << where();
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin() + address)) << where();
    } else {
      random_bytes(bytes.data(), length);
      ASSERT_TRUE(ems_.write(*h, address, bytes.data(), length)) << where();
      std::copy(bytes.begin(), bytes.end(), model.begin() + address);
    }
    ASSERT_FALSE(ems_.read(*h, uint32_t(model.size()) - length, bytes.data(), length + 1)) << where();
  }

  // The frame's copies written back, as a look at the host memory makes them.
  void write_back() {
    note(7);
    ems_.allocated_bytes();
  }

  // A walk in place over a range of a handle (past its end at times, or empty), each page's
  // part changed as it comes: the visitor must see every byte as the model has it, what it
  // wrote must reach the store and every physical page that shows the page, and the walk's
  // physical page must show the last page walked.
  struct Visit {
    std::vector<uint8_t>* model;
    uint32_t at;
    uint8_t add;
    bool seen_right = true;
  };
  void walk() {
    auto h = some_handle();
    if (!h) return;
    std::vector<uint8_t>& model = model_.handles[*h];
    uint32_t size = uint32_t(model.size());
    uint32_t start = below(size + 1);
    uint32_t end = chance(15) ? start + some_length(3 * kPage) : start + some_length(size - start);
    uint8_t physical = uint8_t(below(Ems::kPhysicalPages));
    Visit v{&model, start, uint8_t(rng_() | 1)};
    note(8, *h, start, end, physical);
    uint8_t status = int67_walk_pages(
        *h, start, end, physical,
        [](void* context, uint8_t* bytes, uint32_t n) {
          Visit& v = *static_cast<Visit*>(context);
          v.seen_right &= std::equal(bytes, bytes + n, v.model->begin() + v.at);
          for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = uint8_t(bytes[i] * 3 + v.add);
            (*v.model)[v.at + i] = bytes[i];
          }
          v.at += n;
        },
        &v);
    ASSERT_TRUE(v.seen_right) << where();
    ASSERT_EQ(v.at, std::max(start, std::min(end, size))) << where();
    ASSERT_EQ(status, end > size ? ems_status::kLogicalPageOutOfRange : ems_status::kOk) << where();
    if (start < end && start < size)
      model_.shown[physical] = Shown{*h, uint16_t((std::min(end, size) - 1) / kPage)};
  }

  // Shared views show a write through another physical page at once, the buffer's copies
  // from the next driver call on (the reads of the handles here).
  void check() {
    ASSERT_EQ(ems_.free_pages(), model_.free_pages()) << where();
    if (store_ == EmsStoreKind::memfd) check_frame();
    for (auto& [h, model] : model_.handles) {
      scratch_.resize(model.size());
      ASSERT_TRUE(ems_.read(h, 0, scratch_.data(), uint32_t(model.size()))) << where();
      ASSERT_TRUE(scratch_ == model) << where() << " handle " << h;
    }
    check_frame();
    ASSERT_EQ(std::memcmp(conv_, model_.conv.data(), kConvBytes), 0) << where() << " conventional memory";
  }
  void check_frame() {
    for (int p = 0; p < Ems::kPhysicalPages; ++p) {
      const Shown& s = model_.shown[p];
      ASSERT_EQ(ems_.mapping(p), (std::array<uint16_t, 2>{s.handle, s.logical})) << where() << " page " << p;
      if (s.handle == Ems::kUnmapped) continue;
      const uint8_t* expect = model_.handles[s.handle].data() + size_t(s.logical) * kPage;
      ASSERT_EQ(std::memcmp(ems_.frame() + size_t(p) * kPage, expect, kPage), 0)
          << where() << " physical page " << p << " (" << (ems_.shows_shared_view(p) ? "shared" : "copy")
          << ")";
    }
  }
  std::string where() const {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
    std::string s = "at step ";
    s.append(std::to_string(step_)).append(" (").append(op_).append(") shown:");
    for (int p = 0; p < Ems::kPhysicalPages; ++p) {
      s.append(" ").append(std::to_string(model_.shown[p].handle)).append("/");
      s.append(std::to_string(model_.shown[p].logical));
      s += ems_.shows_shared_view(p) ? "s" : "c";
    }
    return s;
  }
  template <typename... T>
  void note(const T&... parts) {
    op_.clear();
    ((op_ += std::to_string(parts), op_ += ' '), ...);
  }

  EmsStoreKind store_;
  bool walks_;
  std::mt19937 rng_;
  quivar_test::ScratchDrive drive_;
  Machine m_;
  CurrentMachine current_;
  Ems& ems_;
  uint16_t conv_segment_ = 0;
  uint8_t* conv_ = nullptr;
  Model model_;
  std::optional<std::array<uint8_t, Ems::kPageMapBytes>> saved_;
  std::array<Shown, Ems::kPhysicalPages> saved_shown_{};
  std::vector<uint8_t> scratch_;
  int step_ = 0;
  std::string op_;
};

class EmsModelTest : public ::testing::TestWithParam<EmsStoreKind> {};

TEST_P(EmsModelTest, EveryByteMatchesAFlatModelOverManyRandomSequences) {
  int n = seeds();
  for (int seed = 1; seed <= n && !::testing::Test::HasFatalFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EmsModel(uint32_t(seed), GetParam()).run(kSteps);
  }
}

TEST_P(EmsModelTest, EveryByteMatchesAFlatModelWithWalksInPlaceAmongTheCalls) {
  int n = seeds();
  for (int seed = 1; seed <= n && !::testing::Test::HasFatalFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EmsModel(uint32_t(seed), GetParam(), true).run(kSteps);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, EmsModelTest, quivar_test::kEveryEmsStore, quivar_test::ems_store_name);

}  // namespace
