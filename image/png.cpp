// PNG reader over libpng: every colour type and bit depth comes out as 8-bit R, G, B or
// R, G, B, A; transparency is composited over the file's own background colour when it has
// one, and the file's gamma is corrected for a display gamma of 2.2. The file's bytes are read
// from memory. Each call keeps its libpng state to itself, so calls may overlap; libpng's
// errors end up at the one recovery point below, its messages on standard error (as libpng's
// default reporting prints them) or only in the thread's error text.
#include "image/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/file_bytes.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

constexpr png_alloc_size_t kChunkMallocMax = 8000000;
constexpr size_t kInflateInput = size_t(1) << 18;
constexpr size_t kSignatureBytes = 8;

// Everything of one read that the recovery path releases.
struct PngRead {
  const uint8_t* data;
  size_t size;
  size_t pos;
  LibraryMessages messages;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* row_pointers = nullptr;
  uint8_t* indices = nullptr;  // one row of colour indices, for pictures expanded here
  uint8_t* pixels = nullptr;
  int failure = IMAGE_ERR_DECODE;  // what the recovery path returns
};

void png_error_to_caller(png_structp png, png_const_charp message) {
  PngRead* r = static_cast<PngRead*>(png_get_error_ptr(png));
  if (r->messages == LibraryMessages::kStandardError) std::fprintf(stderr, "libpng error: %s\n", message);
  // The reader's own errors name the reader already.
  static const char kOwn[] = "Quorel PNG: ";
  if (std::strncmp(message, kOwn, sizeof kOwn - 1) == 0) message += sizeof kOwn - 1;
  fail(r->failure, "PNG: %s", message);
  png_longjmp(png, 1);
}

void png_warning_to_caller(png_structp png, png_const_charp message) {
  PngRead* r = static_cast<PngRead*>(png_get_error_ptr(png));
  if (r->messages == LibraryMessages::kStandardError) std::fprintf(stderr, "libpng warning: %s\n", message);
}

