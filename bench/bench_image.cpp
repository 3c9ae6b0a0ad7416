// Decoding speed of our image readers against named peers, all reading the same generated
// 2048 x 2048 files (smooth and noisy content) in the same run. Every file is there twice:
// written in one call, and written as most programs write (many 64 KiB writes, closed without
// fsync: the page cache then holds it in small pages, which cost a reader more), the second
// named with "_pieces". Each benchmark also counts the page faults (minor and major) per decode:
//   stb_image       24-bit and 8-bit BMP, raw 24-bit TGA, RLE 32-bit TGA
//   MagickWand      RLE8 BMP, 8-bit and 24-bit PCX (one thread)
//   Wuffs           BMP (24-bit, 8-bit, RLE8), TGA (raw 24 and 32, RLE 32), PNG, when
//                   ../shared/peers/wuffs-v0.4.c was there at configure time
//   libspng         PNG (RGB, RGBA and palette files), when its package is installed
//   libpng, libjpeg PNG (png_read_image) and JPEG (jpeg_read_scanlines) used directly
//   fread           DDS: the same bytes read into a buffer
//   memcpy          the raw formats: a copy of the output's bytes into a fresh buffer, the floor
//                   a reader of uncompressed data is measured against
// Every decoder produces the same kind of buffer (R, G, B(, A) rows) and frees it; before timing
// each file is decoded once by ours and each peer and the bytes compared (the program stops when
// they differ). After the benchmarks the program prints, per file and peer, speed ours/peer (peer
// time over our time), by per-thread CPU time (as bench_texture and bench_gif), so that other
// load on the machine counts less; for memcpy it prints our time as a multiple of the copy's.
//
// Big buffers are kept in the heap between iterations (bench_heap.h) for every decoder alike,
// so the figures are of decoding, not of the kernel handing out fresh pages, which on some
// machines costs more than the decoding itself. `--fresh_pages` leaves malloc as it is.
#include <cstring>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
// ImageMagick's headers have an ImageInfo of their own; theirs goes by another name here.
#define ImageInfo MagickImageInfo
#include <wand/MagickWand.h>
#undef ImageInfo

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "bench/bench_heap.h"
#include "bench/time_reporter.h"
#ifdef WUFFS_PEER
#include "bench/peers/wuffs_peer.h"
#endif
#ifdef SPNG_PEER
#include <spng.h>
#endif
#include "image/d3i.h"
#include "image/image.h"
#include "texture/dxt.h"
#include "tests/support/image_writers.h"

using namespace image_writers;

