// DXT block encoding, one thread: imgconv's default encoder (texture/dxt_encode.h) against
// libsquish's cluster fit (what --quality best takes) and range fit, and ImageMagick's DDS
// writer through MagickWand (when its headers were there at build time; limited to one thread),
// on 2048 x 2048 RGBA pictures: photograph-like (smooth shading, edges and grain in every
// channel, alpha a soft gradient with shapes) and flat (a few colours in hard-edged shapes, as
// drawn art and interfaces are). DXT1 is made from the opaque picture. Before timing every
// encoder encodes each case once; its blocks are decoded by libsquish (the format's own rules,
// as graphics hardware decodes: 5:6:5 colours widened by repeating their high bits) and the PSNR
// of colour (and of alpha for DXT3 and DXT5) against the picture is printed beside its time. Times are
// per-thread CPU time (Google Benchmark's CPU column); ratio = peer / ours, above 1 means ours is
// faster.
//   bench_dxt_encode --pictures DIR   writes the pictures as PNG files (photo.png, photo_rgba.png,
//                                     flat.png, flat_rgba.png) for timing the command-line tools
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

#if __has_include(<wand/MagickWand.h>)
// ImageMagick's headers have an ImageInfo of their own; theirs goes by another name here.
#define ImageInfo MagickImageInfo
#include <wand/MagickWand.h>
#undef ImageInfo
#define HAVE_MAGICKWAND 1
#endif

#include "bench/bench_heap.h"
#include "image/image.h"
#include "image/png_write.h"
#include "texture/dxt.h"
#include "texture/dxt_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSide = 2048;
constexpr size_t kTexels = size_t(kSide) * kSide;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "\nBENCH FAILED: %s\n", what.c_str());
  std::exit(1);
}

uint8_t clamp_byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

Bytes photo_like() {
  Bytes p(kTexels * 4);
  std::mt19937 rng(1);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      uint8_t* t = &p[(size_t(y) * kSide + x) * 4];
      const bool edge = ((x / 97) + (y / 131)) % 3 == 0;
      for (int k = 0; k < 3; ++k) {
        double v = 128 + 70 * std::sin(x / 97.0 + k) * std::cos(y / 131.0 - k) + 40 * std::sin((x + y) / (53.0 + 7 * k));
        if (edge) v -= 35;
        t[k] = clamp_byte(v + int(rng() % 9) - 4);
      }
      const double r = std::hypot(double(x % 512) - 256, double(y % 512) - 256);
      t[3] = clamp_byte(128 + 100 * std::sin(x / 200.0) * std::cos(y / 150.0) + (r < 120 ? 60 : 0) + int(rng() % 5) - 2);
    }
  return p;
}

Bytes flat() {
  const uint8_t colours[6][4] = {{240, 240, 235, 255}, {30, 60, 150, 255}, {200, 40, 40, 255},
                                 {250, 200, 30, 200},  {20, 20, 20, 0},    {90, 170, 90, 128}};
  Bytes p(kTexels * 4);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      // Rectangles on a grid of 150, circles of 90 on another of 333, a diagonal band.
      int c = ((x / 150) * 7 + (y / 150) * 3) % 3;
      const double dx = double(x % 333) - 166, dy = double(y % 333) - 166;
      if (dx * dx + dy * dy < 90.0 * 90.0) c = 3 + int((x / 333 + y / 333) % 2);
      if ((x + 2 * y) % 700 < 40) c = 5;
      std::memcpy(&p[(size_t(y) * kSide + x) * 4], colours[c], 4);
    }
  return p;
}

// Every block of a picture encoded in row order, the 4 x 4 texels gathered from its rows first.
void encode_ours(const Bytes& rgba, uint32_t kind, Bytes& out) {
  const size_t bb = kind == IMAGE_DXT1 ? 8 : 16;
  uint8_t block[64];
  uint8_t* o = out.data();
  for (uint32_t y = 0; y < kSide; y += 4)
    for (uint32_t x = 0; x < kSide; x += 4, o += bb) {
      for (int r = 0; r < 4; ++r) std::memcpy(block + 16 * r, &rgba[((size_t(y) + r) * kSide + x) * 4], 16);
      encode_dxt_block(o, block, kind);
    }
}

