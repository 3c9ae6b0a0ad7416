// imgconv: the image library's d3i_ readers and the texture library's filters as a texture tool.
// Reports on pictures from their headers, converts them (or any surface of a DDS file) to the
// format their output name asks for, resizes them (to powers of two, a size or a percentage),
// builds mipmap chains, makes normal maps from height maps and writes DDS files of DXT, BC4 or
// BC5 blocks. The command line is checked whole before any file is read; every
// output file is written whole or not at all.
#include <strings.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8_paths.h"
#include "image/d3i.h"
#include "image/dds_d3i.h"
#include "image/formats.h"
#include "image/image.h"
#include "platform/file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sched.h>
#include <unistd.h>
#endif
#include "texture/dxt.h"
#include "texture/mip_levels.h"
#include "texture/normal_map.h"
#include "texture/resample.h"
#include "tools/imgconv/imgconv.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

namespace {

const char* const kHelp =
    "usage: imgconv info FILE...\n"
    "       imgconv COMMAND [OPTIONS] FILE OUT\n"
    "       imgconv COMMAND [OPTIONS] FILE... -o DIR\n"
    "\n"
    "Reads BMP, PCX, TGA, PNG, JPEG, GIF, DDS and PAM/PPM/PGM files (chosen by extension) and\n"
    "writes the format of the output's extension: .png .pam .ppm .pgm .bmp .tga .jpg .dds.\n"
    "FILE \"-\" is standard input (its format told by its content); OUT \"-\" is standard\n"
    "output, in the type of --to.\n"
    "\n"
    "Samples are read as the file stores them: a PNG's alpha is kept whatever its background\n"
    "(bKGD) says, no gamma is applied, grey stays grey, 16-bit samples stay 16-bit in .png and\n"
    ".pam outputs (8-bit elsewhere); a CMYK JPEG becomes RGB; a GIF animation gives its first\n"
    "frame; DDS blocks (BC1 to BC7) are decoded as their formats define them. --strict gives the\n"
    "classic readers' pixels instead: PNG composited over its background with gamma 2.2, grey\n"
    "as RGB, 16 bits stripped; DXT decoded by the demo's own rules; CMYK as four samples (.pam).\n"
    "\n"
    "commands:\n"
    "  info       one line of JSON per file (\"-\": standard input): result, width, height,\n"
    "             components, format word, the reader, levels, a description (\"RGB\",\n"
    "             \"BC7_UNORM_SRGB, 12 levels, cube\"), then the stored layout (grey, grey+alpha,\n"
    "             palette, RGB, RGBA, CMYK, blocks), bits, EXIF orientation, srgb, gamma, icc,\n"
    "             faces, layers and depth; on failure the reason; with --text one line in words\n"
    "             instead (name, format, size, layout, bit depth, levels, file size, then cube,\n"
    "             layers, orientation and colour where the file states them). Only the headers\n"
    "             are read: a file whose headers pass but whose data is damaged reports result 0\n"
    "             here and fails when converted\n"
    "  convert    the picture as it is (DDS input: the surface --level, --face and --layer\n"
    "             name, level 0 of face 0 of layer 0 by default, decoded)\n"
    "  resize [WxH | N%]\n"
    "             to W x H texels, or N percent of each side; without a size each side is rounded\n"
    "             to the nearer power of two (down below 1.5 x 2^n, up from there) and the picture\n"
    "             resampled bilinearly, as the demo's uploads do\n"
    "  mipmaps    the chain down to 1 x 1 (box-filtered unless told otherwise): one .dds holding\n"
    "             every level, or one file per level for other types (NAME_0.png is the picture\n"
    "             itself, NAME_1.png half its size, ...); the sides must be powers of two\n"
    "  normalmap  an RGB normal map from a grey or RGB height map (Sobel filter, clamped edges)\n"
    "\n"
    "options:\n"
    "  -o, --out DIR      write each FILE into DIR, named by its own name and the type of --to\n"
    "  --to EXT           the output type for -o and for \"-\" (png, jpg, dds, ...); default png,\n"
    "                     or dds with --dxt1/3/5 or --mipmaps\n"
    "  --quality N        JPEG quality from 1 to 100 (default 90)\n"
    "  --quality best     DDS blocks from libsquish's cluster fit (slow; JPEG: quality 100);\n"
    "                     --quality fast, the default, takes the fast block encoder\n"
    "  --dxt1, --dxt3, --dxt5, --bc4, --bc5\n"
    "                     the DDS block format (default DXT1, or DXT5 for pictures with alpha);\n"
    "                     BC4 holds red (grey for a grey picture), BC5 red and green (normal maps)\n"
    "  --dx10             a DDS output with the DX10 header, naming the DXGI format\n"
    "  --mipmaps          a DDS output holds the whole mipmap chain\n"
    "  --level N, --face N, --layer N\n"
    "                     the DDS surface read: mipmap level, cube face (in the file's order),\n"
    "                     array layer or volume slice, each from 0 (default 0)\n"
    "  --flip             the picture read bottom row first\n"
    "  --orient           the EXIF orientation applied (the picture as it is meant to be seen)\n"
    "  --strict           the classic readers' pixels (see above)\n"
    "  --jobs N           threads that compress DDS blocks (default: the processors this\n"
    "                     process may use)\n"
    "  --filter box|triangle|lanczos\n"
    "                     resize's filter (default lanczos for a size, bilinear for powers of two)\n"
    "  --linear           mipmaps of sRGB colour averaged in linear light\n"
    "  --normal           mipmaps of a normal map, each texel renormalised\n"
    "  --alpha-coverage REF\n"
    "                     mipmaps of a cut-out texture keep the share of texels whose alpha is\n"
    "                     above REF (0 to 255, or a fraction such as 0.5)\n"
    "  --text             info in words, one line a file\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Several files end with a summary on stderr (\"16 converted, 2 failed\").\n"
    "exit status: 0 done, 1 a file could not be read or written (each says why, and the\n"
    "rest are still done), 2 a bad command line, 130 after SIGINT and 143 after SIGTERM\n"
    "(the file being written is left out, with no temporary)\n";

[[noreturn]] void bad_usage(const std::string& why) {
  std::fprintf(stderr, "imgconv: %s\n(imgconv --help lists the commands and options)\n", why.c_str());
  std::exit(2);
}

enum class Command { Info, Convert, Resize, Mipmaps, NormalMap };

struct Job {
  std::string input;
  std::string output;
};

// resize's size: none (powers of two), W x H, or a percentage of each side.
struct Geometry {
  enum Kind { None, Size, Percent } kind = None;
  uint32_t width = 0, height = 0;
  double percent = 0;
};

constexpr int kFilterBilinear = -1;  // resample_image, the demo's own sampling

struct CommandLine {
  Command command = Command::Convert;
  WriteOptions write;
  Geometry geometry;
  int filter = kFilterBilinear;
  bool filterGiven = false;
  bool infoText = false;
  bool flip = false, orient = false, strict = false;  // D3I_FLIP_Y, D3I_APPLY_ORIENTATION, D3I_STRICT
  uint32_t level = 0, face = 0, layer = 0;            // the surface of a DDS file converted
  bool surfaceGiven = false;
  bool jobsGiven = false;
  bool mipFilterGiven = false;
  std::string outDir;
  std::string to;  // the output type for -o and "-", as an extension with its dot (default .png,
                   // or .dds with a DXT option)
  std::vector<std::string> files;
};

const char* result_name(int result) {
  switch (result) {
    case IMAGE_OK: return "IMAGE_OK";
    case IMAGE_ERR_OPEN: return "IMAGE_ERR_OPEN";
    case IMAGE_ERR_FORMAT: return "IMAGE_ERR_FORMAT";
    case IMAGE_ERR_DECODE: return "IMAGE_ERR_DECODE";
    default: return "unknown result";
  }
}

// The reader for the path, by its extension among the formats d3i_ reads: "PNG", "DDS", "PNM",
// ...; for "-" the one standard input's content named once read; null for none.
const char* standard_input_reader = nullptr;
const image_detail::ImageFormat* format_for(const std::string& path) {
  return image_detail::format_by_extension(path.c_str(), image_detail::kSeenByD3i);
}
const char* reader_name(const std::string& path) {
  if (path == "-") return standard_input_reader;
  const image_detail::ImageFormat* format = format_for(path);
  return format ? format->name : nullptr;
}

// The report's result numbers are the image library's IMAGE_ codes, which scripts already read.
int classic_result(int d3i_result) {
  switch (d3i_result) {
    case D3I_OK: return IMAGE_OK;
    case D3I_ERR_OPEN:
    case D3I_ERR_IO: return IMAGE_ERR_OPEN;
    case D3I_ERR_DECODE:
    case D3I_ERR_MEMORY: return IMAGE_ERR_DECODE;
    default: return IMAGE_ERR_FORMAT;
  }
}

// A failure: its IMAGE_ code and its reason in words.
struct Failure {
  int result = IMAGE_OK;
  std::string reason;
};

// Why a d3i_ call failed, in words: the library's own reason where it gives one.
Failure failure_of(const std::string& path, int d3i_result) {
  Failure f{classic_result(d3i_result), d3i_error_text()};
  const char* reader = reader_name(path);
  if (!f.reason.empty()) {
    // Reasons are named by their reader ("GIF: out of memory"), but for a file that cannot be read at all.
    const std::string prefix = reader ? std::string(reader) + ":" : std::string();
    if (reader && f.result != IMAGE_ERR_OPEN && f.reason.compare(0, prefix.size(), prefix) != 0)
      f.reason = std::string(reader) + ": " + f.reason;
    return f;
  }
  switch (f.result) {
    case IMAGE_ERR_OPEN: f.reason = "the file cannot be opened (missing, not a regular file, or not readable)"; break;
    case IMAGE_ERR_DECODE: f.reason = std::string("the ") + (reader ? reader : "") + " decoder failed on the data"; break;
    default: f.reason = d3i_result_name(d3i_result); break;
  }
  return f;
}

// The refusal of a file whose name no reader serves.
Failure no_reader(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  return {IMAGE_ERR_FORMAT, dot == std::string::npos ? "the name has no extension, so no reader serves it"
                                                     : "no reader serves the extension \"" + path.substr(dot) + "\""};
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// Standard input's bytes, whole.
bool read_standard_input(std::vector<uint8_t>* bytes) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  return !std::ferror(stdin);
}

// The format the bytes' content names among those d3i_ reads, or null.
const char* reader_by_content(const std::vector<uint8_t>& b) {
  const image_detail::ImageFormat* format = image_detail::format_by_content(b.data(), b.size(), image_detail::kSeenByD3i);
  return format ? format->name : nullptr;
}

// A file's first bytes (enough for a DDS header and its DX10 extension) and its size.
struct FileStart {
  bool opened = false;
  uint8_t head[148];
  size_t got = 0;
  uint8_t tail[image_detail::kTailBytes];
  size_t tail_got = 0;
  uint64_t size = 0;
};

FileStart read_file_start(const std::string& path) {
  FileStart s;
  if (!platform_is_regular_file(path.c_str())) return s;
  FILE* f = std::fopen(platform_native_path(path.c_str()).c_str(), "rb");
  if (!f) return s;
  s.opened = true;
  s.got = std::fread(s.head, 1, sizeof s.head, f);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(platform_native_path(path.c_str()), ec);
  s.size = ec ? s.got : uint64_t(size);
  if (s.size >= sizeof s.tail && std::fseek(f, -long(sizeof s.tail), SEEK_END) == 0)
    s.tail_got = std::fread(s.tail, 1, sizeof s.tail, f);
  std::fclose(f);
  return s;
}

// Whether the content is that of the format the name chooses: the reader is chosen by the
// extension, as it always was, and a file whose bytes are another format's is refused rather
// than read as that one.
bool content_fits(const std::string& path, const FileStart& s, Failure* failure) {
  const image_detail::ImageFormat* named = format_for(path);
  if (!named) {
    *failure = no_reader(path);
    return false;
  }
  if (!s.opened) return true;  // the load says why it cannot be opened
  const image_detail::ImageFormat* content = image_detail::format_by_content(
      s.head, s.got, s.tail_got ? s.tail : nullptr, s.tail_got, s.size, image_detail::kSeenByD3i);
  if (content == named) return true;
  const std::string name = named->name;
  failure->result = IMAGE_ERR_FORMAT;
  failure->reason = content ? name + ": the content is a " + content->name + " file"
                    : named->signature ? name + ": no " + name + " signature"
                                       : name + ": the headers are not those of a " + name + " file";
  return false;
}

uint32_t d3i_flags(const CommandLine& cl) {
  return (cl.flip ? D3I_FLIP_Y : 0u) | (cl.orient ? D3I_APPLY_ORIENTATION : 0u) | (cl.strict ? D3I_STRICT : 0u);
}

// The image library's format word for the report: IMAGE_RAW for samples, the block kind
// (1 DXT1/BC1, 2 DXT3/BC2, 3 DXT5/BC3, then 4 BC4 to 7 BC7, whatever their SRGB or SNORM
// variant) with IMAGE_HAS_MIPMAPS for a chain.
uint32_t format_word(const d3i_image& stored) {
  if (stored.format == D3I_RAW || stored.format == D3I_RGBA16F) return IMAGE_RAW;
  const uint32_t kind = stored.format > 16 ? stored.format - 16 : stored.format;
  return kind | (stored.levels > 1 ? IMAGE_HAS_MIPMAPS : 0u);
}

// Components of the picture as converting it gives them. BC1 counts as RGB, as DXT1 always
// has: its one bit of alpha is seen only in the texels. `decoded` holds blocks under --strict,
// whose DXT blocks are decoded by imgconv itself.
uint32_t report_components(const d3i_image& stored, const d3i_image& decoded) {
  switch (stored.format > 16 ? stored.format - 16 : stored.format) {
    case D3I_BC1: return 3;
    case D3I_BC4: return 1;
    case D3I_BC5:
    case D3I_BC6H: return 3;
    default: break;
  }
  return decoded.format == D3I_RAW || decoded.format == D3I_RGBA16F ? decoded.components : 4;
}

const char* layout_word(uint32_t layout) {
  switch (layout) {
    case D3I_LAYOUT_GREY: return "grey";
    case D3I_LAYOUT_GREY_ALPHA: return "grey+alpha";
    case D3I_LAYOUT_PALETTE: return "palette";
    case D3I_LAYOUT_RGB: return "RGB";
    case D3I_LAYOUT_RGBA: return "RGBA";
    case D3I_LAYOUT_CMYK: return "CMYK";
    case D3I_LAYOUT_BLOCKS: return "blocks";
    default: return "unknown";
  }
}

// What the file holds, from its headers, as d3i_info_ reads them: the stored picture and the
// one converting it would give (blocks decoded).
struct Report {
  Failure failure;
  d3i_image stored{}, decoded{};
  uint64_t fileBytes = 0;
  std::string description;  // "RGB", "BC7_UNORM_SRGB, 12 levels, cube"
};

Report examine(const std::string& path, const CommandLine& cl) {
  Report r;
  std::vector<uint8_t> input;
  FileStart start;
  const uint32_t flags = d3i_flags(cl);
  d3i_options stored{}, decoded{};
  stored.flags = flags;
  stored.bits = cl.strict ? 8 : 16;  // the depth the file stores (a strict call knows 8 bits only)
  decoded.flags = flags | (cl.strict ? 0u : D3I_DECODE_BLOCKS);
  int result;
  if (path == "-") {
    if (!read_standard_input(&input)) {
      r.failure = {IMAGE_ERR_OPEN, "cannot read standard input"};
      return r;
    }
    r.fileBytes = input.size();
    standard_input_reader = reader_by_content(input);
    result = d3i_info_memory(input.data(), input.size(), &stored, &r.stored);
    if (result == D3I_OK) result = d3i_info_memory(input.data(), input.size(), &decoded, &r.decoded);
    start.got = std::min(input.size(), sizeof start.head);
    std::memcpy(start.head, input.data(), start.got);
  } else {
    start = read_file_start(path);
    r.fileBytes = start.size;
    if (!content_fits(path, start, &r.failure)) return r;
    result = d3i_info_file(path.c_str(), &stored, &r.stored);
    if (result == D3I_OK) result = d3i_info_file(path.c_str(), &decoded, &r.decoded);
  }
  if (result != D3I_OK) {
    r.failure = failure_of(path, result);
    r.stored = r.decoded = d3i_image{};
    return r;
  }
  char text[96];
  if (image_detail::dds_describe(start.head, start.got, &r.stored, text, sizeof text)) {
    r.description = text;
  } else {
    const uint32_t c = r.decoded.components;
    r.description = c == 1 ? "grey" : c == 2 ? "grey, alpha" : c == 3 ? "RGB"
                    : c == 4 ? (r.stored.layout == D3I_LAYOUT_CMYK ? "CMYK" : "RGBA")
                             : std::to_string(c) + " components";
  }
  return r;
}

// 1234B, 12.1KiB, 3.4MiB, 1.2GiB
std::string file_size_words(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + "B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = double(bytes) / 1024;
  int u = 0;
  for (; v >= 1024 && u < 3; ++u) v /= 1024;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%s", v, units[u]);
  return text;
}

// The colour the file states, in words: "sRGB", "gamma 0.45455", "ICC", or "" for none.
std::string colour_words(const d3i_image& i) {
  std::string words;
  auto add = [&](const std::string& w) { words += (words.empty() ? "" : " ") + w; };
  if (i.color & D3I_COLOR_SRGB) add("sRGB");
  if (i.color & D3I_COLOR_GAMMA) {
    char g[32];
    std::snprintf(g, sizeof g, "gamma %.5g", double(i.gamma));
    add(g);
  }
  if (i.color & D3I_COLOR_ICC) add("ICC");
  return words;
}

// The JSON report's first five values are what scripts read; the rest follow them, the stored
// layout, bit depth, orientation, colour and surfaces last.
int info(const std::string& path, const CommandLine& cl) {
  const Report r = examine(path, cl);
  const int result = r.failure.result;
  const d3i_image& s = r.stored;
  const char* reader = reader_name(path);
  if (cl.infoText) {
    if (result != IMAGE_OK) {
      std::fprintf(stderr, "imgconv: %s: %s (%s)\n", path.c_str(), r.failure.reason.c_str(), result_name(result));
      return 1;
    }
    const std::string colour = colour_words(s);
    std::printf("%s %s %ux%u %s %u-bit %u %s %s", path.c_str(), reader ? reader : "-", s.width, s.height,
                s.layout == D3I_LAYOUT_BLOCKS ? r.description.substr(0, r.description.find(',')).c_str()
                                              : layout_word(s.layout),
                s.bits, s.levels, s.levels == 1 ? "level" : "levels", file_size_words(r.fileBytes).c_str());
    if (s.faces == 6) std::printf(" cube");
    if (s.layers > 1) std::printf(" %u layers", s.layers);
    if (s.depth > 1) std::printf(" %u slices", s.depth);
    if (s.orientation > 1) std::printf(" orientation %u", s.orientation);
    if (!colour.empty()) std::printf(" %s", colour.c_str());
    std::printf("\n");
    return 0;
  }
  const uint32_t components = result == IMAGE_OK ? report_components(s, r.decoded) : 0;
  std::string line = "{\"result\": " + std::to_string(result) + ", \"width\": " + std::to_string(s.width) +
                     ", \"height\": " + std::to_string(s.height) + ", \"components\": " + std::to_string(components) +
                     ", \"format\": " + std::to_string(format_word(s)) + ", \"file\": " + json_text(path) +
                     ", \"reader\": " + (reader ? json_text(reader) : std::string("null"));
  if (result == IMAGE_OK) {
    char gamma[32];
    std::snprintf(gamma, sizeof gamma, "%.5g", double(s.gamma));
    line += ", \"levels\": " + std::to_string(s.levels) + ", \"description\": " + json_text(r.description) +
            ", \"layout\": " + json_text(layout_word(s.layout)) + ", \"bits\": " + std::to_string(s.bits) +
            ", \"orientation\": " + std::to_string(s.orientation) +
            ", \"srgb\": " + (s.color & D3I_COLOR_SRGB ? "true" : "false") +
            ", \"gamma\": " + (s.color & D3I_COLOR_GAMMA ? std::string(gamma) : std::string("null")) +
            ", \"icc\": " + (s.color & D3I_COLOR_ICC ? "true" : "false") + ", \"faces\": " + std::to_string(s.faces) +
            ", \"layers\": " + std::to_string(s.layers) + ", \"depth\": " + std::to_string(s.depth);
  } else {
    line += ", \"error\": " + json_text(result_name(result)) + ", \"reason\": " + json_text(r.failure.reason);
  }
  std::printf("%s}\n", line.c_str());
  return result == IMAGE_OK ? 0 : 1;
}

uint32_t half_side(uint32_t side, uint32_t level) { return std::max(1u, level >= 32 ? 1u : side >> level); }

// DXT1/3/5 blocks of a strict load decoded in place of the blocks by the demo's DXT rules
// (texture/dxt.h): RGB for DXT1, RGBA for DXT3 and DXT5, every level of the chain.
bool decode_classic_blocks(d3i_image* image, std::string* error) {
  const uint32_t kind = image->format == D3I_BC1 ? IMAGE_DXT1 : image->format == D3I_BC2 ? IMAGE_DXT3
                        : image->format == D3I_BC3 ? IMAGE_DXT5 : 0;
  if (!kind || image->faces != 1 || image->layers != 1 || image->depth != 1) {
    *error = "the blocks were not decoded";
    return false;
  }
  const uint32_t c = kind == IMAGE_DXT1 ? 3 : 4;
  uint64_t total = 0;
  for (uint32_t l = 0; l < image->levels; ++l)
    total += uint64_t(std::max(1u, image->width >> l)) * std::max(1u, image->height >> l) * c;
  // The readers' own limit on a buffer, 2 GiB.
  if (total > (uint64_t(1) << 31)) {
    *error = std::to_string(image->width) + " x " + std::to_string(image->height) + " is too large to decode";
    return false;
  }
  uint8_t* texels = static_cast<uint8_t*>(std::malloc(size_t(total)));
  if (!texels) {
    *error = "out of memory";
    return false;
  }
  const uint8_t* src = image->data;
  const uint8_t* end = image->data + image->size;
  uint8_t* dst = texels;
  for (uint32_t l = 0; l < image->levels; ++l) {
    const uint32_t w = std::max(1u, image->width >> l), h = std::max(1u, image->height >> l);
    const size_t blocks = size_t((w + 3) / 4) * ((h + 3) / 4) * (kind == IMAGE_DXT1 ? 8 : 16);
    if (size_t(end - src) < blocks) {
      std::free(texels);
      *error = "the blocks end before the chain does";
      return false;
    }
    decode_dxt_level(dst, src, w, h, c, kind);
    dst += size_t(w) * h * c;
  }
  if (image->owns_data) image->allocator.free(image->data, image->allocator.user);
  image->data = texels;
  image->owns_data = 1;
  image->format = D3I_RAW;
  image->components = c;
  image->layout = c == 3 ? D3I_LAYOUT_RGB : D3I_LAYOUT_RGBA;
  image->row_pitch = size_t(image->width) * c;
  image->size = size_t(total);
  return true;
}

// One surface of a loaded image as a Picture of its own: level `level` of face `face` of layer
// `layer` (of a volume, slice `layer` of the level).
bool take_surface(d3i_image* image, const CommandLine& cl, bool from_jpeg, Picture* picture,
                  std::string* error) {
  const bool volume = image->depth > 1;
  const uint32_t layers = volume ? half_side(image->depth, cl.level) : image->layers;
  if (cl.level >= image->levels || cl.face >= image->faces || cl.layer >= layers) {
    const bool level = cl.level >= image->levels, face = !level && cl.face >= image->faces;
    const uint32_t have = level ? image->levels : face ? image->faces : layers;
    *error = std::string(level ? "--level " : face ? "--face " : "--layer ") +
             std::to_string(level ? cl.level : face ? cl.face : cl.layer) + ": the picture has " +
             std::to_string(have) + (level ? " level" : face ? " face" : volume ? " slice" : " layer") +
             (have == 1 ? "" : "s") + " (counted from 0)";
    return false;
  }
  const uint32_t w = half_side(image->width, cl.level), h = half_side(image->height, cl.level);
  const size_t bytes = image->bits / 8;
  const size_t row = size_t(w) * image->components * bytes, slice = row * h;
  size_t offset = d3i_level_offset(image, cl.level, cl.face, volume ? 0 : cl.layer);
  const size_t size = d3i_level_size(image, cl.level, cl.face, volume ? 0 : cl.layer);
  if (volume) offset += slice * cl.layer;
  const size_t pitch = cl.level == 0 && image->row_pitch ? image->row_pitch : row;
  if (size < (volume ? slice * (cl.layer + 1) : slice) || pitch < row || offset + pitch * (h - 1) + row > image->size) {
    *error = "the surface does not lie where its image says";
    return false;
  }
  Picture p;
  p.width = w, p.height = h, p.components = image->components, p.bits = image->bits;
  // Four samples of a JPEG are CMYK (d3i_ gives them as RGB unless strict).
  p.cmyk = image->components == 4 && (image->layout == D3I_LAYOUT_CMYK || from_jpeg);
  if (offset == 0 && pitch == row && image->owns_data) {
    // The pixels came from malloc (the library's allocator when none is given): the picture
    // takes them over.
    p.pixels = image->data;
    image->owns_data = 0;
  } else {
    p.pixels = static_cast<uint8_t*>(std::malloc(slice ? slice : 1));
    if (!p.pixels) {
      *error = "out of memory";
      return false;
    }
    for (uint32_t y = 0; y < h; ++y) std::memcpy(p.pixels + y * row, image->data + offset + y * pitch, row);
  }
  *picture = std::move(p);
  return true;
}

// Whether every alpha sample of an RGBA picture is full.
bool opaque(const Picture& p) {
  const size_t n = size_t(p.width) * p.height;
  for (size_t i = 0; i < n; ++i)
    if (p.pixels[4 * i + 3] != 255) return false;
  return true;
}

// The picture as raw samples through d3i_: the surface asked for, block data decoded, 16-bit
// samples kept when `keep16` (the output holds them) and the file has them. "-" is standard
// input, its reader chosen by the content.
bool read_picture(const std::string& path, const CommandLine& cl, bool keep16, Picture* picture, std::string* error) {
  std::vector<uint8_t> input;
  FileStart start;
  if (path == "-") {
    if (!read_standard_input(&input)) {
      *error = "cannot read standard input";
      return false;
    }
    standard_input_reader = reader_by_content(input);
    start.got = std::min(input.size(), sizeof start.head);
    std::memcpy(start.head, input.data(), start.got);
  } else {
    Failure refusal;
    start = read_file_start(path);
    if (!content_fits(path, start, &refusal)) {
      *error = refusal.reason + " (" + result_name(refusal.result) + ")";
      return false;
    }
  }
  d3i_options options{};
  // No allocator: the library's own is malloc and free (d3i.h), so a Picture may take the pixels
  // over, and a file is then read as the decoder goes rather than whole first.
  // Under --strict, DXT blocks come as the classic reader gives them (the chain padded) and are
  // decoded here by the demo's own DXT rules, as they always were.
  options.flags = d3i_flags(cl) | (cl.strict ? 0u : D3I_DECODE_BLOCKS);
  options.bits = keep16 ? 16 : 8;
  d3i_image image{};
  auto load = [&] {
    return path == "-" ? d3i_load_memory(input.data(), input.size(), &options, &image)
                       : d3i_load_file(path.c_str(), &options, &image);
  };
  int result = load();
  // Half floats are no samples a writer holds: 8 bits, clamped, instead.
  if (result == D3I_OK && image.format == D3I_RGBA16F) {
    d3i_free(&image);
    options.bits = 8;
    result = load();
  }
  if (result == D3I_OK && image.format != D3I_RAW && !decode_classic_blocks(&image, error)) {
    d3i_free(&image);
    return false;
  }
  if (result != D3I_OK) {
    const Failure f = failure_of(path, result);
    *error = f.reason + " (" + result_name(f.result) + ")";
    return false;
  }
  Picture p;
  const char* reader = path == "-" ? standard_input_reader : reader_name(path);
  const bool taken = take_surface(&image, cl, reader && std::strcmp(reader, "JPEG") == 0, &p, error);
  d3i_free(&image);
  if (!taken) return false;
  // A BC1 picture without transparent texels is RGB, as DXT1 pictures always were.
  const char* stored = image_detail::dds_format_name(start.head, start.got);
  if (stored && (std::strncmp(stored, "DXT1", 4) == 0 || std::strncmp(stored, "BC1_", 4) == 0) &&
      p.components == 4 && p.bits == 8 && opaque(p)) {
    const size_t n = size_t(p.width) * p.height;
    for (size_t i = 0; i < n; ++i) std::memmove(p.pixels + 3 * i, p.pixels + 4 * i, 3);
    p.components = 3;
  }
  *picture = std::move(p);
  return true;
}

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

std::string mip_filter_refusal(const MipFilter& filter, uint32_t components) {
  if (filter.normal && components < 3)
    return "--normal: a normal map has 3 or 4 components; this picture has " + std::to_string(components);
  if (filter.alphaReference >= 0 && components != 2 && components != 4)
    return "--alpha-coverage: the picture has no alpha";
  return std::string();
}

namespace {

bool standard_output_is_a_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(platform_native_path(path.c_str())), ec);
}

