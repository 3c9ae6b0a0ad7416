// DDS writing for imgconv: DXT1, DXT3, DXT5, BC4 or BC5 blocks, under the legacy header or the
// DX10 one, level 0 alone or the whole chain down to
// 1 x 1, each level made from the one before by the texture library's filters (by default
// halve_image, the box filter the demo's own uploads use). The header is filled in as DDS
// readers in general expect (flags, linear size, mipmap count, pixel format, caps). Rows of
// blocks are compressed on worker threads as they are made and written in order; with the box
// filter the levels below 0 are made row by row from the picture, so the picture is the only
// large buffer (the other filters make whole levels, a third of the picture more).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "texture/dxt_encode.h"
#include "texture/mip_levels.h"
#include "tools/imgconv/imgconv.h"

#ifdef DEMO_HAVE_SQUISH
#include <squish.h>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

uint32_t half(uint32_t side) { return side > 1 ? side / 2 : 1; }

// The rows of one level of the chain, top to bottom, in the picture's own components. Level 0
// is the picture; a row of each level below is halved from the next one or two rows of the
// level above as it is asked for, so a level costs a few rows of each level above it (made again
// for each level) instead of whole levels. halve_image works on each component alone, so rows
// widened to RGBA afterwards are those of a chain halved from the widened picture.
class ChainRows {
 public:
  ChainRows(const Picture& picture, uint32_t level) : picture_(picture) {
    uint32_t w = picture.width, h = picture.height;
    for (uint32_t i = 0; i < level; ++i) {
      stages_.push_back(Stage{w, h, {}});
      w = half(w), h = half(h);
      stages_.back().rows.resize(size_t(w) * (i + 1 == level ? 4 : 2) * picture.components);
    }
  }

  // The next n (at most 4) rows of the level, one after another; they last until the next call.
  const uint8_t* take(uint32_t n) { return take(uint32_t(stages_.size()), n); }

 private:
  struct Stage {
    uint32_t aboveWidth, aboveHeight;  // the sides of the level this one is halved from
    std::vector<uint8_t> rows;
  };

  const uint8_t* take(uint32_t level, uint32_t n) {
    const size_t c = picture_.components;
    if (level == 0) {
      const uint8_t* rows = picture_.pixels + size_t(pictureRow_) * picture_.width * c;
      pictureRow_ += n;
      return rows;
    }
    Stage& s = stages_[level - 1];
    // A level one row high pairs each row with itself, as halve_image does for the whole level.
    const uint32_t pair = s.aboveHeight > 1 ? 2 : 1;
    const size_t rowBytes = size_t(half(s.aboveWidth)) * c;
    for (uint32_t i = 0; i < n; ++i)
      halve_image(s.rows.data() + i * rowBytes, take(level - 1, pair), s.aboveWidth, pair, uint32_t(c));
    return s.rows.data();
  }

  const Picture& picture_;
  std::vector<Stage> stages_;
  uint32_t pictureRow_ = 0;
};

// Rows of blocks compressed on every processor as they are handed in, and written to out in the
// order they came. Each worker takes the next row waiting, so one that falls behind holds up the
// others only once every slot is in flight. A block is made from its own 4 x 4 texels alone (those
// outside the level masked off, as libsquish's CompressImage does), so rows may be compressed in
// any order.
class BlockRows {
 public:
  // Rows up to `width` texels wide, in blocks of `kind`, on `threads` workers; every block from
  // libsquish's cluster fit when `best`. `progress` hears of each row written.
  BlockRows(uint32_t width, uint32_t kind, bool best, unsigned threads, Output* out, std::function<void()> progress)
      : kind_(kind),
        squishFlags_(kind == IMAGE_DXT1 ? squish::kDxt1 : kind == IMAGE_DXT3 ? squish::kDxt3 : squish::kDxt5),
        best_(best),
        fast_(!best && dxt_encoder_available()),
        blockBytes_(kind == IMAGE_DXT1 || kind == kBc4 ? 8 : 16),
        out_(out),
        progress_(std::move(progress)) {
    const size_t slotBytes = size_t(width) * 16 + (size_t(width) + 3) / 4 * blockBytes_;
    threads = std::max(1u, threads);
    slots_.resize(std::clamp<size_t>(kFlightBytes / slotBytes, 1, 2 * threads));
    for (size_t i = 0; i < std::min<size_t>(threads, slots_.size()); ++i) workers_.emplace_back([this] { work(); });
  }
  ~BlockRows() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  BlockRows(const BlockRows&) = delete;
  BlockRows& operator=(const BlockRows&) = delete;