int squish_kind(uint32_t kind) { return kind == IMAGE_DXT1 ? squish::kDxt1 : kind == IMAGE_DXT3 ? squish::kDxt3 : squish::kDxt5; }

void encode_squish(const Bytes& rgba, uint32_t kind, int fit, Bytes& out) {
  squish::CompressImage(rgba.data(), int(kSide), int(kSide), out.data(), squish_kind(kind) | fit);
}

#if defined(HAVE_MAGICKWAND)
// ImageMagick's DDS file of the picture (RGB for DXT1, so that it writes no alpha), its blocks
// copied out past the 128-byte header.
void encode_magick(const Bytes& rgba, uint32_t kind, Bytes& out) {
  static Bytes rgb;
  const void* pixels = rgba.data();
  if (kind == IMAGE_DXT1) {
    rgb.resize(kTexels * 3);
    for (size_t i = 0; i < kTexels; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    pixels = rgb.data();
  }
  const char* compression = kind == IMAGE_DXT1 ? "dxt1" : kind == IMAGE_DXT3 ? "dxt3" : "dxt5";
  MagickWand* wand = NewMagickWand();
  size_t size = 0;
  unsigned char* blob = nullptr;
  if (MagickConstituteImage(wand, kSide, kSide, kind == IMAGE_DXT1 ? "RGB" : "RGBA", CharPixel, pixels) &&
      MagickSetImageFormat(wand, "DDS") && MagickSetOption(wand, "dds:compression", compression) &&
      MagickSetOption(wand, "dds:mipmaps", "0"))
    blob = MagickGetImageBlob(wand, &size);
  if (!blob || size != 128 + out.size()) fail("ImageMagick wrote no DDS file of the expected size");
  std::memcpy(out.data(), blob + 128, out.size());
  MagickRelinquishMemory(blob);
  DestroyMagickWand(wand);
}
#endif

double psnr(const Bytes& decoded, const Bytes& rgba, int first, int count) {
  double se = 0;
  for (size_t i = 0; i < kTexels; ++i)
    for (int k = first; k < first + count; ++k) se += std::pow(double(decoded[i * 4 + k]) - rgba[i * 4 + k], 2);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(kTexels) * count / se);
}

struct Row {
  std::string name;  // the benchmark's name, "dxt1 photo/ours"
  double colour = 0, alpha = -1;
};

struct Case {
  std::string name;
  std::vector<Row> rows;  // ours first
};
std::vector<Case> g_cases;

void register_cases() {
  static const Bytes photo = photo_like(), flat_art = flat();
  static std::map<std::string, Bytes> opaque, outputs;
  for (const auto& [picture, rgba_alpha] : {std::pair<const char*, const Bytes*>{"photo", &photo}, {"flat", &flat_art}}) {
    Bytes& op = opaque[picture] = *rgba_alpha;
    for (size_t i = 3; i < op.size(); i += 4) op[i] = 255;
    for (uint32_t kind : {uint32_t(IMAGE_DXT1), uint32_t(IMAGE_DXT3), uint32_t(IMAGE_DXT5)}) {
      const Bytes& src = kind == IMAGE_DXT1 ? op : *rgba_alpha;
      Case cs;
      cs.name = std::string(kind == IMAGE_DXT1 ? "dxt1" : kind == IMAGE_DXT3 ? "dxt3" : "dxt5") + " " + picture;
      Bytes& out = outputs[cs.name] = Bytes(dxt_level_size(kSide, kSide, kind));
      struct Encoder {
        const char* name;
        std::function<void()> run;
      };
      std::vector<Encoder> encoders = {
          {"ours", [&src, &out, kind] { encode_ours(src, kind, out); }},
          {"libsquish cluster fit", [&src, &out, kind] { encode_squish(src, kind, squish::kColourClusterFit, out); }},
          {"libsquish range fit", [&src, &out, kind] { encode_squish(src, kind, squish::kColourRangeFit, out); }},
      };
#if defined(HAVE_MAGICKWAND)
      encoders.push_back({"ImageMagick", [&src, &out, kind] { encode_magick(src, kind, out); }});
#endif
      for (const Encoder& e : encoders) {
        e.run();
        Bytes decoded(kTexels * 4);
        squish::DecompressImage(decoded.data(), int(kSide), int(kSide), out.data(), squish_kind(kind));
        Row row{cs.name + "/" + e.name, psnr(decoded, src, 0, 3), kind == IMAGE_DXT1 ? -1 : psnr(decoded, src, 3, 1)};
        std::printf("  %-36s colour %6.2f dB", row.name.c_str(), row.colour);
        if (row.alpha >= 0) std::printf("  alpha %6.2f dB", row.alpha);
        std::printf("\n");
        cs.rows.push_back(row);
        const std::function<void()> run = e.run;
        benchmark::RegisterBenchmark(row.name.c_str(), [run](benchmark::State& state) {
          for (auto _ : state) {
            run();
            benchmark::ClobberMemory();
          }
        })->Unit(benchmark::kMillisecond);
      }
      g_cases.push_back(cs);
    }
  }
}