// NAME.EXT -> NAME_level.EXT
std::string level_name(const std::string& path, uint32_t level) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, cut) + "_" + std::to_string(level) + path.substr(cut);
}

bool write_levels(OutputType type, Picture& picture, const WriteOptions& options, const std::string& out,
                  std::string* error) {
  if (!power_of_two(picture.width) || !power_of_two(picture.height)) {
    *error = std::to_string(picture.width) + " x " + std::to_string(picture.height) +
             " has a side that is not a power of two, which a mipmap chain needs ('imgconv resize' makes them)";
    return false;
  }
  if (type == OutputType::Dds) {
    WriteOptions chain = options;
    chain.mipmaps = true;
    return write_picture(type, picture, chain, out, error);
  }
  if (out == "-") {
    *error = "a chain of separate files cannot go to standard output (a .dds holds it in one)";
    return false;
  }
  // Each level is made from the one above as filtered; what is written has its alpha scaled to
  // level 0's coverage when that is asked for.
  const MipFilter& filter = options.mipFilter;
  const bool coverage = filter.alphaReference >= 0;
  const double target = coverage ? alpha_coverage(picture.pixels, size_t(picture.width) * picture.height,
                                                  picture.components, filter.alphaReference)
                                 : 0;
  for (uint32_t level = 0;; ++level) {
    if (coverage && level > 0) {
      Picture scaled;
      const size_t bytes = size_t(picture.width) * picture.height * picture.components;
      scaled.pixels = static_cast<uint8_t*>(std::malloc(bytes));
      if (!scaled.pixels) {
        *error = "out of memory";
        return false;
      }
      std::memcpy(scaled.pixels, picture.pixels, bytes);
      scaled.width = picture.width, scaled.height = picture.height, scaled.components = picture.components;
      keep_alpha_coverage(scaled.pixels, size_t(scaled.width) * scaled.height, scaled.components,
                          filter.alphaReference, target);
      if (!write_picture(type, scaled, options, level_name(out, level), error)) return false;
    } else if (!write_picture(type, picture, options, level_name(out, level), error)) {
      return false;
    }
    if (picture.width == 1 && picture.height == 1) return true;
    const uint32_t w = picture.width > 1 ? picture.width / 2 : 1, h = picture.height > 1 ? picture.height / 2 : 1;
    uint8_t* next = static_cast<uint8_t*>(std::malloc(size_t(w) * h * picture.components));
    if (!next || !halve_level(next, picture.pixels, picture.width, picture.height, picture.components, filter)) {
      std::free(next);
      *error = "out of memory";
      return false;
    }
    std::free(picture.pixels);
    picture.pixels = next;
    picture.width = w, picture.height = h;
  }
}