namespace {

constexpr int kSide = 2048;
std::string g_dir;

uint32_t noise(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Sample k of pixel (x, y): a soft gradient with plateaus, or noise.
uint8_t sample(bool noisy, int x, int y, int k) {
  if (noisy) return uint8_t(noise(uint32_t((y * kSide + x) * 4 + k)));
  return uint8_t((x / 8) * (k + 1) + (y / 8) * (3 - k));
}

Bytes picture(bool noisy, int components) {
  Bytes p(size_t(kSide) * kSide * components);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int k = 0; k < components; ++k) p[(size_t(y) * kSide + x) * components + k] = sample(noisy, x, y, k);
  return p;
}

Bytes grey_table() {
  Bytes t;
  for (int i = 0; i < 256; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  return t;
}

std::string path_of(const std::string& name) { return g_dir + "/" + name; }

// How each file is written: "" in one call, kPieces in 64 KiB writes.
constexpr const char* kPieces = "_pieces";
constexpr size_t kPiece = size_t(64) << 10;

// The file at `name` written again beside it, name + kPieces before the extension, as many
// programs write: write() by write() of kPiece bytes, closed without fsync.
bool write_in_pieces(const std::string& name) {
  FILE* in = std::fopen(path_of(name).c_str(), "rb");
  if (!in) return false;
  Bytes bytes;
  uint8_t buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(in);
  const size_t dot = name.rfind('.');
  const std::string pieces = name.substr(0, dot) + kPieces + name.substr(dot);
  int fd = ::open(path_of(pieces).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    const size_t n = std::min(kPiece, bytes.size() - at);
    ok = ::write(fd, bytes.data() + at, n) == ssize_t(n);
  }
  return ::close(fd) == 0 && ok;
}

void write_files(bool noisy) {
  const std::string tag = noisy ? "_noisy" : "_smooth";
  Bytes rgb = picture(noisy, 3);
  Bytes rgba = picture(noisy, 4);
  Bytes idx = picture(noisy, 1);

  BmpHeader h;
  h.width = h.height = kSide;
  write_file(path_of("bmp24" + tag + ".bmp"), bmp_file(h, {}, bmp24_rows(rgb.data(), kSide, kSide)));
  h.bits = 8;
  write_file(path_of("bmp8" + tag + ".bmp"), bmp_file(h, grey_table(), bmp8_rows(idx.data(), kSide, kSide)));
  h.compression = 1;
  write_file(path_of("rle8" + tag + ".bmp"), bmp_file(h, grey_table(), bmp_rle8(idx.data(), kSide, kSide)));

  // TGA files are stored bottom-up, in B, G, R(, A) order: the bytes' meaning does not matter.
  TgaHeader t;
  t.width = t.height = kSide;
  write_file(path_of("tga24" + tag + ".tga"), tga_file(t, {}, {}, rgb));
  t.depth = 32;
  t.descriptor = 8;
  write_file(path_of("tga32" + tag + ".tga"), tga_file(t, {}, {}, rgba));
  t.image_type = 10;
  write_file(path_of("tgarle32" + tag + ".tga"), tga_file(t, {}, {}, tga_rle(rgba.data(), size_t(kSide) * kSide, 4)));

  Bytes pcx8 = pcx_header(kSide - 1, kSide - 1, 8, 1, kSide);
  for (int y = 0; y < kSide; ++y) pcx_encode_line(pcx8, idx.data() + size_t(y) * kSide, kSide);
  pcx8.push_back(12);
  Bytes table = grey_table();
  for (int i = 0; i < 256; ++i) pcx8.insert(pcx8.end(), table.begin() + 4 * i, table.begin() + 4 * i + 3);
  write_file(path_of("pcx8" + tag + ".pcx"), pcx8);
  Bytes pcx24 = pcx_header(kSide - 1, kSide - 1, 8, 3, kSide);
  Bytes plane(kSide);
  for (int y = 0; y < kSide; ++y)
    for (int k = 0; k < 3; ++k) {
      for (int x = 0; x < kSide; ++x) plane[x] = rgb[(size_t(y) * kSide + x) * 3 + k];
      pcx_encode_line(pcx24, plane.data(), kSide);
    }
  write_file(path_of("pcx24" + tag + ".pcx"), pcx24);

  write_png(path_of("png" + tag + ".png"), kSide, kSide, rgb, PngOptions());
  PngOptions rgba_png;
  rgba_png.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  write_png(path_of("pngrgba" + tag + ".png"), kSide, kSide, rgba, rgba_png);
  PngOptions palette_png;
  palette_png.colour_type = PNG_COLOR_TYPE_PALETTE;
  for (int i = 0; i < 256; ++i) palette_png.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  write_png(path_of("pngpal" + tag + ".png"), kSide, kSide, idx, palette_png);
  write_jpeg(path_of("jpeg" + tag + ".jpg"), kSide, kSide, 3, rgb.data(), 90);

  Bytes blocks;  // a DXT5 chain: the level sizes of the reader, content from the picture
  size_t chain = 0;
  for (uint32_t w = kSide, hh = kSide;; w = w > 1 ? w / 2 : 1, hh = hh > 1 ? hh / 2 : 1) {
    chain += size_t((w + 3) / 4) * ((hh + 3) / 4) * 16;
    if (w == 1 && hh == 1) break;
  }
  blocks.assign(rgba.begin(), rgba.begin() + chain);
  write_file(path_of("dds" + tag + ".dds"), dds_file(kSide, kSide, "DXT5", 12, blocks));
}

bool write_files_in_pieces() {
  for (const auto& entry : std::filesystem::directory_iterator(g_dir))
    if (!write_in_pieces(entry.path().filename().string())) return false;
  return true;
}

void count(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// Each decoder reads the file once into its own buffer and frees it; with `keep` it first copies
// the texels there, for the output check.
using Decoder = bool (*)(const std::string& path, Bytes* keep);

bool decode_ours(const std::string& path, Bytes* keep) {
  uint8_t* px = nullptr;
  uint32_t w, h, c, f;
  const bool ok = load_image(path.c_str(), &px, &w, &h, &c, &f) == IMAGE_OK;
  // DDS data stays compressed: the level's blocks are what the peer reads.
  if (ok && keep) keep->assign(px, px + (f ? dxt_data_size(w, h, f) : size_t(w) * h * c));
  benchmark::DoNotOptimize(px);
  std::free(px);
  return ok;
}

// The d3i_ entry point with its defaults (the samples as stored, which for these pictures are
// load_image's): the file read into memory, never mapped.
bool decode_d3i(const std::string& path, Bytes* keep) {
  d3i_image image{};
  const bool ok = d3i_load_file(path.c_str(), nullptr, &image) == D3I_OK;
  if (ok && keep) keep->assign(image.data, image.data + image.size);
  benchmark::DoNotOptimize(image.data);
  d3i_free(&image);
  return ok;
}

bool decode_stb(const std::string& path, Bytes* keep) {
  int w, h, n;
  stbi_uc* px = stbi_load(path.c_str(), &w, &h, &n, 0);
  if (px && keep) keep->assign(px, px + size_t(w) * h * n);
  benchmark::DoNotOptimize(px);
  stbi_image_free(px);
  return px != nullptr;
}

bool decode_magick(const std::string& path, Bytes* keep) {
  static Bytes rgb(size_t(kSide) * kSide * 3);
  MagickWand* wand = NewMagickWand();
  const bool ok = MagickReadImage(wand, path.c_str()) != MagickFalse &&
                  MagickExportImagePixels(wand, 0, 0, kSide, kSide, "RGB", CharPixel, rgb.data()) != MagickFalse;
  if (ok && keep) *keep = rgb;
  benchmark::DoNotOptimize(rgb.data());
  DestroyMagickWand(wand);
  return ok;
}

bool decode_png(const std::string& path, Bytes* keep) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  uint8_t* px = nullptr;
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    png_read_update_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    uint32_t h = png_get_image_height(png, info);
    px = static_cast<uint8_t*>(std::malloc(rowbytes * h));
    std::vector<png_bytep> rows(h);
    for (uint32_t i = 0; i < h; ++i) rows[i] = px + i * rowbytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    if (keep) keep->assign(px, px + rowbytes * h);
    ok = true;
  }
  benchmark::DoNotOptimize(px);
  std::free(px);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

bool decode_jpeg(const std::string& path, Bytes* keep) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  size_t row = size_t(cinfo.output_width) * cinfo.output_components;
  uint8_t* px = static_cast<uint8_t*>(std::malloc(row * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = px + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  if (keep) keep->assign(px, px + row * cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  benchmark::DoNotOptimize(px);
  std::free(px);
  return true;
}

bool decode_fread(const std::string& path, Bytes* keep) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  size_t bytes = size_t(std::ftell(f)) - 128;
  std::fseek(f, 128, SEEK_SET);
  uint8_t* px = static_cast<uint8_t*>(std::malloc(bytes));
  const bool ok = std::fread(px, 1, bytes, f) == bytes;
  if (ok && keep) keep->assign(px, px + bytes);
  benchmark::DoNotOptimize(px);
  std::free(px);
  std::fclose(f);
  return ok;
}

#ifdef WUFFS_PEER
bool decode_wuffs_rgb(const std::string& path, Bytes* keep) { return wuffs_decode_file(path, false, false, keep); }
bool decode_wuffs_rgba(const std::string& path, Bytes* keep) { return wuffs_decode_file(path, true, false, keep); }
bool decode_wuffs_tga_rgb(const std::string& path, Bytes* keep) { return wuffs_decode_file(path, false, true, keep); }
bool decode_wuffs_tga_rgba(const std::string& path, Bytes* keep) { return wuffs_decode_file(path, true, true, keep); }
#endif

#ifdef SPNG_PEER
// libspng's whole-image decode from the open file, to 8-bit RGB or RGBA as the file's colour
// type and transparency give (what load_png gives for files without gamma or background).
bool decode_spng(const std::string& path, Bytes* keep) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, f);
  spng_ihdr ihdr;
  spng_trns trns;
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0;
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || spng_get_trns(ctx, &trns) == 0;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t size = 0;
  uint8_t* px = nullptr;
  if (ok && spng_decoded_image_size(ctx, fmt, &size) == 0) {
    px = static_cast<uint8_t*>(std::malloc(size));
    ok = spng_decode_image(ctx, px, size, fmt, 0) == 0;
    if (ok && keep) keep->assign(px, px + size);
  } else {
    ok = false;
  }
  benchmark::DoNotOptimize(px);
  std::free(px);
  spng_ctx_free(ctx);
  std::fclose(f);
  return ok;
}
#endif

// The floor for a raw reader: its output's bytes copied into a fresh buffer. The source is read
// once beforehand (the file's pixel data in the page cache stands for it).
Bytes g_copy_source;
bool copy_output(const std::string&, Bytes* keep) {
  uint8_t* px = static_cast<uint8_t*>(std::malloc(g_copy_source.size()));
  std::memcpy(px, g_copy_source.data(), g_copy_source.size());
  if (keep) keep->assign(px, px + g_copy_source.size());
  benchmark::DoNotOptimize(px);
  std::free(px);
  return true;
}

long faults_now() {
  struct rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The page faults per iteration of the timed loop, as the counter "faults".
void count_faults(benchmark::State& state, long before) {
  state.counters["faults"] = benchmark::Counter(double(faults_now() - before) / double(std::max<int64_t>(state.iterations(), 1)));
}

void run(benchmark::State& state, Decoder decode, std::string file) {
  const std::string path = path_of(file);
  const long before = faults_now();
  for (auto _ : state)
    if (!decode(path, nullptr)) state.SkipWithError("the decoder failed");
  count_faults(state, before);
  count(state);
}

struct Peer {
  const char* name;
  Decoder decode;
  double target;  // the ratio ours/peer to reach; 0: shown for comparison only
};

// Each file with its peers. `raw`: an uncompressed format, also held to a memcpy of its output.
struct Case {
  const char* file;
  std::vector<Peer> peers;
  bool raw;
};

#ifdef WUFFS_PEER
#define WUFFS(decoder, target) Peer{"wuffs", decoder, target},
#else
#define WUFFS(decoder, target)
#endif
#ifdef SPNG_PEER
#define SPNG(target) Peer{"libspng", decode_spng, target},
#else
#define SPNG(target)
#endif

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"bmp24", {{"stb_image", decode_stb, 3.0}, WUFFS(decode_wuffs_rgb, 1.0)}, true},
      {"bmp8", {{"stb_image", decode_stb, 2.0}, WUFFS(decode_wuffs_rgb, 1.0)}, true},
      {"tga24", {{"stb_image", decode_stb, 0.9}, WUFFS(decode_wuffs_tga_rgb, 1.0)}, true},
      {"tga32", {WUFFS(decode_wuffs_tga_rgba, 1.0)}, true},
      {"tgarle32", {{"stb_image", decode_stb, 2.0}, WUFFS(decode_wuffs_tga_rgba, 1.0)}, false},
      {"rle8", {{"MagickWand", decode_magick, 3.0}, WUFFS(decode_wuffs_rgb, 1.5)}, false},
      {"pcx8", {{"MagickWand", decode_magick, 3.0}}, false},
      {"pcx24", {{"MagickWand", decode_magick, 3.0}}, true},
      {"png", {{"libpng", decode_png, 0.95}, SPNG(1.0) WUFFS(decode_wuffs_rgb, 0.0)}, false},
      {"pngrgba", {{"libpng", decode_png, 0.95}, SPNG(1.0) WUFFS(decode_wuffs_rgba, 0.0)}, false},
      {"pngpal", {{"libpng", decode_png, 0.95}, SPNG(1.0) WUFFS(decode_wuffs_rgb, 0.0)}, false},
      {"jpeg", {{"libjpeg", decode_jpeg, 0.95}}, false},
      {"dds", {{"fread", decode_fread, 0.8}}, false},
  };
  return all;
}