// Keeps each run's CPU time per iteration (the median with repetitions) by name.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ms[name] = r.GetAdjustedCPUTime();
        medians_.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        ms[name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};

void print_table(const TimeReporter& rep) {
  std::printf("\n%u x %u, one thread; per-thread CPU time, ms; ratio = peer / ours (above 1: ours faster)\n", kSide,
              kSide);
  std::printf("%-14s %-24s %10s %8s %8s %10s %10s\n", "case", "encoder", "ms", "Mtexel/s", "ratio", "colour dB",
              "alpha dB");
  for (const Case& cs : g_cases) {
    auto ours = rep.ms.find(cs.rows[0].name);
    for (const Row& row : cs.rows) {
      auto it = rep.ms.find(row.name);
      if (it == rep.ms.end()) continue;
      const std::string encoder = row.name.substr(row.name.find('/') + 1);
      std::printf("%-14s %-24s %10.1f %8.1f", cs.name.c_str(), encoder.c_str(), it->second, kTexels / it->second / 1e3);
      if (ours != rep.ms.end()) std::printf(" %8.2f", it->second / ours->second);
      else std::printf(" %8s", "-");
      std::printf(" %10.2f", row.colour);
      if (row.alpha >= 0) std::printf(" %10.2f", row.alpha);
      std::printf("\n");
    }
  }
}

// The pictures as PNG files, opaque (RGB) and with alpha.
int write_pictures(const std::string& dir) {
  for (const auto& [name, rgba] : {std::pair<std::string, Bytes>{"photo", photo_like()}, {"flat", flat()}}) {
    Bytes rgb(kTexels * 3);
    for (size_t i = 0; i < kTexels; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    if (!write_png((dir + "/" + name + ".png").c_str(), rgb.data(), kSide, kSide, 3) ||
        !write_png((dir + "/" + name + "_rgba.png").c_str(), rgba.data(), kSide, kSide, 4))
      fail("cannot write the pictures into " + dir);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--pictures") return write_pictures(argv[2]);
  keep_big_buffers_in_heap(&argc, argv);
  // Every encoder runs on one thread: libsquish's OpenMP and ImageMagick's own threads held to one.
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set_threads(1);
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
#if defined(HAVE_MAGICKWAND)
  MagickWandGenesis();
  SetMagickResourceLimit(ThreadResource, 1);
#endif
  if (!dxt_encoder_available()) fail("this build has no fast DXT encoder (stb_dxt.h was not found)");
  benchmark::Initialize(&argc, argv);
  std::printf("PSNR of each encoder's blocks, decoded by libsquish, against the picture:\n");
#if !defined(HAVE_MAGICKWAND)
  std::printf("  ImageMagick skipped: its MagickWand headers were not there at build time\n");
#endif
  register_cases();
  std::printf("\n");
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  benchmark::Shutdown();
#if defined(HAVE_MAGICKWAND)
  MagickWandTerminus();
#endif
  return 0;
}
