// The texture utilities against their peers, side by side in one run, each case first decoded
// once by ours and by every peer and the outputs compared (the program stops, saying where, when
// they disagree):
//   decode_dxt_level  vs bcdec (when ../shared/peers/bcdec.h was there at configure time) and
//                     libsquish DecompressImage: the same 2048 x 2048 blocks, RGBA against RGBA;
//                     DXT1 to RGB against bcdec to RGBA with the alpha dropped; and a memcpy of
//                     the same output bytes. Our figure is the path the CPU check picks; the
//                     other paths this machine runs are listed beside it.
//   bc_decode_level   vs bcdec for BC4, BC5, BC6H and BC7: the same 2048 x 2048 random blocks
//                     (BC6H and BC7 with their modes equally often), each to the shape bcdec
//                     writes: R8, R8G8, RGB half floats, RGBA8
//   resample_image    (bilinear) vs stb_image_resize (triangle filter, the same filter) and
//                     gluScaleImage (a box filter): 2048^2 -> 1024^2 and 1000 x 750 -> 1024^2, RGB
//   build_mipmaps     vs gluBuild2DMipmaps (both box filters): 2048 x 2048 RGB and RGBA, uploads
//                     included, the levels read back and compared
//   makeNormalMap     vs the window filter running sobel_normal (what it replaced): 512 and 1024
//   buildLightVolume(64) beside a memcpy of its output size (no peer)
// Times are per-thread CPU time (Google Benchmark's CPU column), the same in bench_image and
// bench_gif; with --benchmark_repetitions the medians count. Big buffers stay in the heap between
// iterations for every contender alike (`--fresh_pages` leaves malloc as it is), so the figures
// are of the work, not of the kernel handing out fresh pages.
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#if defined(HAVE_BCDEC)
#define BCDEC_IMPLEMENTATION
#include <bcdec.h>
#endif

#include "bench/bench_heap.h"
#include "bench/time_reporter.h"
#include "core/cpu_features.h"
#include "gl/extensions.h"
#include "image/bc_decode.h"
#include "image/image.h"
#include "platform/offscreen_gl.h"
#include "texture/dxt.h"
#include "texture/normal_map.h"
#include "texture/texture.h"
#include "texture/upload.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "\nOUTPUT CHECK FAILED: %s\n", what.c_str());
  std::exit(1);
}

// The largest difference per channel kind (colour, alpha) between two images of c components;
// fails when either is above its tolerance.
void check_agree(const std::string& what, const Bytes& ours, const Bytes& peer, uint32_t c, int colour_tol,
                 int alpha_tol) {
  if (ours.size() != peer.size()) fail(what + ": sizes differ");
  int colour = 0, alpha = 0;
  size_t at = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(peer[i]));
    int& worst = c == 4 && i % 4 == 3 ? alpha : colour;
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  std::printf("  check %-48s largest difference %d in colour, %d in alpha (allowed %d, %d)\n", what.c_str(), colour,
              alpha, colour_tol, alpha_tol);
  if (colour > colour_tol || alpha > alpha_tol)
    fail(what + ": byte " + std::to_string(at) + " of texel " + std::to_string(at / c) + " differs too much");
}

// Resamplers of different filters agree on a smooth picture only within the picture's noise and
// the filters' reach: the mean and largest difference are checked.
void check_close(const std::string& what, const Bytes& ours, const Bytes& peer, double mean_tol, int max_tol) {
  if (ours.size() != peer.size()) fail(what + ": sizes differ");
  double sum = 0;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(peer[i]));
    sum += d;
    worst = d > worst ? d : worst;
  }
  const double mean = sum / double(ours.size());
  std::printf("  check %-48s mean difference %.2f, largest %d (allowed %.1f, %d)\n", what.c_str(), mean, worst,
              mean_tol, max_tol);
  if (mean > mean_tol || worst > max_tol) fail(what + ": the resampled pictures differ too much");
}