// The new sides resize gives the picture.
void resized_sides(const Geometry& g, uint32_t width, uint32_t height, uint64_t* w, uint64_t* h) {
  switch (g.kind) {
    case Geometry::None: *w = round_to_power_of_two(width), *h = round_to_power_of_two(height); return;
    case Geometry::Size: *w = g.width, *h = g.height; return;
    case Geometry::Percent:
      *w = std::max<uint64_t>(1, uint64_t(std::llround(width * g.percent / 100)));
      *h = std::max<uint64_t>(1, uint64_t(std::llround(height * g.percent / 100)));
      return;
  }
}

bool resize(Picture& picture, const CommandLine& cl, std::string* error) {
  uint64_t w = 0, h = 0;
  resized_sides(cl.geometry, picture.width, picture.height, &w, &h);
  if (w == picture.width && h == picture.height) return true;
  // The readers' own limit on a buffer, 2 GiB.
  if (w > 0xFFFFFFFFu || h > 0xFFFFFFFFu || w * h * picture.components > (uint64_t(1) << 31)) {
    *error = std::to_string(w) + " x " + std::to_string(h) + " is too large a picture";
    return false;
  }
  const int filter = cl.filterGiven || cl.geometry.kind == Geometry::None ? cl.filter : int(RESAMPLE_LANCZOS);
  const bool done = filter == kFilterBilinear
                        ? resample_image(picture.pixels, picture.width, picture.height, picture.components,
                                         uint32_t(w), uint32_t(h))
                        : resample_filtered(picture.pixels, picture.width, picture.height, picture.components,
                                            uint32_t(w), uint32_t(h), filter);
  if (!done) *error = "out of memory";
  return done;
}

