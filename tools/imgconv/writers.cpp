// imgconv's writers by extension: PNG through the image library's libpng writer, JPEG through
// libjpeg, Netpbm (PAM, PPM, PGM), BMP and TGA written here, DDS in dds_writer.cpp. Every file
// goes through an Output (an AtomicFile, or standard output), so a failed run leaves no
// half-written output and an existing file is either replaced whole or untouched. The writers
// send their bytes on as they make them and convert samples a span of pixels at a time, so a
// conversion costs a little more than the picture it reads.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t without declaring them
#include <jerror.h>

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

// Pixels converted and written per call: small beside any picture worth streaming, large
// enough that the calls cost nothing.
constexpr size_t kSpanPixels = size_t(1) << 15;

void put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}

// The picture's samples, top row first, as `wanted` components per pixel.
bool write_samples(const Picture& picture, uint32_t wanted, Output* out, std::string* error) {
  SpanConverter convert(picture.components, wanted);
  const size_t pixels = size_t(picture.width) * picture.height;
  for (size_t p = 0; p < pixels && !out->failed(); p += kSpanPixels) {
    const size_t n = std::min(kSpanPixels, pixels - p);
    const uint8_t* s = convert.convert(picture.pixels + p * picture.components, n);
    if (!s) {
      *error = "out of memory";
      return false;
    }
    out->put(s, n * wanted);
  }
  return true;
}