Bytes random_bytes(size_t n, uint32_t seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// A smooth picture with a little noise, like the demo's textures.
Bytes picture(uint32_t w, uint32_t h, uint32_t c) {
  Bytes b(size_t(w) * h * c);
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < c; ++k) {
        const double v = 128 + 90 * std::sin(x * 0.013 + k) * std::cos(y * 0.011 - k) + int(rng() % 9) - 4;
        b[(size_t(y) * w + x) * c + k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return b;
}

uint8_t* heap_copy(const Bytes& v) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(v.size()));
  std::memcpy(p, v.data(), v.size());
  return p;
}

// ---- DXT

constexpr uint32_t kDxtSide = 2048;
constexpr size_t kDxtTexels = size_t(kDxtSide) * kDxtSide;

// Random blocks: both DXT1 colour modes and both DXT5 alpha modes about equally often.
const Bytes& dxt_blocks(uint32_t kind) {
  static std::map<uint32_t, Bytes> data;
  auto& d = data[kind];
  if (d.empty()) d = random_bytes(dxt_level_size(kDxtSide, kDxtSide, kind), kind);
  return d;
}

void ours_dxt(uint8_t* out, uint32_t kind, uint32_t c) {
  const uint8_t* src = dxt_blocks(kind).data();
  decode_dxt_level(out, src, kDxtSide, kDxtSide, c, kind);
}

void squish_dxt(uint8_t* out, uint32_t kind) {
  const int flags = kind == IMAGE_DXT1 ? squish::kDxt1 : kind == IMAGE_DXT3 ? squish::kDxt3 : squish::kDxt5;
  squish::DecompressImage(out, kDxtSide, kDxtSide, dxt_blocks(kind).data(), flags);
}

#if defined(HAVE_BCDEC)
void bcdec_dxt(uint8_t* out, uint32_t kind) {
  const uint8_t* src = dxt_blocks(kind).data();
  const size_t bb = kind == IMAGE_DXT1 ? 8 : 16, pitch = size_t(kDxtSide) * 4;
  for (uint32_t y = 0; y < kDxtSide; y += 4)
    for (uint32_t x = 0; x < kDxtSide; x += 4, src += bb) {
      uint8_t* at = out + y * pitch + x * 4;
      if (kind == IMAGE_DXT1) bcdec_bc1(src, at, int(pitch));
      else if (kind == IMAGE_DXT3) bcdec_bc2(src, at, int(pitch));
      else bcdec_bc3(src, at, int(pitch));
    }
}

// RGB from bcdec: each block to RGBA, then its alpha dropped on the way into the level.
void bcdec_dxt1_rgb(uint8_t* out) {
  const uint8_t* src = dxt_blocks(IMAGE_DXT1).data();
  const size_t pitch = size_t(kDxtSide) * 3;
  uint8_t block[64];
  for (uint32_t y = 0; y < kDxtSide; y += 4)
    for (uint32_t x = 0; x < kDxtSide; x += 4, src += 8) {
      bcdec_bc1(src, block, 16);
      for (int r = 0; r < 4; ++r) {
        uint8_t* row = out + (y + r) * pitch + x * 3;
        for (int i = 0; i < 4; ++i) std::memcpy(row + 3 * i, block + 16 * r + 4 * i, 3);
      }
    }
}
#endif

// ---- BC4 to BC7

struct BcBench {
  const char* name;
  image_detail::BcKind kind;
  size_t block_bytes, texel_bytes;
};
constexpr BcBench kBcBenches[] = {
    {"bc4_r8", image_detail::BcKind::bc4, 8, 1},
    {"bc5_rg8", image_detail::BcKind::bc5, 16, 2},
    {"bc6h_rgb16f", image_detail::BcKind::bc6h, 16, 6},
    {"bc7_rgba", image_detail::BcKind::bc7, 16, 4},
};