constexpr double kRawTarget = 1.5;     // a raw reader within this multiple of a memcpy
constexpr double kD3iRawTarget = 2.0;
// d3i_load_file of a PNG: at least this much faster than Wuffs on each picture and on their
// median, and than load_png.
constexpr double kPngEachOverWuffs = 1.15;
constexpr double kPngMedianOverWuffs = 1.2;
constexpr double kPngOverLoad = 2.0;  // d3i_load_file, which reads the file instead of mapping it

// Each case's files: the content, then how the file was written.
const std::vector<std::string>& variants() {
  static const std::vector<std::string> all = {"_smooth", std::string("_smooth") + kPieces, "_noisy",
                                               std::string("_noisy") + kPieces};
  return all;
}

// The content part of a variant (what the memcpy of the output depends on).
std::string content_of(const std::string& variant) { return variant.substr(0, variant.find(kPieces)); }

const char* extension(const std::string& file) {
  if (file.rfind("bmp", 0) == 0 || file.rfind("rle8", 0) == 0) return ".bmp";
  if (file.rfind("tga", 0) == 0) return ".tga";
  if (file.rfind("pcx", 0) == 0) return ".pcx";
  if (file.rfind("png", 0) == 0) return ".png";
  if (file == "jpeg") return ".jpg";
  return ".dds";
}

}  // namespace