// One input to one output; false with the reason.
bool run_job(const CommandLine& cl, const Job& job, OutputType type, const WriteOptions& options,
             std::string* error) {
  const Command command = cl.command;
  Picture picture;
  const bool keep16 =
      command == Command::Convert && !cl.strict && (type == OutputType::Png || type == OutputType::Pam);
  if (!read_picture(job.input, cl, keep16, &picture, error)) return false;
  if (command == Command::Mipmaps || options.mipmaps) {
    const std::string refusal = mip_filter_refusal(options.mipFilter, picture.components);
    if (!refusal.empty()) {
      *error = refusal;
      return false;
    }
  }
  switch (command) {
    case Command::Resize:
      if (!resize(picture, cl, error)) return false;
      break;
    case Command::NormalMap: {
      // The demo's own conversion: grey and RGB height maps only.
      if (picture.components != 1 && picture.components != 3) {
        *error = "a height map is grey or RGB; this one has " +
                 std::string(picture.components == 2 ? "grey and alpha" : picture.cmyk ? "CMYK" : "RGBA") + " samples";
        return false;
      }
      // As the demo's Texture2D::makeNormalMap: RGB heights made grey first.
      if (picture.components == 3 &&
          convert_to_grey(picture.pixels, picture.width, picture.height, picture.components) != GREY_OK) {
        *error = "out of memory";
        return false;
      }
      uint8_t* normals = static_cast<uint8_t*>(std::malloc(size_t(picture.width) * picture.height * 3));
      if (!normals || !sobel_normal_map(picture.pixels, picture.width, picture.height, normals)) {
        std::free(normals);
        *error = "out of memory";
        return false;
      }
      std::free(picture.pixels);
      picture.pixels = normals;
      picture.components = 3;
      break;
    }
    case Command::Mipmaps: return write_levels(type, picture, options, job.output, error);
    case Command::Convert:
    case Command::Info: break;
  }
  return write_picture(type, picture, options, job.output, error);
}