// Random blocks; for BC6H and BC7 the mode bits are set so that every mode comes equally often
// (random bytes alone would make half of the BC7 blocks mode 0).
const Bytes& bc_blocks(const BcBench& b) {
  static std::map<std::string, Bytes> data;
  Bytes& d = data[b.name];
  if (!d.empty()) return d;
  d = random_bytes(size_t(kDxtSide / 4) * (kDxtSide / 4) * b.block_bytes, 26);
  std::mt19937 rng(11);
  static const uint8_t bc6_modes[14] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15};
  for (size_t i = 0; i < d.size(); i += b.block_bytes) {
    if (b.kind == image_detail::BcKind::bc7) {
      const int mode = int(rng() % 8);
      d[i] = uint8_t((d[i] << (mode + 1)) | (1u << mode));
    } else if (b.kind == image_detail::BcKind::bc6h) {
      const uint8_t mode = bc6_modes[rng() % 14];
      d[i] = mode < 2 ? uint8_t((d[i] & ~3) | mode) : uint8_t((d[i] & ~31) | mode);
    }
  }
  return d;
}

void ours_bc(const BcBench& b, uint8_t* out) {
  image_detail::bc_decode_level(b.kind, bc_blocks(b).data(), kDxtSide, kDxtSide, out, size_t(kDxtSide) * b.texel_bytes);
}

#if defined(HAVE_BCDEC)
void bcdec_bc(const BcBench& b, uint8_t* out) {
  const uint8_t* src = bc_blocks(b).data();
  const size_t pitch = size_t(kDxtSide) * b.texel_bytes;
  for (uint32_t y = 0; y < kDxtSide; y += 4)
    for (uint32_t x = 0; x < kDxtSide; x += 4, src += b.block_bytes) {
      uint8_t* at = out + y * pitch + x * b.texel_bytes;
      switch (b.kind) {
        case image_detail::BcKind::bc4: bcdec_bc4(src, at, int(pitch)); break;
        case image_detail::BcKind::bc5: bcdec_bc5(src, at, int(pitch)); break;
        case image_detail::BcKind::bc6h: bcdec_bc6h_half(src, at, int(pitch / 2), 0); break;
        default: bcdec_bc7(src, at, int(pitch)); break;
      }
    }
}
#endif

// ---- registration

struct Case {
  std::string name;
  std::string ours;                          // the contender ours is measured as
  std::vector<std::string> peers;            // contenders with a ratio peer / ours
  std::string copy;                          // a memcpy of the output, when there is one
  double texels = 0;                         // for ns per texel, when wanted
};
std::vector<Case> g_cases;

// A benchmark whose every iteration runs body once; set_up runs before the loop, tear_down after.
void add(const std::string& name, std::function<void()> body, std::function<void()> set_up = {},
         std::function<void()> tear_down = {}) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    if (set_up) set_up();
    for (auto _ : state) {
      body();
      benchmark::ClobberMemory();
    }
    if (tear_down) tear_down();
  })->Unit(benchmark::kMillisecond);
}

void add_memcpy(const std::string& name, size_t bytes) {
  static std::map<size_t, std::pair<Bytes, Bytes>> buffers;
  auto& b = buffers[bytes];
  b.first = random_bytes(bytes, 3);
  b.second.assign(bytes, 0);
  add(name, [&b, bytes] {
    std::memcpy(b.second.data(), b.first.data(), bytes);
    benchmark::DoNotOptimize(b.second.data());
  });
}

