// imgconv's writers by extension: PNG through the image library's libpng writer, JPEG through
// libjpeg, Netpbm (PAM, PPM, PGM), BMP and TGA written here, DDS in dds_writer.cpp. Every file
// goes through AtomicFile (the PNG writer's own, or write_output's), so a failed run leaves no
// half-written output and an existing file is either replaced whole or untouched.
#include <strings.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t without declaring them

#include "core/atomic_file.h"
#include "image/file_bytes.h"
#include "image/png_write.h"
#include "platform/file.h"
#include "image/image.h"
#include "tools/imgconv/imgconv.h"

namespace {

struct TypeName {
  const char* extension;
  OutputType type;
};
const TypeName kTypes[] = {
    {".png", OutputType::Png}, {".pam", OutputType::Pam},  {".ppm", OutputType::Ppm},
    {".pgm", OutputType::Pgm}, {".bmp", OutputType::Bmp},  {".tga", OutputType::Tga},
    {".jpg", OutputType::Jpeg}, {".jpeg", OutputType::Jpeg}, {".dds", OutputType::Dds},
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<uint8_t> netpbm(const char* header, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out(header, header + std::strlen(header));
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// 24-bit BMP: BGR rows from the bottom up, each padded to four bytes.
std::vector<uint8_t> encode_bmp(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  const uint32_t row = (w * 3 + 3) & ~3u;
  const uint32_t dataBytes = row * h;
  std::vector<uint8_t> out;
  out.reserve(54 + size_t(dataBytes));
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + dataBytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);  // BITMAPINFOHEADER
  put32(out, w);
  put32(out, h);
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // no compression
  put32(out, dataBytes);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* src = &rgb[size_t(y) * w * 3];
    for (uint32_t x = 0; x < w; ++x) {
      out.push_back(src[3 * x + 2]);
      out.push_back(src[3 * x + 1]);
      out.push_back(src[3 * x]);
    }
    out.resize(out.size() + (row - w * 3), 0);
  }
  return out;
}

// Uncompressed TGA, rows from the top (the origin bit set): grey (type 3, with alpha as a
// second byte) or true colour (type 2) in B, G, R, A order.
std::vector<uint8_t> encode_tga(const std::vector<uint8_t>& samples, uint32_t w, uint32_t h, uint32_t c) {
  const bool grey = c <= 2;
  const uint8_t alphaBits = (c == 2 || c == 4) ? 8 : 0;
  std::vector<uint8_t> out = {0, 0, uint8_t(grey ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(out, w);
  put16(out, h);
  out.push_back(uint8_t(8 * c));
  out.push_back(uint8_t(0x20 | alphaBits));
  out.reserve(out.size() + samples.size());
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    const uint8_t* s = &samples[p * c];
    if (grey) {
      // 16-bit grey: grey in the low byte, alpha in the high one.
      out.insert(out.end(), s, s + c);
    } else {
      out.push_back(s[2]);
      out.push_back(s[1]);
      out.push_back(s[0]);
      if (c == 4) out.push_back(s[3]);
    }
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// samples: grey (1) or RGB (3).
bool encode_jpeg(const std::vector<uint8_t>& samples, uint32_t w, uint32_t h, uint32_t c, int quality,
                 std::vector<uint8_t>* out, std::string* error) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = jpeg_fail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    *error = std::string("libjpeg: ") + err.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = int(c);
  cinfo.in_color_space = c == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&samples[size_t(cinfo.next_scanline) * w * c]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

// A scratch file beside nothing the user owns, for writers that only write to a path.
std::string scratch_path(const char* extension) {
  static int counter = 0;
  const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
  if (!dir) dir = std::getenv("TEMP");
#endif
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/imgconv-" + std::to_string(long(std::rand())) + "-" + std::to_string(++counter) + extension;
}

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes) {
  image_detail::FileBytes file;
  if (file.open(path.c_str()) != IMAGE_OK) return false;
  bytes->assign(file.data(), file.data() + file.size());
  return true;
}

}  // namespace

OutputType output_type_for(const std::string& path) {
  for (const TypeName& t : kTypes) {
    const size_t n = std::strlen(t.extension);
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, t.extension) == 0) return t.type;
  }
  return OutputType::Unknown;
}

