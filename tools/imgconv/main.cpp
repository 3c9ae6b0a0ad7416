// imgconv: the image library's readers and the texture library's filters as a texture tool.
// Reports on pictures, converts them to the format their output name asks for, rounds their
// sides to powers of two, builds mipmap chains, makes normal maps from height maps and writes
// DXT-compressed DDS files. The command line is checked whole before any file is read; every
// output file is written whole or not at all.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/image.h"
#include "platform/file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/upload.h"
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
    "Reads BMP, PCX, TGA, PNG, JPEG, GIF and DDS files (chosen by extension) and writes the\n"
    "format of the output's extension: .png .pam .ppm .pgm .bmp .tga .jpg .dds.\n"
    "FILE \"-\" is standard input (its format told by its content); OUT \"-\" is standard\n"
    "output, in the type of --to.\n"
    "\n"
    "commands:\n"
    "  info       one line of JSON per file (\"-\": standard input): result, width, height,\n"
    "             components, format word,\n"
    "             the reader, a description (\"RGB\", \"DXT1, 10 levels\") and on failure the reason\n"
    "  convert    the picture as it is (DDS input: level 0 decoded)\n"
    "  resize     each side rounded to the nearer power of two (down below 1.5 x 2^n, up from\n"
    "             there) and the picture resampled bilinearly, as the demo's uploads do\n"
    "  mipmaps    the box-filtered chain down to 1 x 1: one .dds holding every level, or one file\n"
    "             per level for other types (NAME_0.png is the picture itself, NAME_1.png half\n"
    "             its size, ...); the sides must be powers of two\n"
    "  normalmap  an RGB normal map from a grey or RGB height map (Sobel filter, clamped edges)\n"
    "\n"
    "options:\n"
    "  -o, --out DIR      write each FILE into DIR, named by its own name and the type of --to\n"
    "  --to EXT           the output type for -o and for \"-\" (png, jpg, dds, ...); default png,\n"
    "                     or dds with --dxt1/3/5 or --mipmaps\n"
    "  --quality N        JPEG quality from 1 to 100 (default 90)\n"
    "  --dxt1, --dxt3, --dxt5\n"
    "                     the DDS block format (default DXT1, or DXT5 for pictures with alpha)\n"
    "  --mipmaps          a DDS output holds the whole mipmap chain\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, 2 a bad command line\n";

[[noreturn]] void bad_usage(const std::string& why) {
  std::fprintf(stderr, "imgconv: %s\n(imgconv --help lists the commands and options)\n", why.c_str());
  std::exit(2);
}

enum class Command { Info, Convert, Resize, Mipmaps, NormalMap };

struct Job {
  std::string input;
  std::string output;
};