void register_dxt() {
  std::printf("DXT, %u x %u random blocks:\n", kDxtSide, kDxtSide);
#if !defined(HAVE_BCDEC)
  std::printf("  bcdec skipped: ../shared/peers/bcdec.h was not there when the build was configured\n");
#endif
  struct Kind {
    const char* name;
    uint32_t kind, c;
  } kinds[] = {{"dxt1_rgba", IMAGE_DXT1, 4}, {"dxt1_rgb", IMAGE_DXT1, 3}, {"dxt3_rgba", IMAGE_DXT3, 4},
               {"dxt5_rgba", IMAGE_DXT5, 4}};
  static std::map<std::string, Bytes> outputs;
  const int chosen = dxt_path_in_use();
  for (const Kind& k : kinds) {
    Case cs;
    cs.name = k.name;
    cs.ours = cs.name + "/ours";
    const size_t bytes = kDxtTexels * k.c;
    Bytes& out = outputs[cs.name] = Bytes(bytes);
    ours_dxt(out.data(), k.kind, k.c);
    const Bytes mine = out;
    // Our other paths give the same bytes (the test suite holds them to it too).
    const int in_use = cpu_path();
    for (int p = 0; p < CPU_PATH_COUNT; ++p) {
      if (p == chosen || !(dxt_paths_available() & (1u << p))) continue;
      select_cpu_path(p);
      ours_dxt(out.data(), k.kind, k.c);
      if (out != mine) fail(cs.name + ": path " + cpu_path_name(p) + " differs from " + cpu_path_name(chosen));
    }
    select_cpu_path(in_use);
    // bcdec and libsquish replicate the high bits of 5:6:5 colours and scale DXT3 alpha by 17
    // where ours shifts and scales by 16: up to 7 apart in colour and 15 in DXT3 alpha.
    const int alpha_tol = k.kind == IMAGE_DXT3 ? 15 : 0;
#if defined(HAVE_BCDEC)
    {
      Bytes peer(bytes);
      if (k.c == 4) bcdec_dxt(peer.data(), k.kind);
      else bcdec_dxt1_rgb(peer.data());
      check_agree(cs.name + " ours / bcdec", mine, peer, k.c, 7, alpha_tol);
      const std::string name = cs.name + (k.c == 4 ? "/bcdec" : "/bcdec rgba, alpha dropped");
      cs.peers.push_back(name);
      if (k.c == 4) add(name, [&out, k] { bcdec_dxt(out.data(), k.kind); });
      else add(name, [&out] { bcdec_dxt1_rgb(out.data()); });
    }
#endif
    if (k.c == 4) {
      Bytes peer(bytes);
      squish_dxt(peer.data(), k.kind);
      check_agree(cs.name + " ours / libsquish", mine, peer, k.c, 7, alpha_tol);
      cs.peers.push_back(cs.name + "/libsquish");
      add(cs.peers.back(), [&out, k] { squish_dxt(out.data(), k.kind); });
    }
    add(cs.ours, [&out, k] { ours_dxt(out.data(), k.kind, k.c); });
    for (int p = 0; p < CPU_PATH_COUNT; ++p) {
      if (p == chosen || !(dxt_paths_available() & (1u << p))) continue;
      add(cs.name + "/ours " + cpu_path_name(p), [&out, k] { ours_dxt(out.data(), k.kind, k.c); },
          [p] { select_cpu_path(p); }, [in_use] { select_cpu_path(in_use); });
    }
    cs.copy = cs.name + "/memcpy";
    add_memcpy(cs.copy, bytes);
    cs.texels = double(kDxtTexels);
    g_cases.push_back(cs);
  }
  std::printf("  ours runs the %s path (of:", cpu_path_name(chosen));
  for (int p = 0; p < CPU_PATH_COUNT; ++p)
    if (dxt_paths_available() & (1u << p)) std::printf(" %s", cpu_path_name(p));
  std::printf(")\n");
}

