// make_textures: writes the demo's six texture files into a folder (default "."): the stone and
// wood colour maps as DXT1 DDS files with full mipmap chains, their 8-bit grey height maps, the
// 16 x 16 glyph grid of the font and the light corona. Everything is made here from a fixed seed,
// so every run gives the same bytes. Relies on libsquish for the DXT1 blocks, the texture
// library's box filter for the mipmap levels, libpng for the PNG files and FreeType with Debian's
// DejaVu Sans for the glyphs. Takes --help and --version; refuses any other option, with status 2.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "image/image.h"
#include "image/png_write.h"
#include "texture/upload.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// ---------------------------------------------------------------------------------------------
// Deterministic randomness and tileable noise

// splitmix64: a small generator whose sequence is the same on every compiler and library.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float uniform() { return float(next() >> 40) * (1.0f / 16777216.0f); }  // [0, 1)
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

uint32_t hash_lattice(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float lattice_value(int x, int y, uint32_t seed) {
  return float(hash_lattice(x, y, seed) >> 8) * (2.0f / 16777216.0f) - 1.0f;  // [-1, 1)
}

float quintic(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

int wrap_index(int i, int period) {
  i %= period;
  return i < 0 ? i + period : i;
}

// Value noise in [-1, 1] on a lattice of periodX x periodY cells over the unit square, so that
// it repeats exactly at u, v = 0 and 1.
float periodic_noise(float u, float v, int periodX, int periodY, uint32_t seed) {
  float x = u * float(periodX), y = v * float(periodY);
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float tx = quintic(x - fx), ty = quintic(y - fy);
  int x0 = wrap_index(ix, periodX), x1 = wrap_index(ix + 1, periodX);
  int y0 = wrap_index(iy, periodY), y1 = wrap_index(iy + 1, periodY);
  float a = lattice_value(x0, y0, seed), b = lattice_value(x1, y0, seed);
  float c = lattice_value(x0, y1, seed), d = lattice_value(x1, y1, seed);
  float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

// Fractal sum of periodic noise, each octave twice the lattice of the one before, half the
// amplitude; normalised to about [-1, 1].
float periodic_fbm(float u, float v, int periodX, int periodY, int octaves, uint32_t seed) {
  float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * periodic_noise(u, v, periodX << o, periodY << o, seed + uint32_t(o) * 101u);
    total += amplitude;
    amplitude *= 0.5f;
  }
  return sum / total;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smoothstep(float e0, float e1, float v) {
  float t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

uint8_t to_byte(float v) { return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); }

// ---------------------------------------------------------------------------------------------
// File writers

void put_u32le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// A DXT1 DDS file with the whole mipmap chain down to 1 x 1, its header filled in as DDS readers
// in general expect (flags, linear size, mipmap count, pixel format and caps), not only ours.
// Sides are powers of two, so each level halves exactly (the box filter's rule and DDS's agree).
bool write_dds_dxt1(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                    std::string* why) {
  if (!is_power_of_two(width) || !is_power_of_two(height)) {
    *why = "a side is not a power of two";
    return false;
  }
  constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                     DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
  constexpr uint32_t DDPF_FOURCC = 0x4;
  constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
  const int flags = squish::kDxt1 | squish::kColourIterativeClusterFit;

  uint32_t levels = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2)) ++levels;

  std::vector<uint8_t> out;
  out.insert(out.end(), {'D', 'D', 'S', ' '});
  put_u32le(out, 124);
  put_u32le(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE);
  put_u32le(out, uint32_t(height));
  put_u32le(out, uint32_t(width));
  put_u32le(out, uint32_t(squish::GetStorageRequirements(width, height, flags)));
  put_u32le(out, 0);  // depth
  put_u32le(out, levels);
  for (int i = 0; i < 11; ++i) put_u32le(out, 0);
  put_u32le(out, 32);  // pixel format size
  put_u32le(out, DDPF_FOURCC);
  out.insert(out.end(), {'D', 'X', 'T', '1'});
  for (int i = 0; i < 5; ++i) put_u32le(out, 0);  // bit count and the four masks
  put_u32le(out, DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP);
  for (int i = 0; i < 4; ++i) put_u32le(out, 0);  // caps2, caps3, caps4, reserved

  std::vector<uint8_t> level(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    std::memcpy(&level[i * 4], &rgb[i * 3], 3);
    level[i * 4 + 3] = 255;
  }
  for (int w = width, h = height;;) {
    size_t offset = out.size();
    out.resize(offset + size_t(squish::GetStorageRequirements(w, h, flags)));
    squish::CompressImage(level.data(), w, h, out.data() + offset, flags);
    if (w == 1 && h == 1) break;
    std::vector<uint8_t> half(size_t(std::max(1, w / 2)) * size_t(std::max(1, h / 2)) * 4);
    halve_image(half.data(), level.data(), uint32_t(w), uint32_t(h), 4);
    level.swap(half);
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }

  return write_file_atomically(path, out.data(), out.size(), why);
}

// ---------------------------------------------------------------------------------------------
// Field stone wall

struct ColourAndHeight {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> height;
};

// Irregular rounded stones: a Voronoi diagram on the torus (so the tile repeats) over a jittered
// grid of seeds, sampled through a noise warp. The distance to the nearest cell edge, softened
// at the corners, shapes each stone: mortar below a varying width, then a rounded shoulder up to
// the stone's own height, then a gently domed top.
ColourAndHeight make_fieldstone(int size) {
  struct Stone {
    float x, y;
    float top;        // height of the stone's crown, 0-255
    float r, g, b;    // base colour
    uint32_t seed;
  };
  Random random(0x5F1E1D5701EULL);
  const int grid = 7;
  const float cell = float(size) / float(grid);
  std::vector<Stone> stones;
  for (int gy = 0; gy < grid; ++gy)
    for (int gx = 0; gx < grid; ++gx) {
      Stone s;
      s.x = (float(gx) + 0.5f + random.range(-0.38f, 0.38f)) * cell;
      s.y = (float(gy) + 0.5f + random.range(-0.38f, 0.38f)) * cell;
      s.top = random.range(185.0f, 240.0f);
      float lum = random.range(92.0f, 168.0f);
      float warmth = random.range(0.02f, 0.32f);
      s.r = lum * (1.0f + 0.45f * warmth);
      s.g = lum * (1.0f + 0.08f * warmth);
      s.b = lum * (1.0f - 0.55f * warmth);
      s.seed = uint32_t(random.next());
      stones.push_back(s);
    }

  const float fsize = float(size), half = fsize * 0.5f;
  auto torus = [&](float d) { return d > half ? d - fsize : (d < -half ? d + fsize : d); };

  ColourAndHeight out;
  out.rgb.resize(size_t(size) * size_t(size) * 3);
  out.height.resize(size_t(size) * size_t(size));
  std::vector<float> dx(stones.size()), dy(stones.size()), d2(stones.size());
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float u = (float(x) + 0.5f) / fsize, v = (float(y) + 0.5f) / fsize;
      float px = float(x) + 0.5f + 11.0f * periodic_fbm(u, v, 5, 5, 3, 11u);
      float py = float(y) + 0.5f + 11.0f * periodic_fbm(u, v, 5, 5, 3, 23u);

      size_t nearest = 0;
      for (size_t i = 0; i < stones.size(); ++i) {
        dx[i] = torus(stones[i].x - px);
        dy[i] = torus(stones[i].y - py);
        d2[i] = dx[i] * dx[i] + dy[i] * dy[i];
        if (d2[i] < d2[nearest]) nearest = i;
      }
      // Distance to the bisector between the nearest seed A and each other seed B, measured from
      // the sample point: (|B|^2 - |A|^2) / (2 |B - A|). A soft minimum rounds the corners.
      const float softness = 4.5f;
      float sum = 0.0f;
      for (size_t i = 0; i < stones.size(); ++i) {
        if (i == nearest) continue;
        float ex = dx[i] - dx[nearest], ey = dy[i] - dy[nearest];
        float edge = (d2[i] - d2[nearest]) / (2.0f * std::sqrt(ex * ex + ey * ey));
        if (edge < 60.0f) sum += std::exp(-edge / softness);
      }
      float edge = sum > 0.0f ? -softness * std::log(sum) : 60.0f;

      const Stone& s = stones[nearest];
      float mortarWidth = 3.0f + 2.2f * (0.5f + 0.5f * periodic_fbm(u, v, 9, 9, 2, 37u));
      float inside = edge - mortarWidth;
      float shoulder = clamp01(inside / 15.0f);
      shoulder = 1.0f - std::pow(1.0f - shoulder, 2.4f);
      float crown = clamp01(inside / 42.0f);
      crown = 1.0f - (1.0f - crown) * (1.0f - crown);
      float coverage = smoothstep(-0.8f, 0.8f, inside);

      float grit = periodic_fbm(u, v, 128, 128, 2, 41u);
      float mortarHeight = 38.0f + 14.0f * periodic_fbm(u, v, 32, 32, 3, 43u) + 6.0f * grit;
      float surface = periodic_fbm(u, v, 24, 24, 4, s.seed % 1000u + 50u);
      float stoneHeight = mortarHeight + (s.top - 30.0f - mortarHeight) * shoulder + 30.0f * crown +
                          9.0f * surface * shoulder + 2.5f * grit;
      float height = coverage * stoneHeight + (1.0f - coverage) * mortarHeight;
      out.height[size_t(y) * size_t(size) + size_t(x)] = to_byte(height);

      // Colour: mottled per stone, weathered darker towards its edge, with fine speckles.
      float mottle = 0.80f + 0.34f * (0.5f + 0.5f * periodic_fbm(u, v, 12, 12, 5, s.seed % 1000u + 1200u));
      float speckle = periodic_noise(u, v, 256, 256, 59u);
      float fleck = speckle > 0.78f ? 0.84f : (speckle < -0.82f ? 1.12f : 1.0f);
      float shade = (0.62f + 0.38f * shoulder) * mottle * fleck;
      float mortarShade = 0.78f + 0.30f * (0.5f + 0.5f * periodic_fbm(u, v, 64, 64, 3, 61u));
      const float mortar[3] = {66.0f, 61.0f, 54.0f};
      const float base[3] = {s.r, s.g, s.b};
      uint8_t* texel = &out.rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
      for (int k = 0; k < 3; ++k)
        texel[k] = to_byte(coverage * base[k] * shade + (1.0f - coverage) * mortar[k] * mortarShade);
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Wooden planks

// Four planks across the tile, grain running along x, each with one butt joint. The growth
// rings are those of a tapered log cut near its pith: distance from the pith axis in the cut
// plane, whose depth drifts along the plank, gives the nested arches of flat-sawn boards.
ColourAndHeight make_wood(int size) {
  struct Board {
    float pith;      // across-plank position of the pith, in texels from the plank's edge
    float depth0;    // depth of the cut below the pith at the joint
    float taper;     // change of that depth along the board
    float rings;     // rings per texel
    float tint;
    float phase;
    uint32_t seed;
  };
  Random random(0x0DD1A7E5EEDULL);
  const int planks = 4;
  const int plankWidth = size / planks;
  std::vector<Board> boards;
  std::vector<float> joints;
  for (int p = 0; p < planks; ++p) {
    Board b;
    b.pith = random.range(0.15f, 0.85f) * float(plankWidth);
    b.depth0 = random.range(30.0f, 55.0f);
    b.taper = random.range(-14.0f, 14.0f);
    b.rings = random.range(0.13f, 0.19f);
    b.tint = random.range(0.86f, 1.08f);
    b.phase = random.range(0.0f, 2.0f * kPi);
    b.seed = uint32_t(random.next() % 100000u);
    boards.push_back(b);
    joints.push_back(random.range(0.0f, float(size)));
  }

  const float fsize = float(size);
  ColourAndHeight out;
  out.rgb.resize(size_t(size) * size_t(size) * 3);
  out.height.resize(size_t(size) * size_t(size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int p = y / plankWidth;
      const Board& b = boards[size_t(p)];
      float u = (float(x) + 0.5f) / fsize, v = (float(y) + 0.5f) / fsize;
      float across = float(y - p * plankWidth) + 0.5f;
      // Position along the board from its joint; the pattern jumps only there.
      float along = std::fmod(float(x) + 0.5f - joints[size_t(p)] + fsize, fsize);
      float depth = b.depth0 + b.taper * (along / fsize) + 9.0f * std::sin(2.0f * kPi * along / fsize * 1.5f + b.phase);
      float wobble = 6.0f * periodic_fbm(u, v, 6, 12, 3, b.seed + 7u);
      float off = across - b.pith + wobble;
      float radius = std::sqrt(off * off + depth * depth);
      float ring = radius * b.rings + 0.6f * periodic_fbm(u, v, 4, 16, 2, b.seed + 9u);
      float f = ring - std::floor(ring);
      // Early wood light, darkening through the year to the late wood, then an abrupt change.
      float late = std::pow(f, 4.0f);
      late = late * (1.0f - smoothstep(0.96f, 1.0f, f));

      float grain = periodic_fbm(u, v, 3, 160, 3, b.seed + 11u);
      float pores = periodic_noise(u, v, 24, 256, b.seed + 13u);
      float pore = pores > 0.7f ? (pores - 0.7f) * 1.6f : 0.0f;
      float figure = 0.5f + 0.5f * periodic_fbm(u, v, 4, 8, 3, b.seed + 17u);

      const float light[3] = {188.0f, 128.0f, 74.0f};
      const float dark[3] = {108.0f, 62.0f, 31.0f};
      float shade = b.tint * (0.90f + 0.12f * grain) * (0.92f + 0.12f * figure) * (1.0f - 0.30f * pore);

      // Grooves along the long edges of each plank and at the butt joints.
      float edgeDist = std::min(across, float(plankWidth) - across);
      float jointDist = std::min(along, fsize - along);
      float groove = std::min(edgeDist, jointDist);
      float seam = smoothstep(0.6f, 3.2f, groove);

      uint8_t* texel = &out.rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
      for (int k = 0; k < 3; ++k) {
        float c = (light[k] + (dark[k] - light[k]) * (0.78f * late)) * shade;
        texel[k] = to_byte(c * (0.35f + 0.65f * seam));
      }
      float height = 150.0f - 10.0f * late + 5.0f * grain - 6.0f * pore;
      height = 60.0f + (height - 60.0f) * seam;
      out.height[size_t(y) * size_t(size) + size_t(x)] = to_byte(height);
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Font grid

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};

bool glyph_code(int c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }

// White antialiased glyphs on black, cell c at column c mod 16 and row c div 16, for the
// printable Latin-1 codes (a code is its own Unicode code point). All glyphs share one baseline;
// the pixel size is the largest at which every glyph fits its cell with a one-texel margin, and
// each glyph's advance box is centred in its cell so that a fixed advance looks even.
bool make_font(const std::string& path, std::string* why) {
  const int cellSize = 32, gridSize = 16, imageSize = cellSize * gridSize, margin = 1;
  FT_Library library;
  if (FT_Init_FreeType(&library)) {
    *why = "FreeType does not start";
    return false;
  }
  FT_Face face = nullptr;
  for (const char* file : kFontFiles)
    if (!FT_New_Face(library, file, 0, &face)) break;
  if (!face) {
    *why = "no DejaVu Sans font found (fonts-dejavu-core)";
    FT_Done_FreeType(library);
    return false;
  }

  int pixelSize = cellSize, ascent = 0;
  for (; pixelSize > 8; --pixelSize) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    int above = 0, below = 0, widest = 0;
    for (int c = 0; c < 256; ++c) {
      if (!glyph_code(c) || FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER)) continue;
      FT_GlyphSlot g = face->glyph;
      above = std::max(above, g->bitmap_top);
      below = std::max(below, int(g->bitmap.rows) - g->bitmap_top);
      widest = std::max(widest, int(g->bitmap.width));
    }
    if (above + below <= cellSize - 2 * margin && widest <= cellSize - 2 * margin) {
      ascent = above + ((cellSize - 2 * margin) - (above + below)) / 2;
      break;
    }
  }

  std::vector<uint8_t> rgb(size_t(imageSize) * size_t(imageSize) * 3, 0);
  for (int c = 0; c < 256; ++c) {
    if (!glyph_code(c) || FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bitmap = g->bitmap;
    int advance = int(g->advance.x >> 6);
    int left = (cellSize - advance) / 2 + g->bitmap_left;
    left = std::max(margin, std::min(left, cellSize - margin - int(bitmap.width)));
    int top = margin + ascent - g->bitmap_top;
    int cellX = (c % gridSize) * cellSize, cellY = (c / gridSize) * cellSize;
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col) {
        int px = left + int(col), py = top + int(row);
        if (px < 0 || py < 0 || px >= cellSize || py >= cellSize) continue;
        uint8_t value = bitmap.buffer[int(row) * bitmap.pitch + int(col)];
        uint8_t* texel = &rgb[(size_t(cellY + py) * size_t(imageSize) + size_t(cellX + px)) * 3];
        texel[0] = texel[1] = texel[2] = value;
      }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return write_png(path.c_str(), rgb.data(), imageSize, imageSize, 3, why);
}

// ---------------------------------------------------------------------------------------------
// Corona

// A soft round glow: a bright core over a wide halo, white at the centre and exactly black from
// 58 texels out, well inside the 64-texel half side, so the sprite's square never shows.
bool make_corona(const std::string& path, std::string* why) {
  const int size = 128;
  const float centre = float(size) * 0.5f, outer = 58.0f;
  std::vector<uint8_t> rgb(size_t(size) * size_t(size) * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = float(x) + 0.5f - centre, dy = float(y) + 0.5f - centre;
      float r = std::sqrt(dx * dx + dy * dy) / outer;
      float halo = r < 1.0f ? std::pow(1.0f - r * r, 3.0f) : 0.0f;
      float core = std::exp(-r * r * 28.0f) * (r < 1.0f ? 1.0f - r : 0.0f);
      float value = std::min(1.0f, 0.62f * halo + 0.55f * core);
      value = std::pow(value, 1.15f);
      uint8_t* texel = &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
      texel[0] = texel[1] = texel[2] = to_byte(255.0f * value);
    }
  return write_png(path.c_str(), rgb.data(), size, size, 3, why);
}

const char* const kUsage = "usage: make_textures [--help] [--version] [FOLDER]\n";

[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "make_textures: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

}  // namespace

static int run(int argc, char** argv) {
  std::string folder;
  bool folderGiven = false, optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (a == "--help" || a == "-h")) {
      std::printf("%s\n"
                  "Writes the demo's six textures into FOLDER (default: the working folder), made from\n"
                  "fixed seeds so that every run writes the same bytes: Fieldstone.dds and wood.dds\n"
                  "(DXT1 with all mipmap levels), FieldstoneBump.png and WoodBump.png (grey height maps),\n"
                  "Font.png (a 16 x 16 grid of glyphs) and Corona2.png. The folder is made if need be.\n"
                  "\n"
                  "  --help     print this help and exit\n"
                  "  --version  print make_textures' version and exit\n"
                  "  --         what follows is the folder, even when it starts with '-'\n"
                  "\n"
                  "Exit status: 0 every file written, 1 a file could not be written (each is named\n"
                  "on stderr with the reason, and the others are still made), 2 a bad command line,\n"
                  "130 after SIGINT and 143 after SIGTERM (no temporary file is left).\n",
                  kUsage);
      return 0;
    } else if (!optionsEnd && a == "--version") {
      std::printf("make_textures %s\n", DEMO_VERSION);
      return 0;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      refuse("unknown option " + a);
    } else if (folderGiven) {
      refuse("one folder only: \"" + folder + "\" and \"" + a + "\"");
    } else {
      folder = a;
      folderGiven = true;
    }
  }
  if (!folderGiven) folder = ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "make_textures: cannot create the folder %s\n", folder.c_str());
    return 1;
  }
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";

  // Each file is reported on its own line and the rest still made when one cannot be written
  // (a full disk, a file-size limit); an interrupt leaves no temporary behind.
  end_on_signals_without_temporaries();
  bool ok = true;
  std::string why;
  auto check = [&](bool written, const char* name) {
    if (written) std::printf("wrote %s%s\n", prefix.c_str(), name);
    else std::fprintf(stderr, "make_textures: cannot write %s%s: %s\n", prefix.c_str(), name, why.c_str());
    std::fflush(stdout);
    ok = ok && written;
  };
  const int size = 512;
  ColourAndHeight stone = make_fieldstone(size);
  check(write_dds_dxt1(prefix + "Fieldstone.dds", size, size, stone.rgb, &why), "Fieldstone.dds");
  check(write_png((prefix + "FieldstoneBump.png").c_str(), stone.height.data(), size, size, 1, &why), "FieldstoneBump.png");
  ColourAndHeight wood = make_wood(size);
  check(write_dds_dxt1(prefix + "wood.dds", size, size, wood.rgb, &why), "wood.dds");
  check(write_png((prefix + "WoodBump.png").c_str(), wood.height.data(), size, size, 1, &why), "WoodBump.png");
  check(make_font(prefix + "Font.png", &why), "Font.png");
  check(make_corona(prefix + "Corona2.png", &why), "Corona2.png");
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  set_image_out_of_memory_exits(0);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "make_textures: out of memory\n");
    return 1;
  }
}