int main(int argc, char** argv) {
  keep_big_buffers_in_heap(&argc, argv);
  char dir_template[] = "/tmp/bench_image_XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  g_dir = dir_template;
  MagickWandGenesis();
  SetMagickResourceLimit(ThreadResource, 1);
  for (bool noisy : {false, true}) write_files(noisy);
  if (!write_files_in_pieces()) {
    std::fprintf(stderr, "cannot write the files in pieces in %s\n", g_dir.c_str());
    return 1;
  }

  std::printf("Timing: per-thread CPU time; with --benchmark_repetitions the medians count.\n");
  for (const Case& c : cases()) {
    for (const std::string& variant : variants()) {
      std::string file = std::string(c.file) + variant + extension(c.file);
      std::string base = std::string(c.file) + variant;
      Bytes mine;
      if (!decode_ours(path_of(file), &mine)) {
        std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: ours cannot read it\n", file.c_str());
        return 1;
      }
      benchmark::RegisterBenchmark((base + "/ours").c_str(), run, decode_ours, file)->Unit(benchmark::kMillisecond);
      // Before timing: every peer gives the same bytes, or the program stops here.
      for (const Peer& peer : c.peers) {
        Bytes theirs;
        if (!peer.decode(path_of(file), &theirs) || mine != theirs) {
          std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: ours and %s %s\n", file.c_str(), peer.name,
                       theirs.empty() ? "do not both decode it" : "give different bytes");
          return 1;
        }
        std::printf("check %-22s ours and %s give the same %zu bytes\n", file.c_str(), peer.name, mine.size());
        benchmark::RegisterBenchmark((base + "/" + peer.name).c_str(), run, peer.decode, file)
            ->Unit(benchmark::kMillisecond);
      }
      {
        Bytes theirs;
        if (!decode_d3i(path_of(file), &theirs) || mine != theirs) {
          std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: load_image and d3i_load_file differ\n", file.c_str());
          return 1;
        }
        benchmark::RegisterBenchmark((base + "/d3i").c_str(), run, decode_d3i, file)->Unit(benchmark::kMillisecond);
      }
      if (c.raw && variant == content_of(variant)) {
        benchmark::RegisterBenchmark((base + "/memcpy").c_str(),
                                     [size = mine.size()](benchmark::State& state) {
                                       g_copy_source.assign(size, 1);
                                       const long before = faults_now();
                                       for (auto _ : state) copy_output("", nullptr);
                                       count_faults(state, before);
                                       count(state);
                                     })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
#ifndef WUFFS_PEER
  std::printf("wuffs: ../shared/peers/wuffs-v0.4.c was not there at configure time, left out\n");
#endif
#ifndef SPNG_PEER
  std::printf("libspng: not installed at configure time, left out\n");
#endif
  benchmark::Initialize(&argc, argv);
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Each line ends with the page faults per decode of ours (or d3i) and of the other side.
  std::printf("\n%-24s %-11s %10s %10s %9s %7s  %s\n", "file", "peer", "ours ms", "peer ms", "ours/peer", "target",
              "faults ours/peer");
  auto faults = [&](const std::string& a, const std::string& b) {
    std::printf("  %.1f/%.1f\n", reporter.faults_of(a), reporter.faults_of(b));
  };
  std::vector<double> png_over_wuffs;
  for (const Case& c : cases()) {
    for (const std::string& variant : variants()) {
      std::string base = std::string(c.file) + variant;
      const std::string ours = base + "/ours";
      auto a = reporter.ms.find(ours);
      if (a == reporter.ms.end()) continue;
      for (const Peer& peer : c.peers) {
        const std::string theirs = base + "/" + peer.name;
        auto b = reporter.ms.find(theirs);
        if (b == reporter.ms.end()) continue;
        double ratio = b->second / a->second;
        if (peer.target > 0)
          std::printf("%-24s %-11s %10.2f %10.2f %8.2fx %6.2fx%s", base.c_str(), peer.name, a->second,
                      b->second, ratio, peer.target, ratio >= peer.target ? "" : "  (missed)");
        else
          std::printf("%-24s %-11s %10.2f %10.2f %8.2fx %7s", base.c_str(), peer.name, a->second, b->second, ratio, "-");
        faults(ours, theirs);
      }
      const std::string d3i = base + "/d3i";
      auto d = reporter.ms.find(d3i);
      if (d != reporter.ms.end()) {
        std::printf("%-24s %-11s %10.2f %10.2f %7.2fx the time of load_image, target at most 1.0x%s", base.c_str(),
                    "d3i", a->second, d->second, d->second / a->second, d->second <= a->second ? "" : "  (missed)");
        faults(ours, d3i);
      }
      // The d3i_ path's own PNG decoder: against Wuffs (each picture 1.15x, their median 1.2x,
      // below) and against load_png, which is libpng.
      const std::string wuffs = base + "/wuffs";
      auto w = reporter.ms.find(wuffs);
      if (std::strncmp(c.file, "png", 3) == 0 && d != reporter.ms.end()) {
        const double over_load = a->second / d->second;
        std::printf("%-24s %-11s %10.2f %10.2f %8.2fx %6.2fx%s  (d3i against load_png)", base.c_str(), "load_png",
                    d->second, a->second, over_load, kPngOverLoad, over_load >= kPngOverLoad ? "" : "  (missed)");
        faults(d3i, ours);
        if (w != reporter.ms.end()) {
          const double over_wuffs = w->second / d->second;
          png_over_wuffs.push_back(over_wuffs);
          std::printf("%-24s %-11s %10.2f %10.2f %8.2fx %6.2fx%s  (d3i against wuffs)", base.c_str(), "wuffs",
                      d->second, w->second, over_wuffs, kPngEachOverWuffs,
                      over_wuffs >= kPngEachOverWuffs ? "" : "  (missed)");
          faults(d3i, wuffs);
        }
      }
      const std::string copy = std::string(c.file) + content_of(variant) + "/memcpy";
      auto m = reporter.ms.find(copy);
      if (m != reporter.ms.end()) {
        double multiple = a->second / m->second;
        std::printf("%-24s %-11s %10.2f %10.2f %7.2fx of memcpy, target at most %.1fx%s", base.c_str(), "memcpy",
                    a->second, m->second, multiple, kRawTarget, multiple <= kRawTarget ? "" : "  (missed)");
        faults(ours, copy);
        if (d != reporter.ms.end()) {
          multiple = d->second / m->second;
          std::printf("%-24s %-11s %10.2f %10.2f %7.2fx of memcpy, target at most %.1fx%s", base.c_str(), "d3i/memcpy",
                      d->second, m->second, multiple, kD3iRawTarget, multiple <= kD3iRawTarget ? "" : "  (missed)");
          faults(d3i, copy);
        }
      }
    }
  }
  if (!png_over_wuffs.empty()) {
    std::sort(png_over_wuffs.begin(), png_over_wuffs.end());
    const size_t n = png_over_wuffs.size();
    const double median = n % 2 ? png_over_wuffs[n / 2] : (png_over_wuffs[n / 2 - 1] + png_over_wuffs[n / 2]) / 2;
    std::printf("\nd3i PNG against wuffs, median of the %zu pictures: %.2fx, target %.2fx%s\n", n, median,
                kPngMedianOverWuffs, median >= kPngMedianOverWuffs ? "" : "  (missed)");
  }
  MagickWandTerminus();
  std::string cleanup = "rm -rf " + g_dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