void register_bc() {
  std::printf("BC4 to BC7, %u x %u random blocks:\n", kDxtSide, kDxtSide);
  static std::map<std::string, Bytes> outputs;
  for (const BcBench& b : kBcBenches) {
    Case cs;
    cs.name = b.name;
    cs.ours = cs.name + "/ours";
    const size_t bytes = kDxtTexels * b.texel_bytes;
    Bytes& out = outputs[cs.name] = Bytes(bytes);
    ours_bc(b, out.data());
#if defined(HAVE_BCDEC)
    {
      Bytes peer(bytes);
      bcdec_bc(b, peer.data());
      if (b.kind == image_detail::BcKind::bc6h) {
        // Half floats: equal bits (unsigned BC6H has no negative zero to tell apart).
        if (peer != out) fail(cs.name + ": ours and bcdec differ");
        std::printf("  check %-48s equal\n", (cs.name + " ours / bcdec").c_str());
      } else {
        // bcdec truncates the BC4/BC5 palettes that ours rounds: 1 apart at most.
        check_agree(cs.name + " ours / bcdec", out, peer, b.texel_bytes == 4 ? 4 : 1, b.texel_bytes == 4 ? 0 : 1, 0);
      }
      cs.peers.push_back(cs.name + "/bcdec");
      add(cs.peers.back(), [&out, &b] { bcdec_bc(b, out.data()); });
    }
#else
    std::printf("  bcdec skipped: ../shared/peers/bcdec.h was not there when the build was configured\n");
#endif
    add(cs.ours, [&out, &b] { ours_bc(b, out.data()); });
    cs.copy = cs.name + "/memcpy";
    add_memcpy(cs.copy, bytes);
    cs.texels = double(kDxtTexels);
    g_cases.push_back(cs);
  }
}

// ---- resampling

