// The PNG stages of the d3i_ API over libpng, every allocation of libpng's through the call's
// allocator: the samples as the file stores them (grey stays grey, alpha kept whatever bKGD
// says, no gamma applied), a palette expanded to RGB or RGBA by its tRNS, bit depths below 8
// widened, 16-bit samples kept (native byte order) when the call asks for 16 bits and rounded
// to 8 otherwise. The header stage reads the chunks before the first IDAT: tRNS, gAMA, sRGB,
// iCCP and eXIf count.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "image/d3i_reader.h"
#include "image/png_fast.h"
#include "image/file_bytes.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"

namespace image_detail {

namespace {

constexpr png_alloc_size_t kChunkMallocMax = 8000000;
constexpr size_t kInflateInput = size_t(1) << 18;

// Everything of one read that the recovery path releases.
struct PngD3i {
  const uint8_t* data;
  size_t size;
  size_t pos;
  D3iCall* call;
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* pixels = nullptr;
  uint8_t* indices = nullptr;
  png_bytep* rows = nullptr;
  bool need_more = false;
  bool out_of_memory = false;
  int failure = D3I_ERR_DECODE;
};

png_voidp png_d3i_alloc(png_structp png, png_alloc_size_t size) {
  PngD3i* r = static_cast<PngD3i*>(png_get_mem_ptr(png));
  void* p = r->call->options().alloc(size ? size : 1, r->call->options().user);
  if (!p) r->out_of_memory = true;
  return p;
}

void png_d3i_free(png_structp png, png_voidp p) {
  PngD3i* r = static_cast<PngD3i*>(png_get_mem_ptr(png));
  if (p) r->call->options().free(p, r->call->options().user);
}

void png_d3i_error(png_structp png, png_const_charp message) {
  PngD3i* r = static_cast<PngD3i*>(png_get_error_ptr(png));
  if (r->out_of_memory) r->failure = D3I_ERR_MEMORY;
  if (!r->need_more) d3i_fail(r->failure, "PNG: %s", message);
  png_longjmp(png, 1);
}

void png_d3i_warning(png_structp, png_const_charp) {}

void png_d3i_read(png_structp png, png_bytep out, size_t length) {
  PngD3i* r = static_cast<PngD3i*>(png_get_io_ptr(png));
  if (r->size - r->pos < length) {
    if (r->call->partial()) r->need_more = true;
    png_error(png, "Read Error");
  }
  need_bytes(r->data + r->pos, length);
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

uint32_t layout_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return D3I_LAYOUT_GREY;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return D3I_LAYOUT_GREY_ALPHA;
    case PNG_COLOR_TYPE_PALETTE: return D3I_LAYOUT_PALETTE;
    case PNG_COLOR_TYPE_RGB: return D3I_LAYOUT_RGB;
    default: return D3I_LAYOUT_RGBA;
  }
}

bool little_endian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The headers (into *image), then the samples when `decode`.
int read_png_d3i(PngD3i& r, bool decode, d3i_image* image) {
  if (r.size < 8 || png_sig_cmp(r.data, 0, 8) != 0) return d3i_fail(D3I_ERR_FORMAT, "PNG: no PNG signature");
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, png_d3i_error, png_d3i_warning, &r, png_d3i_alloc,
                                   png_d3i_free);
  if (!r.png) return d3i_fail(D3I_ERR_MEMORY, "PNG: libpng could not be set up");
  r.info = png_create_info_struct(r.png);
  if (!r.info) {
    png_destroy_read_struct(&r.png, nullptr, nullptr);
    return d3i_fail(D3I_ERR_MEMORY, "PNG: libpng could not be set up");
  }
  if (setjmp(png_jmpbuf(r.png))) {
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    r.call->release(r.pixels);
    r.call->release(r.indices);
    r.call->release(r.rows);
    r.pixels = r.indices = nullptr;
    r.rows = nullptr;
    return r.need_more ? kD3iNeedMore : r.failure;
  }
  // Chunks that do not change the pixels, which libpng would buffer whole before judging them.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 4);
  png_set_chunk_malloc_max(r.png, kChunkMallocMax);
  png_set_compression_buffer_size(r.png, kInflateInput);
  png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  r.pos = 8;
  png_set_read_fn(r.png, &r, png_d3i_read);
  png_set_sig_bytes(r.png, 8);
  png_read_info(r.png, r.info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colour_type = 0;
  png_get_IHDR(r.png, r.info, &w, &h, &depth, &colour_type, nullptr, nullptr, nullptr);
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  const bool wide = depth == 16 && r.call->options().bits == 16;
  // A plain 8-bit palette picture is read as indices and expanded with the row conversions.
  const bool expand_here = colour_type == PNG_COLOR_TYPE_PALETTE && depth == 8 && !trns &&
                           png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_NONE;
  if (colour_type == PNG_COLOR_TYPE_PALETTE && !expand_here) png_set_palette_to_rgb(r.png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (trns) png_set_tRNS_to_alpha(r.png);
  if (depth == 16) {
    if (wide) {
      if (little_endian()) png_set_swap(r.png);
    } else {
      png_set_scale_16(r.png);
    }
  }
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  const uint32_t channels = expand_here ? 3 : png_get_channels(r.png, r.info);
  const uint32_t bits = wide ? 16 : 8;
  const size_t rowbytes = png_get_rowbytes(r.png, r.info);
  if (image_bytes(w, h, channels * (bits / 8)) == 0 ||
      rowbytes != size_t(w) * (expand_here ? 1 : channels * (bits / 8))) {
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return d3i_fail(D3I_ERR_FORMAT, "PNG: %u x %u pixels is empty or too large", w, h);
  }
  d3i_set_raw(image, w, h, channels, layout_of(colour_type), bits);
  int intent = 0;
  if (png_get_sRGB(r.png, r.info, &intent)) image->color |= D3I_COLOR_SRGB;
  double gamma = 0;
  if (png_get_gAMA(r.png, r.info, &gamma)) {
    image->color |= D3I_COLOR_GAMMA;
    image->gamma = float(gamma);
  }
  if (png_get_valid(r.png, r.info, PNG_INFO_iCCP)) image->color |= D3I_COLOR_ICC;
#ifdef PNG_eXIf_SUPPORTED
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif)) image->orientation = exif_orientation(exif, exif_size);
#endif
  if (!decode) {
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return D3I_OK;
  }