struct CommandLine {
  Command command = Command::Convert;
  WriteOptions write;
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

bool ends_with(const std::string& text, const char* suffix) {
  const size_t m = std::strlen(suffix);
  return text.size() >= m && strcasecmp(text.c_str() + text.size() - m, suffix) == 0;
}

// The reader load_image picks for the path, by name: "PNG", "DDS", ...; null for none.
const char* reader_name(const std::string& path) {
  const image_detail::ImageFormat* format = image_detail::format_of_loader(image_reader_for(path.c_str()));
  return format ? format->name : nullptr;
}

// Why load_image answered what it did, in words: the library's own reason where it gives one.
std::string failure_reason(const std::string& path, int result) {
  const char* reader = reader_name(path);
  const char* text = image_error_text();
  if (text && *text && (reader || path == "-")) return text;
  switch (result) {
    case IMAGE_ERR_OPEN: return "the file cannot be opened (missing, not a regular file, or not readable)";
    case IMAGE_ERR_FORMAT:
      if (!reader) {
        const size_t dot = path.find_last_of('.');
        return dot == std::string::npos ? "the name has no extension, so no reader serves it"
                                        : "no reader serves the extension \"" + path.substr(dot) + "\"";
      }
      return std::string("the ") + reader + " reader does not accept the content";
    case IMAGE_ERR_DECODE: return std::string("the ") + (reader ? reader : "") + " decoder failed on the data";
    default: return result_name(result);
  }
}

uint32_t chain_levels(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++levels;
  return levels;
}

std::string describe(const std::string& path, uint32_t w, uint32_t h, uint32_t c, uint32_t format) {
  const uint32_t kind = format & IMAGE_KIND_MASK;
  if (kind != IMAGE_RAW) {
    const char* names[] = {"raw", "DXT1", "DXT3", "DXT5"};
    const uint32_t levels = format & IMAGE_HAS_MIPMAPS ? chain_levels(w, h) : 1;
    return std::string(kind <= IMAGE_DXT5 ? names[kind] : "unknown compression") + ", " + std::to_string(levels) +
           (levels == 1 ? " level" : " levels");
  }
  switch (c) {
    case 1: return "grey";
    case 2: return "grey, alpha";
    case 3: return "RGB";
    case 4: return (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) ? "CMYK" : "RGBA";
    default: return std::to_string(c) + " components";
  }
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

// load_image, or for "-" standard input decoded by the reader its content names.
int load(const std::string& path, uint8_t** pixels, uint32_t* w, uint32_t* h, uint32_t* c, uint32_t* format) {
  if (path != "-") return load_image(path.c_str(), pixels, w, h, c, format);
  std::vector<uint8_t> bytes;
  if (!read_standard_input(&bytes)) return IMAGE_ERR_OPEN;
  return load_image_from_memory(bytes.data(), bytes.size(), pixels, w, h, c, format);
}

// The five values of the old report come first, so that readers of it keep working.
int info(const std::string& path) {
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, format = 0;
  const int result = load(path, &pixels, &w, &h, &c, &format);
  if (result == IMAGE_OK) std::free(pixels);
  else w = h = c = format = 0;
  const char* reader = reader_name(path);
  std::string line = "{\"result\": " + std::to_string(result) + ", \"width\": " + std::to_string(w) +
                     ", \"height\": " + std::to_string(h) + ", \"components\": " + std::to_string(c) +
                     ", \"format\": " + std::to_string(format) + ", \"file\": " + json_text(path) +
                     ", \"reader\": " + (reader ? json_text(reader) : std::string("null"));
  if (result == IMAGE_OK) {
    const uint32_t levels = format & IMAGE_HAS_MIPMAPS ? chain_levels(w, h) : 1;
    line += ", \"levels\": " + std::to_string(levels) + ", \"description\": " + json_text(describe(path, w, h, c, format));
  } else {
    line += ", \"error\": " + json_text(result_name(result)) + ", \"reason\": " + json_text(failure_reason(path, result));
  }
  std::printf("%s}\n", line.c_str());
  return result == IMAGE_OK ? 0 : 1;
}

// The picture as raw samples: DDS data is decoded (level 0), into a buffer held to the readers'
// own size limit. "-" is standard input, its reader chosen by the content.
bool read_picture(const std::string& path, Picture* picture, std::string* error) {
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, format = 0;
  const int result = load(path, &pixels, &w, &h, &c, &format);
  if (result != IMAGE_OK) {
    *error = failure_reason(path, result) + " (" + result_name(result) + ")";
    return false;
  }
  Picture p;
  p.pixels = pixels;
  p.width = w, p.height = h, p.components = c;
  const uint32_t kind = format & IMAGE_KIND_MASK;
  if (kind != IMAGE_RAW) {
    if (kind > IMAGE_DXT5 || (c != 3 && c != 4)) {
      *error = "unknown compression kind " + std::to_string(kind);
      return false;
    }
    // The readers' own limit on a buffer, 2 GiB. The DDS reader has held w x h to twice that.
    const uint64_t bytes = uint64_t(w) * h * c;
    if (bytes > (uint64_t(1) << 31)) {
      *error = std::to_string(w) + " x " + std::to_string(h) + " is too large to decode";
      return false;
    }
    uint8_t* texels = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!texels) {
      *error = "out of memory";
      return false;
    }
    const uint8_t* src = p.pixels;
    decode_dxt_level(texels, src, w, h, c, kind);
    std::free(p.pixels);
    p.pixels = texels;
  }
  p.cmyk = c == 4 && (ends_with(path, ".jpg") || ends_with(path, ".jpeg"));
  *picture = std::move(p);
  return true;
}

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool standard_output_is_a_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(platform_native_path(path.c_str()), ec);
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
  for (uint32_t level = 0;; ++level) {
    if (!write_picture(type, picture, options, level_name(out, level), error)) return false;
    if (picture.width == 1 && picture.height == 1) return true;
    const uint32_t w = picture.width > 1 ? picture.width / 2 : 1, h = picture.height > 1 ? picture.height / 2 : 1;
    uint8_t* next = static_cast<uint8_t*>(std::malloc(size_t(w) * h * picture.components));
    if (!next || !halve_image(next, picture.pixels, picture.width, picture.height, picture.components)) {
      std::free(next);
      *error = "out of memory";
      return false;
    }
    std::free(picture.pixels);
    picture.pixels = next;
    picture.width = w, picture.height = h;
  }
}