  // Room for the RGBA texels of the next row of blocks, `rows` (1 to 4) rows of w texels; when
  // every slot is in flight, the oldest is waited for and written first.
  uint8_t* next(uint32_t w, uint32_t rows) {
    if (filled_ - written_ == slots_.size()) write_oldest();
    Slot& s = slots_[filled_ % slots_.size()];
    s.width = w, s.rows = rows, s.done = false;
    s.texels.resize(size_t(w) * rows * 4);
    s.blocks.resize((size_t(w) + 3) / 4 * blockBytes_);
    return s.texels.data();
  }
  // Hands in the row next() gave room for.
  void submit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
    }
    ready_.notify_one();
  }
  // Waits for every row handed in and writes them.
  void flush() {
    while (written_ < filled_) write_oldest();
  }

 private:
  // The texels and blocks in flight take about this much between them.
  static constexpr size_t kFlightBytes = size_t(2) << 20;

  struct Slot {
    std::vector<uint8_t> texels, blocks;
    uint32_t width = 0, rows = 0;
    bool done = false;
  };

  void write_oldest() {
    Slot& s = slots_[written_ % slots_.size()];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return s.done; });
    }
    out_->put(s.blocks.data(), s.blocks.size());
    ++written_;
    if (progress_) progress_();
  }

  void work() {
    for (;;) {
      size_t row;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || taken_ < filled_; });
        if (taken_ == filled_) return;
        row = taken_++;
      }
      Slot& s = slots_[row % slots_.size()];
      compress(s);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.done = true;
      }
      done_.notify_all();
    }
  }

  // Each block from its own texels: those outside the level are masked off for libsquish (as its
  // CompressImage does) and filled with copies of the nearest inside for the fast encoder, which
  // has no mask (a copy changes no endpoint it would choose).
  void compress(Slot& s) const {
    uint8_t texels[16 * 4];
    for (uint32_t x = 0; x < s.width; x += 4) {
      int mask = 0;
      bool transparent = false;
      for (uint32_t py = 0; py < 4; ++py)
        for (uint32_t px = 0; px < 4; ++px) {
          const uint32_t sy = std::min(py, s.rows - 1), sx = std::min(x + px, s.width - 1);
          const uint8_t* t = &s.texels[(size_t(sy) * s.width + sx) * 4];
          std::memcpy(texels + 4 * (4 * py + px), t, 4);
          if (py < s.rows && x + px < s.width) {
            mask |= 1 << (4 * py + px);
            transparent |= t[3] < 128;
          }
        }
      uint8_t* block = &s.blocks[x / 4 * blockBytes_];
      if (kind_ == kBc4 || kind_ == kBc5) {
        if (kind_ == kBc4) encode_bc4_block(block, texels);
        else encode_bc5_block(block, texels);
        continue;
      }
      // DXT1 keeps texels of alpha below 128 transparent in its three-colour mode, which only
      // libsquish's fits choose.
      if (fast_ && !(kind_ == IMAGE_DXT1 && transparent)) {
        encode_dxt_block(block, texels, kind_);
      } else {
        squish::CompressMasked(texels, mask, block,
                               squishFlags_ | (best_ ? squish::kColourClusterFit : squish::kColourRangeFit));
      }
    }
  }

  const uint32_t kind_;
  const int squishFlags_;
  const bool best_, fast_;
  const size_t blockBytes_;
  Output* const out_;
  const std::function<void()> progress_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_, done_;
  // Rows counted from the first: handed in, taken by a worker, written.
  size_t filled_ = 0, taken_ = 0, written_ = 0;
  bool stopping_ = false;
};

// A line on stderr, rewritten in place, saying how much of the blocks is written: shown once
// the work has run for a second, updated at most four times a second, and wiped at the end.
class Progress {
 public:
  explicit Progress(const std::string& label) : label_(label), start_(Clock::now()), last_(start_) {}
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void show(size_t done, size_t total) {
    if (label_.empty() || total == 0) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < std::chrono::milliseconds(250))) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rimgconv: %s: %3u%% of the blocks", label_.c_str(), unsigned(done * 100 / total));
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  const std::string label_;
  const Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;
};

// Levels 1 and below of the chain, each made from the one before by the filter, their alpha
// then scaled to level 0's coverage when the filter asks.
bool make_levels(const Picture& picture, const MipFilter& filter, uint32_t levels,
                 std::vector<std::vector<uint8_t>>* made, std::string* error) {
  const uint32_t c = picture.components;
  const bool coverage = filter.alphaReference >= 0;
  const double target =
      coverage ? alpha_coverage(picture.pixels, size_t(picture.width) * picture.height, c, filter.alphaReference) : 0;
  std::vector<uint8_t> unscaled, next;
  const uint8_t* above = picture.pixels;
  for (uint32_t i = 1, w = picture.width, h = picture.height; i < levels; ++i, w = half(w), h = half(h)) {
    const size_t texels = size_t(half(w)) * half(h);
    try {
      next.resize(texels * c);
      made->emplace_back(texels * c);
    } catch (const std::bad_alloc&) {
      *error = "out of memory";
      return false;
    }
    if (!halve_level(next.data(), above, w, h, c, filter)) {
      *error = mip_filter_refusal(filter, c);
      return false;
    }
    std::copy(next.begin(), next.end(), made->back().begin());
    if (coverage) keep_alpha_coverage(made->back().data(), texels, c, filter.alphaReference, target);
    unscaled.swap(next);
    above = unscaled.data();
  }
  return true;
}

}  // namespace
#endif