const char* output_extension(OutputType type) {
  for (const TypeName& t : kTypes)
    if (t.type == type) return t.extension;
  return "";
}

const char* known_output_extensions() { return ".png .pam .ppm .pgm .bmp .tga .jpg (.jpeg) .dds"; }

std::vector<uint8_t> with_components(const Picture& picture, uint32_t components, bool* alphaDropped) {
  const uint32_t c = picture.components;
  const size_t bytes = size_t(picture.width) * picture.height * c;
  *alphaDropped = (c == 2 || c == 4) && (components == 1 || components == 3);
  // The image library's own conversion, on a copy: the picture may be written more than once.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (!copy) return {};
  std::memcpy(copy, picture.pixels, bytes);
  uint32_t have = c;
  std::vector<uint8_t> out;
  if (convert_image_components(&copy, picture.width, picture.height, &have, components) == IMAGE_OK)
    out.assign(copy, copy + size_t(picture.width) * picture.height * components);
  std::free(copy);
  return out;
}

bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // no line-end translation of the file's bytes
#endif
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      *error = "cannot write to standard output";
      return false;
    }
    return true;
  }
  AtomicFile out(platform_native_path(path.c_str()));
  bool ok = out.file() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) == bytes.size();
  ok = out.commit() && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool write_picture(OutputType type, const Picture& picture, const WriteOptions& options, const std::string& path,
                   std::string* error) {
  const uint32_t w = picture.width, h = picture.height, c = picture.components;
  if (picture.cmyk && type != OutputType::Pam) {
    *error = "CMYK samples can only be written as .pam";
    return false;
  }
  bool alphaDropped = false;
  std::vector<uint8_t> bytes;
  char header[128];
  switch (type) {
    case OutputType::Png: {
      // write_png writes to a path; standard output gets the bytes of a scratch file.
      const std::string target = path == "-" ? scratch_path(".png") : path;
      if (!write_png(target.c_str(), picture.pixels, w, h, c)) {
        *error = "cannot write " + (path == "-" ? std::string("a scratch file for standard output") : path);
        return false;
      }
      if (path != "-") return true;
      const bool read = read_whole(target, &bytes);
      std::remove(target.c_str());
      if (!read) {
        *error = "cannot read back the scratch file for standard output";
        return false;
      }
      return write_output(path, bytes, error);
    }
    case OutputType::Dds:
      if (!encode_dds(picture, options, &bytes, error)) return false;
      break;
    case OutputType::Unknown:
      *error = "no writer for " + path;
      return false;
    default: {
      // The samples each format holds: as they are (PAM, TGA), RGB (PPM, BMP), grey (PGM), grey
      // or RGB (JPEG).
      const uint32_t wanted = type == OutputType::Pam || type == OutputType::Tga ? c
                              : type == OutputType::Pgm                          ? 1
                              : type == OutputType::Jpeg                         ? (c <= 2 ? 1 : 3)
                                                                                 : 3;
      const std::vector<uint8_t> samples = with_components(picture, wanted, &alphaDropped);
      if (samples.empty()) {
        *error = "out of memory";
        return false;
      }
      if (type == OutputType::Pam) {
        const char* tuple = c == 1 ? "GRAYSCALE" : c == 2 ? "GRAYSCALE_ALPHA" : c == 3 ? "RGB" : picture.cmyk ? "CMYK" : "RGB_ALPHA";
        std::snprintf(header, sizeof header, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                      w, h, c, tuple);
        bytes = netpbm(header, samples);
      } else if (type == OutputType::Ppm || type == OutputType::Pgm) {
        std::snprintf(header, sizeof header, "%s\n%u %u\n255\n", wanted == 1 ? "P5" : "P6", w, h);
        bytes = netpbm(header, samples);
      } else if (type == OutputType::Bmp) {
        bytes = encode_bmp(samples, w, h);
      } else if (type == OutputType::Tga) {
        bytes = encode_tga(samples, w, h, c);
      } else if (!encode_jpeg(samples, w, h, wanted, options.quality, &bytes, error)) {
        return false;
      }
      break;
    }
  }
  if (alphaDropped)
    std::fprintf(stderr, "imgconv: note: %s holds no alpha; the alpha samples were dropped\n",
                 path == "-" ? "the output" : path.c_str());
  return write_output(path, bytes, error);
}