// One input to one output; false with the reason.
bool run_job(Command command, const Job& job, OutputType type, const WriteOptions& options, std::string* error) {
  Picture picture;
  if (!read_picture(job.input, &picture, error)) return false;
  switch (command) {
    case Command::Resize: {
      const uint32_t w = round_to_power_of_two(picture.width), h = round_to_power_of_two(picture.height);
      if ((w != picture.width || h != picture.height) &&
          !resample_image(picture.pixels, picture.width, picture.height, picture.components, w, h)) {
        *error = "out of memory";
        return false;
      }
      break;
    }
    case Command::NormalMap: {
      // The demo's own conversion: grey and RGB height maps only.
      if (picture.components != 1 && picture.components != 3) {
        *error = "a height map is grey or RGB; this one has " +
                 std::string(picture.components == 2 ? "grey and alpha" : picture.cmyk ? "CMYK" : "RGBA") + " samples";
        return false;
      }
      Texture2D texture;
      texture.pixels = picture.pixels;
      texture.width = picture.width, texture.height = picture.height, texture.components = picture.components;
      picture.pixels = nullptr;
      const bool made = texture.makeNormalMap();
      picture.pixels = texture.pixels;
      picture.width = texture.width, picture.height = texture.height, picture.components = texture.components;
      texture.pixels = nullptr;
      if (!made) {
        *error = "out of memory";
        return false;
      }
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

CommandLine parse(int argc, char** argv) {
  CommandLine cl;
  const std::map<std::string, Command> commands = {{"info", Command::Info},       {"convert", Command::Convert},
                                                   {"resize", Command::Resize},   {"mipmaps", Command::Mipmaps},
                                                   {"normalmap", Command::NormalMap}};
  bool haveCommand = false, dxtGiven = false, filesOnly = false;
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
      char* end = nullptr;
      const long q = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || q < 1 || q > 100) bad_usage("--quality: \"" + v + "\" is not a whole number from 1 to 100");
      cl.write.quality = int(q);
    } else if (a == "--dxt1" || a == "--dxt3" || a == "--dxt5") {
      no_value();
      const uint32_t kind = a == "--dxt1" ? IMAGE_DXT1 : a == "--dxt3" ? IMAGE_DXT3 : IMAGE_DXT5;
      if (dxtGiven && cl.write.dxt != kind) bad_usage("--dxt1, --dxt3 and --dxt5: one of them");
      cl.write.dxt = kind;
      dxtGiven = true;
    } else if (a == "--mipmaps") {
      no_value();
      cl.write.mipmaps = true;
    } else {
      bad_usage("unknown option " + a);
    }
  }
  if (!haveCommand) bad_usage("no command");
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl = parse(argc, argv);
  if (cl.files.empty()) bad_usage("no input file");

  if (cl.command == Command::Info) {
    if (!cl.outDir.empty() || !cl.to.empty()) bad_usage("info writes no files: -o and --to do not apply");
    if (std::count(cl.files.begin(), cl.files.end(), "-") > 1) bad_usage("standard input can be read once only");
    int status = 0;
    for (const std::string& f : cl.files) status |= info(f);
    return status;
  }

  // The outputs, each checked for a writer before any file is read.
  std::vector<Job> jobs;
  if (cl.to.empty()) cl.to = cl.write.dxt != kDxtDefault || cl.write.mipmaps ? ".dds" : ".png";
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
      bad_usage(job.output + ": --dxt1/3/5 and --mipmaps are for .dds outputs");
    if (type == OutputType::Dds && !dds_writing_available())
      bad_usage("this build of imgconv has no DXT encoder (libsquish), so it cannot write .dds");
  }

  int status = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    const OutputType type = output_type_for(job.output == "-" ? "x" + streamType : job.output);
    if (jobs.size() > 1 || !cl.outDir.empty())
      std::fprintf(stderr, "imgconv: [%zu/%zu] %s -> %s\n", i + 1, jobs.size(), job.input.c_str(), job.output.c_str());
    std::string error;
    if (!run_job(cl.command, job, type, cl.write, &error)) {
      std::fprintf(stderr, "imgconv: %s: %s\n", job.input.c_str(), error.c_str());
      status = 1;
    }
  }
  return status;
}