std::string file_stem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether resize's first word is meant as a size: digits "x" digits, or a number and "%".
bool looks_like_geometry(const std::string& word) {
  const size_t x = word.find_first_of("xX");
  if (!word.empty() && word.back() == '%')
    return word.size() > 1 && word.find_first_not_of("0123456789.") == word.size() - 1;
  return x != std::string::npos && x > 0 && x + 1 < word.size() &&
         word.find_first_not_of("0123456789") == x && word.find_first_not_of("0123456789", x + 1) == std::string::npos;
}

// "WxH" (sides from 1 to 65535) or "N%" (N above 0, at most 10000), as resize's first word.
bool parse_geometry(const std::string& word, Geometry* g) {
  if (word.empty()) return false;
  char* end = nullptr;
  if (word.back() == '%') {
    const std::string number = word.substr(0, word.size() - 1);
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.')) return false;
    const double p = std::strtod(number.c_str(), &end);
    if (*end != '\0' || !(p > 0) || p > 10000) return false;
    g->kind = Geometry::Percent, g->percent = p;
    return true;
  }
  const size_t x = word.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == word.size()) return false;
  if (word.find_first_not_of("0123456789xX") != std::string::npos || word.find_first_of("xX", x + 1) != std::string::npos)
    return false;
  const unsigned long w = std::strtoul(word.substr(0, x).c_str(), nullptr, 10);
  const unsigned long h = std::strtoul(word.substr(x + 1).c_str(), nullptr, 10);
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return false;
  g->kind = Geometry::Size, g->width = uint32_t(w), g->height = uint32_t(h);
  return true;
}