bool dds_writing_available() {
#ifdef DEMO_HAVE_SQUISH
  return true;
#else
  return false;
#endif
}

bool write_dds(const Picture& picture, const WriteOptions& options, Output* out, std::string* error) {
#ifndef DEMO_HAVE_SQUISH
  (void)picture, (void)options, (void)out;
  *error = "this build of imgconv has no DXT encoder (libsquish), so it cannot write .dds";
  return false;
#else
  const uint32_t w0 = picture.width, h0 = picture.height;
  if (options.mipmaps && !(power_of_two(w0) && power_of_two(h0))) {
    *error = std::to_string(w0) + " x " + std::to_string(h0) +
             " has a side that is not a power of two, which a mipmap chain needs ('imgconv resize' makes them)";
    return false;
  }
  const bool alpha = picture.components == 2 || picture.components == 4;
  const uint32_t kind = options.dxt != kDxtDefault ? options.dxt : alpha ? IMAGE_DXT5 : IMAGE_DXT1;
  const uint32_t blockBytes = kind == IMAGE_DXT1 || kind == kBc4 ? 8 : 16;

  uint32_t levels = 1;
  if (options.mipmaps)
    for (uint32_t w = w0, h = h0; w > 1 || h > 1; w = half(w), h = half(h)) ++levels;

  // A filter other than the box makes whole levels, each from the one before,
  // before anything is written.
  const MipFilter& filter = options.mipFilter;
  const bool boxChain = !filter.linear && !filter.normal && filter.alphaReference < 0;
  std::vector<std::vector<uint8_t>> made;
  if (!boxChain && levels > 1) {
    if (!make_levels(picture, filter, levels, &made, error)) return false;
  }

  constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                     DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
  constexpr uint32_t DDPF_FOURCC = 0x4;
  constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
  // The DXGI numbers of BC1, BC2, BC3, BC4 and BC5 UNORM.
  constexpr uint32_t kDxgi[] = {0, 71, 74, 77, 80, 83};
  constexpr uint32_t kDimensionTexture2d = 3;
  const char* code = options.dx10        ? "DX10"
                     : kind == IMAGE_DXT1 ? "DXT1"
                     : kind == IMAGE_DXT3 ? "DXT3"
                     : kind == IMAGE_DXT5 ? "DXT5"
                     : kind == kBc4       ? "ATI1"
                                          : "ATI2";
  const uint64_t levelBytes = uint64_t((w0 + 3) / 4) * ((h0 + 3) / 4) * blockBytes;

  std::vector<uint8_t> header;
  put32(header, 0x20534444);  // "DDS "
  put32(header, 124);
  put32(header, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE |
                    (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
  put32(header, h0);
  put32(header, w0);
  put32(header, uint32_t(std::min<uint64_t>(levelBytes, UINT32_MAX)));
  put32(header, 0);  // depth
  put32(header, levels > 1 ? levels : 0);
  for (int i = 0; i < 11; ++i) put32(header, 0);
  put32(header, 32);  // pixel format size
  put32(header, DDPF_FOURCC);
  header.insert(header.end(), code, code + 4);
  for (int i = 0; i < 5; ++i) put32(header, 0);  // bit count and the four masks
  put32(header, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
  for (int i = 0; i < 4; ++i) put32(header, 0);  // caps2, caps3, caps4, reserved
  if (options.dx10) {
    put32(header, kDxgi[kind]);
    put32(header, kDimensionTexture2d);
    put32(header, 0);  // no cube
    put32(header, 1);  // one layer
    put32(header, 0);  // alpha mode unknown
  }
  out->put(header.data(), header.size());

  size_t rowsOfBlocks = 0, rowsWritten = 0;
  for (uint32_t i = 0, h = h0; i < levels; ++i, h = half(h)) rowsOfBlocks += (h + 3) / 4;
  Progress progress(options.progressLabel);
  SpanConverter widen(picture.components, 4);
  BlockRows blocks(w0, kind, options.bestBlocks, options.jobs, out,
                   [&] { progress.show(++rowsWritten, rowsOfBlocks); });
  const size_t c = picture.components;
  for (uint32_t i = 0, w = w0, h = h0; i < levels; ++i, w = half(w), h = half(h)) {
    ChainRows rows(picture, boxChain ? i : 0);
    for (uint32_t y = 0; y < h && !out->failed(); y += 4) {
      const uint32_t n = std::min(4u, h - y);
      const uint8_t* source = boxChain || i == 0 ? rows.take(n) : made[i - 1].data() + size_t(y) * w * c;
      const uint8_t* rgba = widen.convert(source, size_t(n) * w);
      if (!rgba) {
        *error = "out of memory";
        return false;
      }
      std::memcpy(blocks.next(w, n), rgba, size_t(n) * w * 4);
      blocks.submit();
    }
  }
  blocks.flush();
  return true;
#endif
}