  r.pixels = static_cast<uint8_t*>(r.call->allocate(image->size));
  if (!r.pixels) {
    r.failure = D3I_ERR_MEMORY;
    png_error(r.png, "out of memory");
  }
  const size_t out_row = image->row_pitch;
  if (expand_here) {
    uint32_t table[256] = {};
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(r.png, r.info, &palette, &entries);
    for (int i = 0; i < entries && i < 256; ++i) table[i] = pack_rgb(palette[i].red, palette[i].green, palette[i].blue);
    r.indices = static_cast<uint8_t*>(r.call->allocate(rowbytes));
    if (!r.indices) {
      r.failure = D3I_ERR_MEMORY;
      png_error(r.png, "out of memory");
    }
    const PictureRows kernels(size_t(h) * out_row);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(r.png, r.indices, nullptr);
      kernels->palette(r.pixels + size_t(y) * out_row, r.indices, w, table);
    }
  } else {
    r.rows = static_cast<png_bytep*>(r.call->allocate(size_t(h) * sizeof(png_bytep)));
    if (!r.rows) {
      r.failure = D3I_ERR_MEMORY;
      png_error(r.png, "out of memory");
    }
    for (png_uint_32 i = 0; i < h; ++i) r.rows[i] = r.pixels + size_t(i) * out_row;
    png_read_image(r.png, r.rows);
  }
  png_read_end(r.png, nullptr);
  r.call->release(r.rows);
  r.call->release(r.indices);
  r.rows = nullptr;
  r.indices = nullptr;
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  image->data = r.pixels;
  image->owns_data = 1;
  image->allocator = r.call->allocator();
  r.pixels = nullptr;
  return D3I_OK;
}

}  // namespace

// Our own decoder first (image/png_fast.h); libpng for what it leaves to libpng.
int png_d3i_header(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
#if DOT3IMAGE_HAVE_LIBDEFLATE
  const int fast = png_fast_info(data, size, call, image);
  if (fast == kPngNeedMore && call.partial()) return kD3iNeedMore;
  if (fast != kPngForLibpng && fast != kPngNeedMore) return fast;
#endif
  PngD3i r{data, size, 0, &call};
  int result = read_png_d3i(r, false, image);
  if (result != D3I_OK) *image = d3i_image{};
  return result;
}

int png_d3i_samples(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
#if DOT3IMAGE_HAVE_LIBDEFLATE
  uint8_t* own = call.writable_input() == data ? call.writable_input() : nullptr;
  const int fast = png_fast_decode(data, size, call, image, own);
  if (fast != kPngForLibpng) return fast;
#endif
  PngD3i r{data, size, 0, &call};
  int result = read_png_d3i(r, true, image);
  if (result != D3I_OK) *image = d3i_image{};
  return result;
}

}  // namespace image_detail
