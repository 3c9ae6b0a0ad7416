// PNG reader over libpng: every colour type and bit depth comes out as 8-bit R, G, B or
// R, G, B, A; transparency is composited over the file's own background colour when it has
// one, and the file's gamma is corrected for a display gamma of 2.2. libpng's default error
// and warning reporting (to standard error) stays in force; its errors end up at the one
// recovery point below.
#include "image/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "image/reader_common.h"
#include "platform/file.h"

namespace {

constexpr png_alloc_size_t kChunkMallocMax = 8000000;
constexpr size_t kInflateInput = size_t(1) << 18;

// Kept at file scope so that they survive the longjmp back to the recovery point; the reader
// is therefore not re-entrant.
FILE* png_file = nullptr;
png_structp png_ptr = nullptr;
png_infop info_ptr = nullptr;
png_bytep* row_pointers = nullptr;
uint8_t* png_pixels = nullptr;
int png_failure = IMAGE_ERR_DECODE;  // what the recovery path returns

}  // namespace

int load_png(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  png_file = platform_fopen(path, "rb");
  if (!png_file) {
    *pixels = nullptr;
    return IMAGE_ERR_OPEN;
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, png_file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    *pixels = nullptr;
    std::fclose(png_file);
    png_file = nullptr;
    return IMAGE_ERR_FORMAT;
  }
  png_ptr = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png_ptr) {
    *pixels = nullptr;
    std::fclose(png_file);
    png_file = nullptr;
    return IMAGE_ERR_DECODE;
  }
  info_ptr = png_create_info_struct(png_ptr);
  if (!info_ptr) {
    png_destroy_read_struct(&png_ptr, nullptr, nullptr);
    *pixels = nullptr;
    std::fclose(png_file);
    png_file = nullptr;
    return IMAGE_ERR_DECODE;
  }
  png_pixels = nullptr;
  png_failure = IMAGE_ERR_DECODE;

  if (setjmp(png_jmpbuf(png_ptr))) {
    png_destroy_read_struct(&png_ptr, &info_ptr, nullptr);
    std::free(png_pixels);
    png_pixels = nullptr;
    *pixels = nullptr;
    std::free(row_pointers);
    row_pointers = nullptr;
    std::fclose(png_file);
    png_file = nullptr;
    return png_failure;
  }

  // Text, palette-suggestion and Exif chunks do not change the pixels. libpng buffers such a
  // chunk whole before judging it, so a few bytes claiming a chunk of hundreds of megabytes
  // would be allocated for; they are skipped unread instead.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(png_ptr, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  // The same bound, where libpng applies it, for the chunks it still reads (colour profiles).
  png_set_chunk_malloc_max(png_ptr, kChunkMallocMax);
  // Image data goes to zlib in pieces of up to kInflateInput bytes, not libpng's 8 KiB: fewer
  // trips through the library per row of a file with large IDAT chunks.
  png_set_compression_buffer_size(png_ptr, kInflateInput);
  // zlib's own checksum of the image data is not computed: every byte of it, checksum
  // included, is already covered by its IDAT chunk's CRC, which libpng checks and whose
  // failure stays an error (the CRC handling is left as it is).
  png_set_option(png_ptr, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_init_io(png_ptr, png_file);
  png_set_sig_bytes(png_ptr, 8);
  png_read_info(png_ptr, info_ptr);

  png_uint_32 w = 0, h = 0;
  int bit_depth = 0, colour_type = 0;
  png_get_IHDR(png_ptr, info_ptr, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  *width = w;
  *height = h;

  if (bit_depth == 16) png_set_strip_16(png_ptr);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png_ptr);
  if (bit_depth < 8) png_set_expand(png_ptr);
  if (png_get_valid(png_ptr, info_ptr, PNG_INFO_tRNS)) png_set_expand(png_ptr);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png_ptr);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png_ptr, info_ptr, &background))
    png_set_background(png_ptr, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  double file_gamma = 0.0;
  if (png_get_gAMA(png_ptr, info_ptr, &file_gamma)) png_set_gamma(png_ptr, 2.2, file_gamma);
  // png_read_image de-interlaces in any case; asking for it spares the library's warning.
  png_set_interlace_handling(png_ptr);

  png_read_update_info(png_ptr, info_ptr);
  png_get_IHDR(png_ptr, info_ptr, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  *width = w;
  *height = h;
  size_t rowbytes = png_get_rowbytes(png_ptr, info_ptr);
  *components = png_get_channels(png_ptr, info_ptr);

  // Pictures larger than any buffer the readers hand out are refused, through the recovery path.
  if (image_detail::image_bytes(w, h, *components) == 0 || rowbytes != size_t(w) * *components) {
    png_failure = IMAGE_ERR_FORMAT;
    png_error(png_ptr, "Quorel PNG: image too large");
  }
  png_pixels = static_cast<uint8_t*>(std::malloc(size_t(h) * rowbytes));
  if (!png_pixels) png_error(png_ptr, "Quorel PNG: out of memory");
  *pixels = png_pixels;
  row_pointers = static_cast<png_bytep*>(std::malloc(size_t(h) * sizeof(png_bytep)));
  if (!row_pointers) png_error(png_ptr, "Quorel PNG: out of memory");
  for (png_uint_32 i = 0; i < h; ++i) row_pointers[i] = png_pixels + size_t(i) * rowbytes;

  png_read_image(png_ptr, row_pointers);
  png_read_end(png_ptr, nullptr);

  std::free(row_pointers);
  row_pointers = nullptr;
  png_pixels = nullptr;
  png_destroy_read_struct(&png_ptr, &info_ptr, nullptr);
  std::fclose(png_file);
  png_file = nullptr;
  *format = IMAGE_RAW;
  return IMAGE_OK;
}