void register_resample() {
  std::printf("Resampling, RGB: ours bilinear; stb_image_resize triangle filter (bilinear on enlarging, a tent\n"
              "as wide as the step on reducing), linear colour space, clamped edges; gluScaleImage box filter:\n");
  const uint32_t sizes[][2] = {{2048, 2048}, {1000, 750}};
  static std::map<std::string, Bytes> sources, outputs;
  for (const auto& s : sizes) {
    const uint32_t w = s[0], h = s[1];
    Case cs;
    cs.name = "resample_" + std::to_string(w) + "x" + std::to_string(h) + "_to_1024";
    Bytes& src = sources[cs.name] = picture(w, h, 3);
    Bytes& out = outputs[cs.name] = Bytes(1024 * 1024 * 3);
    auto ours = [&src, w, h](Bytes* keep) {
      uint8_t* p = heap_copy(src);
      uint32_t ww = w, hh = h, c = 3;
      if (!resample_image(p, ww, hh, c, 1024, 1024)) fail("resample_image failed");
      if (keep) keep->assign(p, p + size_t(1024) * 1024 * 3);
      std::free(p);
    };
    auto stb = [&src, &out, w, h] {
      stbir_resize_uint8_generic(src.data(), int(w), int(h), 0, out.data(), 1024, 1024, 0, 3, STBIR_ALPHA_CHANNEL_NONE,
                                 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    };
    auto glu = [&src, &out, w, h] {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      gluScaleImage(GL_RGB, GLint(w), GLint(h), GL_UNSIGNED_BYTE, src.data(), 1024, 1024, GL_UNSIGNED_BYTE,
                    out.data());
    };
    Bytes mine;
    ours(&mine);
    stb();
    // The triangle filter is bilinear on enlarging but samples at texel centres where ours
    // aligns the corners; the box filter differs more on enlarging.
    check_close(cs.name + " ours / stb_image_resize", mine, out, 1.5, 8);
    glu();
    check_close(cs.name + " ours / gluScaleImage", mine, out, 2.0, 24);
    // Ours replaces its buffer, so each iteration copies the source first; the copy is timed
    // apart and taken off.
    add(cs.name + "/ours", [ours] { ours(nullptr); });
    add(cs.name + "/source copy", [&src] {
      uint8_t* p = heap_copy(src);
      benchmark::DoNotOptimize(p);
      std::free(p);
    });
    add(cs.name + "/stb_image_resize triangle", stb);
    add(cs.name + "/gluScaleImage box", glu);
    cs.ours = cs.name + "/ours";
    cs.copy = cs.name + "/source copy";
    cs.peers = {cs.name + "/stb_image_resize triangle", cs.name + "/gluScaleImage box"};
    g_cases.push_back(cs);
  }
}

// ---- mipmaps

GLuint g_texture = 0;

Bytes read_back_chain(uint32_t side, uint32_t c) {
  Bytes all;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (GLint level = 0; side >= 1; ++level, side /= 2) {
    Bytes one(size_t(side) * side * c);
    glGetTexImage(GL_TEXTURE_2D, level, c == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, one.data());
    all.insert(all.end(), one.begin(), one.end());
    if (side == 1) break;
  }
  return all;
}

void register_mipmaps() {
  std::printf("Mipmap chains, 2048 x 2048 (both box filters, the level uploads included):\n");
  static std::map<uint32_t, Bytes> sources;
  for (uint32_t c : {3u, 4u}) {
    Case cs;
    cs.name = std::string("mipmaps_2048_") + (c == 4 ? "rgba" : "rgb");
    Bytes& src = sources[c] = picture(2048, 2048, c);
    const GLenum format = c == 4 ? GL_RGBA : GL_RGB;
    const GLint internal = c == 4 ? GL_RGBA8 : GL_RGB8;
    auto ours = [&src, format, internal, c] {
      glBindTexture(GL_TEXTURE_2D, g_texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      build_mipmaps(GL_TEXTURE_2D, src.data(), 2048, 2048, internal, format, c);
      glFinish();
    };
    auto glu = [&src, format, internal] {
      glBindTexture(GL_TEXTURE_2D, g_texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gluBuild2DMipmaps(GL_TEXTURE_2D, internal, 2048, 2048, format, GL_UNSIGNED_BYTE, src.data());
      glFinish();
    };
    ours();
    const Bytes mine = read_back_chain(2048, c);
    glu();
    check_agree(cs.name + " ours / gluBuild2DMipmaps", mine, read_back_chain(2048, c), c, 0, 0);
    cs.ours = cs.name + "/ours";
    cs.peers = {cs.name + "/gluBuild2DMipmaps"};
    add(cs.ours, ours);
    add(cs.peers[0], glu);
    g_cases.push_back(cs);
  }
}

// ---- normal maps and the light volume

void register_normal_maps() {
  std::printf("Normal maps (makeNormalMap, a 3 x 3 Sobel) against the window filter running sobel_normal:\n");
  static std::map<uint32_t, Bytes> heights;
  for (uint32_t side : {512u, 1024u}) {
    Case cs;
    cs.name = "normal_map_" + std::to_string(side);
    Bytes& src = heights[side] = picture(side, side, 1);
    auto ours = [&src, side](Bytes* keep) {
      Texture2D t;
      t.pixels = heap_copy(src);
      t.width = t.height = side;
      t.components = 1;
      if (!t.makeNormalMap()) fail("makeNormalMap failed");
      if (keep) keep->assign(t.pixels, t.pixels + size_t(side) * side * 3);
    };
    auto window = [&src, side](Bytes* keep) {
      uint8_t* p = heap_copy(src);
      uint32_t w = side, h = side, c = 1;
      filter_neighbourhood(p, w, h, c, &sobel_normal, 1, 1, 1, 1, BORDER_CLAMP, side, side, 3, nullptr);
      if (keep) keep->assign(p, p + size_t(side) * side * 3);
      std::free(p);
    };
    Bytes a, b;
    ours(&a);
    window(&b);
    check_agree(cs.name + " ours / window filter", a, b, 3, 0, 0);
    cs.ours = cs.name + "/ours";
    cs.peers = {cs.name + "/window filter"};
    cs.copy = cs.name + "/memcpy";
    cs.texels = double(side) * side;
    add(cs.ours, [ours] { ours(nullptr); });
    add(cs.peers[0], [window] { window(nullptr); });
    // The other rows, as processors without AVX2 run them (the heights and the output in place).
    static std::map<uint32_t, Bytes> rows_out;
    Bytes& ro = rows_out[side] = Bytes(size_t(side) * side * 3);
    const struct {
      int path;
      const char* name;
    } other_rows[] = {{CPU_PATH_SSE2, "/ours sse2 rows"}, {CPU_PATH_SCALAR, "/ours portable rows"}};
    const int in_use = cpu_path();
    for (const auto& o : other_rows) {
      if (!(normal_map_paths_available() & (1u << o.path))) continue;
      select_cpu_path(o.path);
      const bool made = sobel_normal_map(src.data(), side, side, ro.data());
      select_cpu_path(in_use);
      if (!made || ro != a) fail(cs.name + o.name + " differ from makeNormalMap");
      const int path = o.path;
      add(cs.name + o.name, [&src, &ro, side] { sobel_normal_map(src.data(), side, side, ro.data()); },
          [path] { select_cpu_path(path); }, [in_use] { select_cpu_path(in_use); });
    }
    add_memcpy(cs.copy, size_t(side) * side * 3);
    g_cases.push_back(cs);
  }
  Case lv;
  lv.name = "light_volume_64";
  lv.ours = lv.name + "/ours";
  lv.copy = lv.name + "/memcpy";
  add(lv.ours, [] {
    Texture3D t;
    t.buildLightVolume(64);
    benchmark::DoNotOptimize(t.pixels);
  });
  add_memcpy(lv.copy, size_t(64) * 64 * 64 * 3);
  g_cases.push_back(lv);
}

void print_table(const TimeReporter& rep) {
  auto time = [&rep](const std::string& name) {
    auto it = rep.ms.find(name);
    return it == rep.ms.end() ? -1.0 : it->second;
  };
  std::printf("\nper-thread CPU time per run, ms; ratio = peer / ours (above 1: ours faster)\n");
  for (const Case& cs : g_cases) {
    double ours = time(cs.ours);
    if (ours < 0) continue;
    const bool resample = cs.name.rfind("resample", 0) == 0;
    if (resample && time(cs.copy) >= 0) ours -= time(cs.copy);  // the source copy taken off
    std::printf("%-28s ours %8.3f ms", cs.name.c_str(), ours);
    if (cs.texels > 0) std::printf("  %6.2f ns/texel", ours * 1e6 / cs.texels);
    if (!resample && time(cs.copy) >= 0)
      std::printf("  memcpy of the output %.3f ms = %.2f of ours", time(cs.copy), time(cs.copy) / ours);
    std::printf("\n");
    for (const std::string& peer : cs.peers) {
      const double t = time(peer);
      if (t < 0) continue;
      std::printf("    %-44s %8.3f ms  ratio %6.2f\n", peer.substr(peer.find('/') + 1).c_str(), t, t / ours);
    }
    for (const auto& [name, t] : rep.ms)
      if (name.rfind(cs.name + "/ours ", 0) == 0)
        std::printf("    %-44s %8.3f ms  (another path of ours)\n", name.substr(name.find('/') + 1).c_str(), t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  keep_big_buffers_in_heap(&argc, argv);
  // libsquish decodes blocks on every core through OpenMP; ours uses one thread, so the peer is
  // held to one as well (its library is loaded by now, so the environment is read too late).
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set_threads(1);
  OffscreenGL context;
  if (!context.create()) return 1;
  load_extensions(nullptr);
  glGenTextures(1, &g_texture);

  benchmark::Initialize(&argc, argv);
  std::printf("Timing: per-thread CPU time of the calling thread (GL work in driver threads is not counted).\n");
  std::printf("Output checks before timing:\n");
  register_dxt();
  register_bc();
  register_resample();
  register_mipmaps();
  register_normal_maps();
  std::printf("\n");
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  glDeleteTextures(1, &g_texture);
  benchmark::Shutdown();
  return 0;
}