// 16-bit samples as Netpbm holds them, most significant byte first, a span at a time.
bool write_samples16(const Picture& picture, Output* out, std::string* error) {
  const size_t samples = size_t(picture.width) * picture.height * picture.components;
  std::vector<uint8_t> span;
  try {
    span.resize(2 * std::min(samples, kSpanPixels));
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  const uint16_t* s = reinterpret_cast<const uint16_t*>(picture.pixels);
  for (size_t i = 0; i < samples && !out->failed(); i += kSpanPixels) {
    const size_t n = std::min(kSpanPixels, samples - i);
    for (size_t k = 0; k < n; ++k) {
      span[2 * k] = uint8_t(s[i + k] >> 8);
      span[2 * k + 1] = uint8_t(s[i + k]);
    }
    out->put(span.data(), 2 * n);
  }
  return true;
}

// R and B of n pixels of c (3 or 4) components swapped in place.
void swap_red_blue(uint8_t* p, size_t n, uint32_t c) {
  for (size_t i = 0; i < n; ++i, p += c) std::swap(p[0], p[2]);
}

// 24-bit BMP: BGR rows from the bottom up, each padded to four bytes. Its sizes are 32-bit
// fields, which a picture of more than 4 GiB in this form would overflow.
bool write_bmp(const Picture& picture, Output* out, std::string* error) {
  const uint32_t w = picture.width, h = picture.height;
  const uint64_t row = (uint64_t(w) * 3 + 3) & ~uint64_t(3);
  const uint64_t data = row * h;
  if (54 + data > UINT32_MAX) {
    *error = std::to_string(w) + " x " + std::to_string(h) + " is too large for a BMP file";
    return false;
  }
  const uint32_t dataBytes = uint32_t(data);
  // The fields left 0: reserved (6), compression (30), colours used and important (46, 50).
  uint8_t header[54] = {'B', 'M'};
  put32(header + 2, 54 + dataBytes);
  put32(header + 10, 54);
  put32(header + 14, 40);  // BITMAPINFOHEADER
  put32(header + 18, w);
  put32(header + 22, h);
  put16(header + 26, 1);
  put16(header + 28, 24);
  put32(header + 34, dataBytes);
  put32(header + 38, 2835);  // 72 dots per inch
  put32(header + 42, 2835);
  out->put(header, sizeof header);
  const uint8_t padding[3] = {0, 0, 0};
  SpanConverter convert(picture.components, 3);
  for (uint32_t y = h; y-- > 0 && !out->failed();) {
    const uint8_t* src = picture.pixels + size_t(y) * w * picture.components;
    for (uint32_t x = 0; x < w; x += uint32_t(kSpanPixels)) {
      const size_t n = std::min<size_t>(kSpanPixels, w - x);
      uint8_t* rgb = convert.convert(src + size_t(x) * picture.components, n);
      if (!rgb) {
        *error = "out of memory";
        return false;
      }
      swap_red_blue(rgb, n, 3);
      out->put(rgb, n * 3);
    }
    out->put(padding, size_t(row - uint64_t(w) * 3));
  }
  return true;
}

// Uncompressed TGA, rows from the top (the origin bit set): grey (type 3, with alpha as a
// second byte) or true colour (type 2) in B, G, R, A order.
bool write_tga(const Picture& picture, Output* out, std::string* error) {
  const uint32_t c = picture.components;
  const bool grey = c <= 2;
  const uint8_t alphaBits = (c == 2 || c == 4) ? 8 : 0;
  uint8_t header[18] = {0, 0, uint8_t(grey ? 3 : 2)};
  put16(header + 12, picture.width);
  put16(header + 14, picture.height);
  header[16] = uint8_t(8 * c);
  header[17] = uint8_t(0x20 | alphaBits);
  out->put(header, sizeof header);
  // 16-bit grey: grey in the low byte, alpha in the high one, as the samples lie.
  if (grey) return write_samples(picture, c, out, error);
  SpanConverter copy(c, c);
  const size_t pixels = size_t(picture.width) * picture.height;
  for (size_t p = 0; p < pixels && !out->failed(); p += kSpanPixels) {
    const size_t n = std::min(kSpanPixels, pixels - p);
    uint8_t* s = copy.convert(picture.pixels + p * c, n);
    if (!s) {
      *error = "out of memory";
      return false;
    }
    swap_red_blue(s, n, c);
    out->put(s, n * c);
  }
  return true;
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

// The library's warnings are not ours to print: a failure is reported through jpeg_fail.
void jpeg_quiet(j_common_ptr) {}

// libjpeg's bytes handed to an Output as each buffer fills; a failed write ends the
// compression through the error handler.
struct JpegDestination {
  jpeg_destination_mgr manager;
  Output* out;
  JOCTET buffer[1 << 16];
};

void jpeg_destination_start(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
}

boolean jpeg_destination_full(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  if (!d->out->put(d->buffer, sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  jpeg_destination_start(cinfo);
  return TRUE;
}

void jpeg_destination_end(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  d->out->put(d->buffer, sizeof d->buffer - d->manager.free_in_buffer);
}

// Grey (1) or RGB (3) samples, converted from the picture's a few rows at a time.
bool write_jpeg(const Picture& picture, uint32_t c, int quality, Output* out, std::string* error) {
  const uint32_t w = picture.width, h = picture.height;
  const size_t rowBytes = size_t(w) * picture.components;
  const uint32_t rowsPerSpan = uint32_t(std::max<size_t>(1, std::min<size_t>(h, kSpanPixels / w)));
  SpanConverter convert(picture.components, c);
  JpegDestination destination;
  destination.out = out;
  destination.manager.init_destination = jpeg_destination_start;
  destination.manager.empty_output_buffer = jpeg_destination_full;
  destination.manager.term_destination = jpeg_destination_end;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = jpeg_fail;
  err.manager.output_message = jpeg_quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    if (out->failed()) return true;
    *error = std::string("libjpeg: ") + err.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &destination.manager;
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = int(c);
  cinfo.in_color_space = c == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    const uint32_t y = cinfo.next_scanline, n = std::min(rowsPerSpan, h - y);
    uint8_t* rows = convert.convert(picture.pixels + size_t(y) * rowBytes, size_t(n) * w);
    if (!rows) {
      jpeg_destroy_compress(&cinfo);
      *error = "out of memory";
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      JSAMPROW row = rows + size_t(i) * w * c;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool put_in_output(void* context, const uint8_t* bytes, size_t size) {
  return static_cast<Output*>(context)->put(bytes, size);
}

// PNG through libpng's write callbacks into out, like the other writers: to a file or straight
// down standard output's pipe.
bool write_png_file(const Picture& picture, const std::string& path, std::string* error) {
  Output out(path);
  if (!write_png_to(put_in_output, &out, picture.pixels, picture.width, picture.height, picture.components,
                    picture.bits, error) &&
      !out.failed())
    return false;
  return out.finish(error);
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

uint8_t* SpanConverter::convert(const uint8_t* src, size_t count) {
  // A fresh block each time: the library's conversion resizes the block it is given.
  std::free(buffer_);
  buffer_ = static_cast<uint8_t*>(std::malloc(count * std::max(from_, to_)));
  if (!buffer_) return nullptr;
  std::memcpy(buffer_, src, count * from_);
  uint32_t have = from_;
  if (convert_image_components(&buffer_, uint32_t(count), 1, &have, to_) != IMAGE_OK) return nullptr;
  return buffer_;
}

Output::Output(const std::string& path) : path_(path) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // no line-end translation of the file's bytes
#endif
    stream_ = stdout;
  } else {
    file_.emplace(platform_native_path(path.c_str()));
    stream_ = file_->file();
    error_ = file_->error();
  }
  failed_ = !stream_;
}

bool Output::put(const void* bytes, size_t n) {
  if (failed_ || n == 0) return !failed_;
  errno = 0;
  if (std::fwrite(bytes, 1, n, stream_) != n) {
    failed_ = true;
    error_ = errno ? errno : EIO;
  }
  return !failed_;
}

bool Output::finish(std::string* error) {
  bool ok = !failed_;
  if (file_) {
    if (!file_->commit()) {
      ok = false;
      if (!error_) error_ = file_->error();
    }
  } else if (ok) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
      ok = false;
      error_ = errno ? errno : EIO;
    }
  }
  stream_ = nullptr;
  if (!ok) {
    failed_ = true;
    *error = path_ == "-" ? "cannot write to standard output" : "cannot write " + path_;
    if (error_) *error += std::string(": ") + std::strerror(error_);
  }
  return ok;
}

bool write_picture(OutputType type, const Picture& picture, const WriteOptions& options, const std::string& path,
                   std::string* error) {
  const uint32_t w = picture.width, h = picture.height, c = picture.components;
  if (picture.cmyk && type != OutputType::Pam) {
    *error = "CMYK samples can only be written as .pam";
    return false;
  }
  if (type == OutputType::Unknown) {
    *error = "no writer for " + path;
    return false;
  }
  if (type == OutputType::Png) return write_png_file(picture, path, error);
  if (picture.bits == 16 && type != OutputType::Pam) {
    *error = std::string("16-bit samples cannot be written as ") + output_extension(type);
    return false;
  }
  // The samples each format holds: as they are (PAM, TGA, DDS, which widens them itself), RGB
  // (PPM, BMP), grey (PGM), grey or RGB (JPEG).
  const uint32_t wanted = type == OutputType::Pam || type == OutputType::Tga || type == OutputType::Dds ? c
                          : type == OutputType::Pgm                                                    ? 1
                          : type == OutputType::Jpeg                                                   ? (c <= 2 ? 1 : 3)
                                                                                                       : 3;
  const bool alphaDropped = (c == 2 || c == 4) && (wanted == 1 || wanted == 3);
  Output out(path);
  // A writer answers false when the picture cannot be encoded; a write that failed, which stops
  // it early, is out's to report.
  bool encoded = true;
  char header[128];
  switch (type) {
    case OutputType::Pam: {
      const char* tuple = c == 1 ? "GRAYSCALE" : c == 2 ? "GRAYSCALE_ALPHA" : c == 3 ? "RGB" : picture.cmyk ? "CMYK" : "RGB_ALPHA";
      std::snprintf(header, sizeof header, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u\nTUPLTYPE %s\nENDHDR\n", w,
                    h, c, picture.bits == 16 ? 65535u : 255u, tuple);
      out.put(header, std::strlen(header));
      encoded = picture.bits == 16 ? write_samples16(picture, &out, error) : write_samples(picture, wanted, &out, error);
      break;
    }
    case OutputType::Ppm:
    case OutputType::Pgm:
      std::snprintf(header, sizeof header, "%s\n%u %u\n255\n", wanted == 1 ? "P5" : "P6", w, h);
      out.put(header, std::strlen(header));
      encoded = write_samples(picture, wanted, &out, error);
      break;
    case OutputType::Bmp: encoded = write_bmp(picture, &out, error); break;
    case OutputType::Tga: encoded = write_tga(picture, &out, error); break;
    case OutputType::Jpeg: encoded = write_jpeg(picture, wanted, options.quality, &out, error); break;
    default: encoded = write_dds(picture, options, &out, error); break;
  }
  if (!encoded) return false;
  if (alphaDropped)
    std::fprintf(stderr, "imgconv: note: %s holds no alpha; the alpha samples were dropped\n",
                 path == "-" ? "the output" : path.c_str());
  return out.finish(error);
}