void png_read_memory(png_structp png, png_bytep out, size_t length) {
  PngRead* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (r->size - r->pos < length) png_error(png, "Read Error");
  need_bytes(r->data + r->pos, length);
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// The read up to the transformed header (info), or through the pixels (when pixels is given).
int read_png(PngRead& r, ImageInfo* info, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (r.size < kSignatureBytes || png_sig_cmp(r.data, 0, kSignatureBytes) != 0) {
    if (pixels) *pixels = nullptr;
    return fail(IMAGE_ERR_FORMAT, "PNG: no PNG signature");
  }
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_error_to_caller, png_warning_to_caller);
  if (!r.png) {
    if (pixels) *pixels = nullptr;
    return fail(IMAGE_ERR_DECODE, "PNG: libpng could not be set up");
  }
  r.info = png_create_info_struct(r.png);
  if (!r.info) {
    png_destroy_read_struct(&r.png, nullptr, nullptr);
    if (pixels) *pixels = nullptr;
    return fail(IMAGE_ERR_DECODE, "PNG: libpng could not be set up");
  }

  if (setjmp(png_jmpbuf(r.png))) {
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    free_output(r.pixels);
    r.pixels = nullptr;
    if (pixels) *pixels = nullptr;
    free_output(r.row_pointers);
    r.row_pointers = nullptr;
    free_output(r.indices);
    r.indices = nullptr;
    return r.failure;
  }

  // Text, palette-suggestion and Exif chunks do not change the pixels. libpng buffers such a
  // chunk whole before judging it, so a few bytes claiming a chunk of hundreds of megabytes
  // would be allocated for; they are skipped unread instead.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  // The same bound, where libpng applies it, for the chunks it still reads (colour profiles).
  png_set_chunk_malloc_max(r.png, kChunkMallocMax);
  // Image data goes to zlib in pieces of up to kInflateInput bytes, not libpng's 8 KiB: fewer
  // trips through the library per row of a file with large IDAT chunks.
  png_set_compression_buffer_size(r.png, kInflateInput);
  // zlib's own checksum of the image data is not computed: every byte of it, checksum
  // included, is already covered by its IDAT chunk's CRC, which libpng checks and whose
  // failure stays an error (the CRC handling is left as it is).
  png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  r.pos = kSignatureBytes;
  png_set_read_fn(r.png, &r, png_read_memory);
  png_set_sig_bytes(r.png, int(kSignatureBytes));
  png_read_info(r.png, r.info);

  png_uint_32 w = 0, h = 0;
  int bit_depth = 0, colour_type = 0;
  png_get_IHDR(r.png, r.info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  *width = w;
  *height = h;

  // A plain 8-bit palette picture (no transparency, background or gamma to apply, not
  // interlaced) is read as indices and expanded here with the row conversions of
  // image/pixel_rows.h: the same colours as libpng's expansion, fewer instructions a pixel.
  const bool expand_here = colour_type == PNG_COLOR_TYPE_PALETTE && bit_depth == 8 &&
                           png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_NONE &&
                           !png_get_valid(r.png, r.info, PNG_INFO_tRNS | PNG_INFO_bKGD | PNG_INFO_gAMA);
  if (bit_depth == 16) png_set_strip_16(r.png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE && !expand_here) png_set_expand(r.png);
  if (bit_depth < 8) png_set_expand(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_expand(r.png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r.png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(r.png, r.info, &background))
    png_set_background(r.png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  double file_gamma = 0.0;
  if (png_get_gAMA(r.png, r.info, &file_gamma)) png_set_gamma(r.png, 2.2, file_gamma);
  // png_read_image de-interlaces in any case; asking for it spares the library's warning.
  png_set_interlace_handling(r.png);

  png_read_update_info(r.png, r.info);
  png_get_IHDR(r.png, r.info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  *width = w;
  *height = h;
  size_t rowbytes = png_get_rowbytes(r.png, r.info);
  *components = expand_here ? 3 : png_get_channels(r.png, r.info);

  // Pictures larger than any buffer the readers hand out are refused, through the recovery path.
  if (image_bytes(w, h, *components) == 0 || rowbytes != size_t(w) * (expand_here ? 1 : *components)) {
    r.failure = IMAGE_ERR_FORMAT;
    png_error(r.png, "Quorel PNG: image too large");
  }
  if (info) {
    info->width = w;
    info->height = h;
    info->components = *components;
    info->format = IMAGE_RAW;
    info->levels = 1;
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return IMAGE_OK;
  }
  if (expand_here) {
    // Entries past the palette's length are black, as in libpng's own expansion.
    uint32_t table[256] = {};
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(r.png, r.info, &palette, &entries);
    for (int i = 0; i < entries && i < 256; ++i) table[i] = pack_rgb(palette[i].red, palette[i].green, palette[i].blue);
    const size_t out_row = size_t(w) * 3;
    r.pixels = reinterpret_cast<uint8_t*>(alloc_output(size_t(h) * out_row));
    r.indices = reinterpret_cast<uint8_t*>(alloc_output(rowbytes));
    if (!r.pixels || !r.indices) png_error(r.png, "Quorel PNG: out of memory");
    *pixels = r.pixels;
    const PictureRows kernels(size_t(h) * out_row);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(r.png, r.indices, nullptr);
      kernels->palette(r.pixels + size_t(y) * out_row, r.indices, w, table);
    }
  } else {
    r.pixels = reinterpret_cast<uint8_t*>(alloc_output(size_t(h) * rowbytes));
    if (!r.pixels) png_error(r.png, "Quorel PNG: out of memory");
    *pixels = r.pixels;
    r.row_pointers = reinterpret_cast<png_bytep*>(alloc_output(size_t(h) * sizeof(png_bytep)));
    if (!r.row_pointers) png_error(r.png, "Quorel PNG: out of memory");
    for (png_uint_32 i = 0; i < h; ++i) r.row_pointers[i] = r.pixels + size_t(i) * rowbytes;
    png_read_image(r.png, r.row_pointers);
  }
  png_read_end(r.png, nullptr);

  free_output(r.row_pointers);
  r.row_pointers = nullptr;
  free_output(r.indices);
  r.indices = nullptr;
  r.pixels = nullptr;
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  *format = IMAGE_RAW;
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_png(const uint8_t* data, size_t size, LibraryMessages messages, uint8_t** pixels,
               uint32_t* width, uint32_t* height, uint32_t* components, uint32_t* format) {
  PngRead r{data, size, 0, messages};
  return read_png(r, nullptr, pixels, width, height, components, format);
}

int info_png(const uint8_t* data, size_t size, ImageInfo* info) {
  PngRead r{data, size, 0, LibraryMessages::kErrorTextOnly};
  ImageInfo got{};
  uint32_t format = 0;
  int result = read_png(r, &got, nullptr, &got.width, &got.height, &got.components, &format);
  if (result == IMAGE_OK) *info = got;
  return result;
}

}  // namespace image_detail

namespace {

int decode_png_reporting(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                         uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_png(data, size, LibraryMessages::kStandardError, pixels, width, height, components, format);
}

}  // namespace

int load_png(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  int result = load_file(path, decode_png_reporting, pixels, width, height, components, format);
  if (result == IMAGE_ERR_OPEN) *pixels = nullptr;
  return result;
}