// The processors this process may run on.
unsigned usable_processors() {
#ifdef _WIN32
  return std::max(1u, std::thread::hardware_concurrency());
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

bool standard_error_is_a_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

CommandLine parse(int argc, char** argv) {
  CommandLine cl;
  const std::map<std::string, Command> commands = {{"info", Command::Info},       {"convert", Command::Convert},
                                                   {"resize", Command::Resize},   {"mipmaps", Command::Mipmaps},
                                                   {"normalmap", Command::NormalMap}};
  bool haveCommand = false, dxtGiven = false, filesOnly = false;
  // A surface index: a whole number from 0.
  auto index = [](const std::string& option, const std::string& v) {
    char* end = nullptr;
    const unsigned long n = v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) ? 0 : std::strtoul(v.c_str(), &end, 10);
    if (v.empty() || !end || *end != '\0' || n > 0xFFFFFFu)
      bad_usage(option + ": \"" + v + "\" is not a whole number from 0");
    return uint32_t(n);
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    if (!filesOnly && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      inlineValue = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      hasInline = true;
    }
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= argc) bad_usage(a + " needs a value");
      return argv[++i];
    };
    auto no_value = [&]() {
      if (hasInline) bad_usage(a + " takes no value");
    };
    if (filesOnly || a == "-" || a.empty() || a[0] != '-') {
      if (!haveCommand) {
        auto it = commands.find(a);
        if (it == commands.end()) bad_usage("unknown command \"" + a + "\"");
        cl.command = it->second;
        haveCommand = true;
      } else {
        cl.files.push_back(a);
      }
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "-h" || a == "--help") {
      no_value();
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (a == "--version") {
      no_value();
      std::printf("imgconv %s\n", DEMO_VERSION);
      std::exit(0);
    } else if (a == "-o" || a == "--out") {
      cl.outDir = value();
      if (cl.outDir.empty()) bad_usage(a + " needs a folder");
    } else if (a == "--to") {
      std::string ext = value();
      if (!ext.empty() && ext[0] != '.') ext = "." + ext;
      if (output_type_for("x" + ext) == OutputType::Unknown)
        bad_usage("--to: no writer for \"" + ext + "\" (imgconv writes " + known_output_extensions() + ")");
      cl.to = ext;
    } else if (a == "--quality") {
      const std::string v = value();
      if (v == "best" || v == "fast") {
        cl.write.bestBlocks = v == "best";
        if (v == "best") cl.write.quality = 100;
        continue;
      }
      char* end = nullptr;
      const long q = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || q < 1 || q > 100) bad_usage("--quality: \"" + v + "\" is not a whole number from 1 to 100");
      cl.write.quality = int(q);
    } else if (a == "--dxt1" || a == "--dxt3" || a == "--dxt5" || a == "--bc4" || a == "--bc5") {
      no_value();
      const uint32_t kind = a == "--dxt1" ? IMAGE_DXT1 : a == "--dxt3" ? IMAGE_DXT3 : a == "--dxt5" ? IMAGE_DXT5
                            : a == "--bc4"  ? kBc4
                                            : kBc5;
      if (dxtGiven && cl.write.dxt != kind) bad_usage("--dxt1, --dxt3, --dxt5, --bc4 and --bc5: one of them");
      cl.write.dxt = kind;
      dxtGiven = true;
    } else if (a == "--mipmaps") {
      no_value();
      cl.write.mipmaps = true;
    } else if (a == "--dx10") {
      no_value();
      cl.write.dx10 = true;
    } else if (a == "--flip" || a == "--orient" || a == "--strict") {
      no_value();
      (a == "--flip" ? cl.flip : a == "--orient" ? cl.orient : cl.strict) = true;
    } else if (a == "--level" || a == "--face" || a == "--layer") {
      const uint32_t n = index(a, value());
      (a == "--level" ? cl.level : a == "--face" ? cl.face : cl.layer) = n;
      cl.surfaceGiven = true;
    } else if (a == "--jobs") {
      const std::string v = value();
      char* end = nullptr;
      const long n = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 1024) bad_usage("--jobs: \"" + v + "\" is not a whole number from 1 to 1024");
      cl.write.jobs = unsigned(n);
      cl.jobsGiven = true;
    } else if (a == "--filter") {
      const std::string v = value();
      if (v == "box") cl.filter = RESAMPLE_BOX;
      else if (v == "triangle") cl.filter = RESAMPLE_TRIANGLE;
      else if (v == "lanczos") cl.filter = RESAMPLE_LANCZOS;
      else bad_usage("--filter: \"" + v + "\" is not box, triangle or lanczos");
      cl.filterGiven = true;
    } else if (a == "--linear") {
      no_value();
      cl.write.mipFilter.linear = true;
      cl.mipFilterGiven = true;
    } else if (a == "--normal") {
      no_value();
      cl.write.mipFilter.normal = true;
      cl.mipFilterGiven = true;
    } else if (a == "--alpha-coverage") {
      const std::string v = value();
      char* end = nullptr;
      const double ref = v.empty() ? -1 : std::strtod(v.c_str(), &end);
      const bool fraction = v.find('.') != std::string::npos;
      if (v.empty() || *end != '\0' || !(ref >= 0) || ref > (fraction ? 1.0 : 255.0) ||
          (!fraction && ref != std::floor(ref)))
        bad_usage("--alpha-coverage: \"" + v + "\" is neither a whole number from 0 to 255 nor a fraction from 0 to 1");
      cl.write.mipFilter.alphaReference = int(std::lround(fraction ? ref * 255 : ref));
      cl.mipFilterGiven = true;
    } else if (a == "--text") {
      no_value();
      cl.infoText = true;
    } else {
      bad_usage("unknown option " + a);
    }
  }
  if (!haveCommand) bad_usage("no command");
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  utf8_arguments(&argc, &argv, /*expandWildcards=*/true);  // Windows' shells leave wildcards to the program
  // Running out of memory, a file-size limit or a closed pipe fails the file at hand, which is
  // reported with the rest; an interrupt leaves no temporary behind.
  set_image_out_of_memory_exits(0);
  end_on_signals_without_temporaries();
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CommandLine cl = parse(argc, argv);
  if (cl.files.empty()) bad_usage("no input file");

  if (cl.command == Command::Info) {
    if (!cl.outDir.empty() || !cl.to.empty()) bad_usage("info writes no files: -o and --to do not apply");
    if (cl.surfaceGiven) bad_usage("info reports on the whole file: --level, --face and --layer do not apply");
    if (std::count(cl.files.begin(), cl.files.end(), "-") > 1) bad_usage("standard input can be read once only");
    int status = 0;
    for (const std::string& f : cl.files) {
      try {
        status |= info(f, cl);
      } catch (const std::bad_alloc&) {
        std::printf("{\"result\": %d, \"file\": %s, \"error\": \"out of memory\"}\n", IMAGE_ERR_DECODE, json_text(f).c_str());
        status = 1;
      }
    }
    std::fflush(stdout);
    return status;
  }
  if (cl.infoText) bad_usage("--text is for info");

  // resize's size, when its first word is one and files follow it.
  if (cl.command == Command::Resize && cl.files.size() >= (cl.outDir.empty() ? 3u : 2u) &&
      looks_like_geometry(cl.files[0])) {
    if (!parse_geometry(cl.files[0], &cl.geometry))
      bad_usage("resize: \"" + cl.files[0] + "\" is neither WxH (sides from 1 to 65535) nor N% (above 0, at most 10000)");
    cl.files.erase(cl.files.begin());
  }
  if (cl.filterGiven && cl.command != Command::Resize) bad_usage("--filter is for resize");
  if (cl.mipFilterGiven && cl.command != Command::Mipmaps && !cl.write.mipmaps)
    bad_usage("--linear, --normal and --alpha-coverage are for mipmap chains (mipmaps, or --mipmaps)");
  if (cl.write.mipFilter.linear && cl.write.mipFilter.normal)
    bad_usage("--linear and --normal: one of them (a normal map holds no colour)");
  if (!cl.jobsGiven) cl.write.jobs = usable_processors();

  // The outputs, each checked for a writer before any file is read.
  std::vector<Job> jobs;
  if (cl.to.empty()) cl.to = cl.write.dxt != kDxtDefault || cl.write.mipmaps || cl.write.dx10 ? ".dds" : ".png";
  const size_t inputs = cl.outDir.empty() ? 1 : cl.files.size();
  for (size_t i = 0, dashes = 0; i < inputs && i < cl.files.size(); ++i)
    if (cl.files[i] == "-" && ++dashes > 1) bad_usage("standard input can be read once only");
  if (cl.outDir.empty()) {
    if (cl.files.size() != 2)
      bad_usage(cl.files.size() < 2 ? "no output: give FILE OUT, or FILE... -o DIR"
                                    : "several inputs need -o DIR (one output name serves one input)");
    jobs.push_back({cl.files[0], cl.files[1]});
  } else {
    const std::string& ext = cl.to;
    std::string dir = cl.outDir;
    if (!is_folder(dir)) bad_usage("-o: \"" + dir + "\" is not an existing folder");
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    std::map<std::string, std::string> claimed;
    for (const std::string& f : cl.files) {
      Job job{f, dir + (f == "-" ? std::string("stdin") : file_stem(f)) + ext};
      auto [it, fresh] = claimed.emplace(job.output, f);
      if (!fresh) bad_usage(it->second + " and " + f + " would both be written to " + job.output);
      jobs.push_back(job);
    }
  }
  const std::string& streamType = cl.to;
  for (const Job& job : jobs) {
    if (cl.outDir.empty() && job.output != "-" && is_folder(job.output))
      bad_usage(job.output + " is a folder: to write into it, give -o " + job.output + " (imgconv COMMAND FILE... -o DIR)");
    if (job.output == "-" && standard_output_is_a_terminal())
      bad_usage("standard output is a terminal: the picture's bytes go to a file or a pipe");
    const OutputType type = output_type_for(job.output == "-" ? "x" + streamType : job.output);
    if (type == OutputType::Unknown) {
      const size_t dot = job.output.find_last_of('.');
      bad_usage(job.output + ": no writer for " +
                (dot == std::string::npos ? std::string("a name without an extension")
                                          : "\"" + job.output.substr(dot) + "\"") +
                " (imgconv writes " + known_output_extensions() + ")");
    }
    if (type != OutputType::Dds && (cl.write.dxt != kDxtDefault || cl.write.mipmaps) && cl.command != Command::Mipmaps)
      bad_usage(job.output + ": --dxt1/3/5, --bc4/5 and --mipmaps are for .dds outputs");
    if (type != OutputType::Dds && cl.write.dx10) bad_usage(job.output + ": --dx10 is for .dds outputs");
    if (type == OutputType::Dds && !dds_writing_available())
      bad_usage("this build of imgconv has no DXT encoder (libsquish), so it cannot write .dds");
  }

  const bool batch = jobs.size() > 1 || !cl.outDir.empty();
  const bool terminal = standard_error_is_a_terminal();
  size_t failed = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    const OutputType type = output_type_for(job.output == "-" ? "x" + streamType : job.output);
    if (batch)
      std::fprintf(stderr, "imgconv: [%zu/%zu] %s -> %s\n", i + 1, jobs.size(), job.input.c_str(), job.output.c_str());
    WriteOptions options = cl.write;
    if (terminal) options.progressLabel = job.output == "-" ? "standard output" : job.output;
    std::string error;
    bool done = false;
    try {
      done = run_job(cl, job, type, options, &error);
    } catch (const std::bad_alloc&) {
      error = "out of memory";
    }
    if (!done) {
      std::fprintf(stderr, "imgconv: %s: %s\n", job.input.c_str(), error.c_str());
      ++failed;
    }
  }
  if (batch) std::fprintf(stderr, "imgconv: %zu converted, %zu failed\n", jobs.size() - failed, failed);
  return failed ? 1 : 0;
}
