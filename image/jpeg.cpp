// JPEG reader over libjpeg with its default decompression set-up and stdio source: 8-bit
// samples, 1 (grey), 3 (R, G, B) or 4 (CMYK) per pixel. A file the library cannot decode is
// reported with IMAGE_ERR_DECODE; the library's message still goes to standard error.
#include "image/image.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/reader_common.h"
#include "platform/file.h"

namespace {

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer to it is a pointer to the whole
  jmp_buf recovery;
};

// Replaces the standard exit: print the message as the standard handler would, then return
// to the reader instead of ending the program.
void jpeg_error_return(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->recovery, 1);
}

// Everything that the recovery path releases; kept out of the setjmp frame's locals.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  FILE* file = nullptr;
  uint8_t* buffer = nullptr;
};

int read_jpeg(JpegRead& r, const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
              uint32_t* components, uint32_t* format) {
  r.cinfo.err = jpeg_std_error(&r.err.pub);
  r.err.pub.error_exit = jpeg_error_return;
  if (setjmp(r.err.recovery)) {
    jpeg_destroy_decompress(&r.cinfo);
    std::free(r.buffer);
    r.buffer = nullptr;
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
    return IMAGE_ERR_DECODE;
  }
  jpeg_create_decompress(&r.cinfo);
  // Progressive and multi-scan files keep the whole image's coefficients; past this the
  // library reports an error instead of claiming more memory than any picture we accept.
  r.cinfo.mem->max_memory_to_use = long(image_detail::kMaxImageBytes);
  r.file = platform_fopen(path, "rb");
  if (!r.file) {
    jpeg_destroy_decompress(&r.cinfo);
    return IMAGE_ERR_OPEN;
  }
  long file_bytes = -1;
  if (std::fseek(r.file, 0, SEEK_END) == 0) file_bytes = std::ftell(r.file);
  if (std::fseek(r.file, 0, SEEK_SET) != 0) file_bytes = -1;
  jpeg_stdio_src(&r.cinfo, r.file);
  jpeg_read_header(&r.cinfo, TRUE);
  // A frame too large for any buffer we hand out is refused before the library sets up for it,
  // and so is one the file could not hold (image/reader_common.h): a Huffman-coded frame takes
  // at least a bit for every 8 x 8 block of every component. Arithmetic coding has no such
  // floor.
  const uint32_t frame_components = uint32_t(r.cinfo.num_components);
  const size_t frame_bytes = image_detail::image_bytes(r.cinfo.image_width, r.cinfo.image_height, frame_components);
  uint64_t blocks = 0;
  for (int ci = 0; ci < r.cinfo.num_components; ++ci)
    blocks += uint64_t(r.cinfo.comp_info[ci].width_in_blocks) * r.cinfo.comp_info[ci].height_in_blocks;
  const uint64_t densest = r.cinfo.arith_code ? 0 : blocks / 8;
  if (frame_bytes == 0 ||
      (file_bytes >= 0 && !image_detail::claim_fits(densest, frame_bytes, uint64_t(file_bytes), frame_bytes))) {
    jpeg_destroy_decompress(&r.cinfo);
    std::fclose(r.file);
    r.file = nullptr;
    return IMAGE_ERR_FORMAT;
  }
  jpeg_start_decompress(&r.cinfo);

  // Under the default output colour spaces the library writes as many samples per pixel as
  // the frame has components.
  uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  uint32_t c = uint32_t(r.cinfo.output_components);
  *components = c;
  *width = w;
  *height = h;
  *format = IMAGE_RAW;
  size_t bytes = image_detail::image_bytes(w, h, c);
  int refused = bytes == 0 ? IMAGE_ERR_FORMAT : IMAGE_OK;
  if (!refused) {
    r.buffer = static_cast<uint8_t*>(std::malloc(bytes));
    if (!r.buffer) refused = IMAGE_ERR_DECODE;
  }
  if (refused) {
    jpeg_destroy_decompress(&r.cinfo);
    std::fclose(r.file);
    r.file = nullptr;
    return refused;
  }

  size_t row_bytes = size_t(w) * c;
  uint8_t* row = r.buffer;
  while (r.cinfo.output_scanline < h) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) {
      // The stdio source never suspends, so this does not happen; should it, the rows that
      // did not come are black rather than undefined.
      std::memset(row, 0, size_t(r.buffer + bytes - row));
      break;
    }
    row += row_bytes;
  }
  jpeg_finish_decompress(&r.cinfo);
  jpeg_destroy_decompress(&r.cinfo);
  std::fclose(r.file);
  r.file = nullptr;
  *pixels = r.buffer;
  r.buffer = nullptr;
  return IMAGE_OK;
}

}  // namespace

int load_jpeg(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
              uint32_t* components, uint32_t* format) {
  JpegRead r;
  return read_jpeg(r, path, pixels, width, height, components, format);
}
