// GIF reading in two stages: the whole file parsed into a GifDocument (image data decoded by the
// LZW decoder of image/gif_lzw.h), then the document's single image converted to RGB. Reads
// past the end of the file give zeros, so a cut-off file parses up to where it stops. When an
// allocation fails (and out-of-memory does not end the program) the parse stops there and the
// document is destroyed with whatever it holds.
#include "image/gif.h"

#include <cstdlib>
#include <cstring>

#include "image/app_alloc.h"
#include "image/file_bytes.h"
#include "image/gif_lzw.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"
#include "image/readers.h"

using image_detail::fail;

namespace {

constexpr int32_t MAX_TABLE_ENTRIES = INT32_MAX / int32_t(sizeof(void*));

// Marks the document when an allocation of `size` bytes gave nothing; true then.
bool lost(GifDocument* document, const void* block, int64_t size) {
  if (block || size <= 0) return false;
  document->out_of_memory = 1;
  return true;
}

// Appends item to a table whose room doubles whenever the count reaches a power of two (so a
// table of n entries has been reallocated about log2(n) times). False, leaving the table as it
// was, when the table is already as large as a 32-bit allocation size allows or memory runs out.
template <typename T>
bool append_entry(GifDocument* document, T*** table, int32_t* count, T* item) {
  const int32_t n = *count;
  if (n >= MAX_TABLE_ENTRIES) return false;
  if ((n & (n - 1)) == 0) {  // 0, 1, 2, 4, ...: the table is full
    int32_t room = n == 0 ? 1 : (n > MAX_TABLE_ENTRIES / 2 ? MAX_TABLE_ENTRIES : 2 * n);
    T** grown = static_cast<T**>(hook_realloc(*table, room * int32_t(sizeof(T*))));
    if (lost(document, grown, 1)) return false;
    *table = grown;
  }
  (*table)[(*count)++] = item;
  return true;
}

// False when memory runs out; the table is then empty.
bool read_colour_table(GifStream* file, GifDocument* document, GifColourTable* table, int32_t depth) {
  const int32_t length = 1 << depth;
  table->colours = static_cast<uint32_t*>(hook_alloc(length * int32_t(sizeof(uint32_t))));
  if (lost(document, table->colours, 1)) return false;
  table->length = length;
  for (int32_t i = 0; i < table->length; ++i) {
    uint8_t rgb[3];
    gif_read_bytes(file, rgb, 3);
    table->colours[i] = gif_pack_colour(rgb[0], rgb[1], rgb[2]);
  }
  return true;
}

void destroy_sub_block(GifSubBlock* sub) {
  hook_free(sub->data);
  hook_free(sub);
}

// Charges `cost` bytes of bookkeeping to the document; false, charging nothing, when that would
// pass its overhead limit.
bool charge_overhead(GifDocument* document, int64_t cost) {
  if (cost > document->overhead_limit - document->overhead_held) return false;
  document->overhead_held += cost;
  return true;
}

// False when the sub-blocks would pass the document's overhead limit or memory runs out; the
// list is then left where it stopped.
bool parse_extension(GifStream* file, GifDocument* document, GifExtensionBlock* extension) {
  extension->label = gif_read_byte(file);
  while (int32_t length = gif_read_byte(file)) {
    if (!charge_overhead(document, GIF_BLOCK_COST + length)) return false;
    GifSubBlock* sub = static_cast<GifSubBlock*>(hook_alloc(sizeof(GifSubBlock)));
    if (lost(document, sub, 1)) return false;
    sub->length = length;
    sub->data = static_cast<uint8_t*>(hook_zero_alloc(length));
    if (lost(document, sub->data, length)) {
      hook_free(sub);
      return false;
    }
    gif_read_bytes(file, sub->data, length);
    if (!append_entry(document, &extension->sub_blocks, &extension->sub_block_count, sub)) {
      destroy_sub_block(sub);
      if (document->out_of_memory) return false;
      break;
    }
  }
  return true;
}

void skip_sub_blocks(GifStream* file) {
  uint8_t discard[256];
  while (int32_t length = gif_read_byte(file)) gif_read_bytes(file, discard, length);
}

// The whole image at once from its data (lzw_decode_image): either the rows are filled and
// every sub-block up to the empty one has been read, as after lzw_skip_rest, or the stream is
// back where it was and false is returned, for the row decoder to read it.
bool decode_image_at_once(GifStream* file, GifImage* image) {
  const size_t pixels = size_t(image->width) * size_t(image->height);
  const size_t start = file->pos;
  if (pixels == 0 || start > file->size) return false;
  // The sub-blocks' data joined: never more than the bytes left in the file, and a block cut
  // off by the end of the file, which reads as zeros past it.
  uint8_t* codes = static_cast<uint8_t*>(std::malloc(file->size - start + 255 + LZW_INPUT_PADDING));
  uint8_t* buffer = codes ? static_cast<uint8_t*>(std::malloc(lzw_image_buffer_size(pixels))) : nullptr;
  int64_t decoded = -1;
  if (buffer) {
    size_t size = 0;
    while (int32_t length = gif_read_byte(file)) {
      gif_read_bytes(file, codes + size, length);
      size += size_t(length);
    }
    std::memset(codes + size, 0, LZW_INPUT_PADDING);
    decoded = lzw_decode_image(codes, size, image->code_size, buffer, pixels);
  }
  if (decoded >= 0) {
    // Rows in decode order; those past what the decoder wrote hold index 0.
    const uint8_t* row = buffer;
    const size_t width = size_t(image->width);
    for (int32_t k = 0; k < image->height; ++k, row += width) {
      const int64_t left = decoded - int64_t(k) * image->width;
      const size_t n = left <= 0 ? 0 : left < image->width ? size_t(left) : width;
      uint8_t* const dst = image->rows[gif_picture_row(image->interlaced != 0, uint32_t(image->height), uint32_t(k))];
      if (n) std::memcpy(dst, row, n);
      if (n < width) std::memset(dst + n, 0, width - n);
    }
  } else {
    file->pos = start;
  }
  std::free(buffer);
  std::free(codes);
  return decoded >= 0;
}

// Index 0 in every row, for rows allocated without zeroing that the whole-image decoder did not
// fill.
void zero_rows(GifImage* image) {
  for (int32_t y = 0; y < image->height; ++y)
    if (image->rows[y]) std::memset(image->rows[y], 0, size_t(image->width));
}

// False when memory runs out for the decoder (the image is then destroyed unread). Unless the
// document is read by rows, the rows come unzeroed: either the whole-image decoder fills them
// or they are zeroed here.
bool decode_image_data(GifStream* file, GifDocument* document, GifImage* image) {
  LzwDecoder* decoder = static_cast<LzwDecoder*>(hook_zero_alloc(sizeof(LzwDecoder)));
  if (lost(document, decoder, 1)) return false;
  const bool started = lzw_start(file, decoder);
  image->code_size = decoder->code_size;
  const bool at_once = started && !document->by_rows && decode_image_at_once(file, image);
  if (!at_once && !document->by_rows) zero_rows(image);
  if (at_once) {
    // Done: the rows hold the image and the data has been read to its end.
  } else if (started) {
    // Once the data has ended with no bits or pixels pending, every later code reads as 0 and
    // gives pixels of index 0, which the fresh rows already hold: decoding stops there, so the
    // time spent is bounded by the data rather than by what the header claims.
    auto exhausted = [decoder] {
      return decoder->end_of_data && decoder->bit_buffer == 0 && decoder->stack_depth == 0;
    };
    if (image->interlaced) {
      static const int32_t pass_start[4] = {0, 4, 2, 1};
      static const int32_t pass_step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && !exhausted(); ++pass)
        for (int32_t y = pass_start[pass]; y < image->height && !exhausted(); y += pass_step[pass])
          lzw_decode_row(file, decoder, image->rows[y], image->width);
    } else {
      for (int32_t y = 0; y < image->height && !exhausted(); ++y)
        lzw_decode_row(file, decoder, image->rows[y], image->width);
    }
    lzw_skip_rest(file, decoder);
  } else {
    // Not decodable: keep the rows at index 0 and step over the data to the next block.
    skip_sub_blocks(file);
  }
  hook_free(decoder);
  return true;
}

// False when the image would take the document past its pixel or overhead limit (nothing of
// its data is read then) or memory runs out.
bool parse_image(GifStream* file, GifDocument* document, GifImage* image) {
  image->left = gif_read_u16(file);
  image->top = gif_read_u16(file);
  image->width = gif_read_u16(file);
  image->height = gif_read_u16(file);
  int32_t packed = gif_read_byte(file);
  image->has_colour_table = (packed >> 7) & 1;
  image->interlaced = (packed >> 6) & 1;
  image->sorted = (packed >> 5) & 1;
  image->reserved = (packed >> 3) & 3;
  if (image->has_colour_table) {
    image->table_depth = (packed & 7) + 1;
    if (!read_colour_table(file, document, &image->colour_table, image->table_depth)) return false;
  }

  int64_t pixels = int64_t(image->width) * image->height;
  if (pixels > document->pixel_limit - document->pixels_held) return false;
  if (!charge_overhead(document, GIF_BLOCK_COST + int64_t(image->height) * GIF_ROW_COST)) return false;
  document->pixels_held += pixels;

  image->rows = static_cast<uint8_t**>(hook_alloc(image->height * int32_t(sizeof(uint8_t*))));
  if (lost(document, image->rows, image->height)) return false;
  if (!image->rows) return true;
  // Every row pointer is set before any can fail, so that the image can always be destroyed.
  std::memset(image->rows, 0, size_t(image->height) * sizeof(uint8_t*));
  // Rows the whole-image decoder may fill are zeroed only where it leaves them (zero_rows).
  for (int32_t y = 0; y < image->height; ++y) {
    image->rows[y] = static_cast<uint8_t*>(document->by_rows ? hook_zero_alloc(image->width) : hook_alloc(image->width));
    if (lost(document, image->rows[y], image->width)) return false;
  }
  return decode_image_data(file, document, image);
}

void destroy_table(GifColourTable* table) {
  hook_free(table->colours);
  table->colours = nullptr;
  table->length = 0;
}

void destroy_entry(GifBlockEntry* entry) {
  if (GifImage* image = entry->image) {
    destroy_table(&image->colour_table);
    if (image->rows) {
      for (int32_t y = 0; y < image->height; ++y) hook_free(image->rows[y]);
      hook_free(image->rows);
    }
    hook_free(image);
  }
  if (GifExtensionBlock* extension = entry->extension) {
    for (int32_t i = 0; i < extension->sub_block_count; ++i)
      destroy_sub_block(extension->sub_blocks[i]);
    hook_free(extension->sub_blocks);
    hook_free(extension);
  }
  hook_free(entry);
}

// The reason for a document that could not be had, and the result load_gif gives for it.
int document_failure(const GifDocument* document) {
  if (!document || document->out_of_memory) return fail(IMAGE_ERR_DECODE, "GIF: out of memory");
  if (std::memcmp(document->signature, "GIF", 3) != 0) return fail(IMAGE_ERR_FORMAT, "GIF: no GIF signature");
  return fail(IMAGE_ERR_FORMAT, "GIF: more picture than the file could hold");
}

}  // namespace

GifDocument* gif_read_document(const uint8_t* data, size_t size, int* result) {
  GifStream file{data, size, 0};
  GifDocument* document = gif_create_document();
  if (document && gif_parse_document(&file, document)) {
    *result = IMAGE_OK;
    return document;
  }
  *result = document_failure(document);
  gif_destroy_document(document);
  return nullptr;
}

bool gif_outline(const uint8_t* data, size_t size, GifOutline* outline, int64_t pixel_limit, int64_t overhead_limit) {
  // The parse's own reads, with nothing kept: the blocks are stepped over by their lengths.
  GifStream file{data, size, 0};
  *outline = GifOutline{};
  uint8_t signature[6];
  gif_read_bytes(&file, signature, 6);
  if (std::memcmp(signature, "GIF", 3) != 0) return false;
  outline->screen_width = gif_read_u16(&file);
  outline->screen_height = gif_read_u16(&file);
  int32_t packed = gif_read_byte(&file);
  gif_read_u16(&file);  // background index, aspect ratio
  auto skip = [&file](size_t n) { file.pos = n < file.size - file.pos ? file.pos + n : file.size; };
  if (packed & 0x80) skip(size_t(3) << ((packed & 7) + 1));
  // The charges of gif_parse_document, when there are limits.
  const bool limited = pixel_limit > 0;
  int64_t pixels_held = 0, overhead_held = 0;
  auto charge = [&](int64_t pixels, int64_t overhead) {
    if (!limited) return true;
    if (pixels > pixel_limit - pixels_held || overhead > overhead_limit - overhead_held) {
      outline->oversized = 1;
      return false;
    }
    pixels_held += pixels;
    overhead_held += overhead;
    return true;
  };
  for (;;) {
    if (!charge(0, GIF_BLOCK_COST)) break;
    int32_t introducer = gif_read_byte(&file);
    if (introducer == GIF_INTRODUCER_IMAGE) {
      gif_read_u16(&file);  // left
      gif_read_u16(&file);  // top
      int32_t width = gif_read_u16(&file);
      int32_t height = gif_read_u16(&file);
      int32_t image_packed = gif_read_byte(&file);
      if (image_packed & 0x80) skip(size_t(3) << ((image_packed & 7) + 1));
      if (!charge(int64_t(width) * height, GIF_BLOCK_COST + int64_t(height) * GIF_ROW_COST)) break;
      // An image of no rows keeps no data: the parse reads nothing more of it.
      int32_t code_size = height > 0 ? gif_read_byte(&file) : 0;
      if (outline->block_count == 0) {
        outline->first_code_size = code_size;
        outline->first_width = width;
        outline->first_height = height;
      }
      if (height > 0)
        while (size_t length = gif_read_byte(&file)) skip(length);
    } else if (introducer == GIF_INTRODUCER_EXTENSION) {
      gif_read_byte(&file);
      bool fits = true;
      while (size_t length = gif_read_byte(&file)) {
        if (!(fits = charge(0, GIF_BLOCK_COST + int64_t(length)))) break;
        skip(length);
      }
      if (!fits) break;
      ++outline->extensions;
    } else {
      break;
    }
    if (outline->block_count++ == 0) outline->first_introducer = introducer;
  }
  outline->end = file.pos;
  return true;
}

int64_t gif_pixel_limit(int64_t bytes) {
  // One byte of index per pixel raw: the file's images and screen may have kClaimMargin
  // pixels per byte of file, or as many as its bytes of codes could stand for.
  int64_t pixels = int64_t(image_detail::lzw_most_pixels(uint64_t(bytes)));
  if (pixels < bytes * int64_t(image_detail::kClaimMargin)) pixels = bytes * int64_t(image_detail::kClaimMargin);
  if (pixels < int64_t(image_detail::kSmallPicture)) pixels = int64_t(image_detail::kSmallPicture);
  return pixels < GIF_MAX_PIXELS ? pixels : GIF_MAX_PIXELS;
}

int64_t gif_overhead_limit(int64_t bytes) {
  int64_t overhead = bytes * GIF_OVERHEAD_PER_BYTE;
  if (overhead < GIF_MIN_OVERHEAD) overhead = GIF_MIN_OVERHEAD;
  return overhead < GIF_MAX_PIXELS ? overhead : GIF_MAX_PIXELS;
}

GifDocument* gif_create_document() {
  GifDocument* document = static_cast<GifDocument*>(hook_zero_alloc(sizeof(GifDocument)));
  if (!document) return nullptr;
  document->pixel_limit = GIF_MAX_PIXELS;
  document->overhead_limit = GIF_MAX_PIXELS;
  return document;
}

bool gif_parse_document(GifStream* file, GifDocument* document) {
  // The bytes from here to where the parse will stop (the trailer) bound what the document may
  // hold; junk after the trailer does not count.
  GifOutline outline;
  const uint8_t* here = file->data + file->pos;
  const size_t left = file->size - file->pos;
  const int64_t bytes = int64_t(gif_outline(here, left, &outline) ? outline.end : left);
  const int64_t pixels = gif_pixel_limit(bytes);
  if (pixels < document->pixel_limit) document->pixel_limit = pixels;
  const int64_t overhead = gif_overhead_limit(bytes);
  if (overhead < document->overhead_limit) document->overhead_limit = overhead;

  for (int i = 0; i < 6; ++i) document->signature[i] = static_cast<char>(gif_read_byte(file));
  document->signature[6] = '\0';
  if (std::memcmp(document->signature, "GIF", 3) != 0) return false;

  GifLogicalScreen& screen = document->screen;
  screen.width = gif_read_u16(file);
  screen.height = gif_read_u16(file);
  int32_t packed = gif_read_byte(file);
  screen.has_colour_table = (packed >> 7) & 1;
  screen.colour_resolution = ((packed >> 4) & 7) + 1;
  screen.sorted = (packed >> 3) & 1;
  screen.table_depth = (packed & 7) + 1;
  screen.background_index = gif_read_byte(file);
  screen.aspect_ratio = gif_read_byte(file);
  if (screen.has_colour_table && !read_colour_table(file, document, &screen.colour_table, screen.table_depth))
    return false;

  for (;;) {
    if (!charge_overhead(document, GIF_BLOCK_COST)) {
      document->oversized = 1;
      break;
    }
    GifBlockEntry* entry = static_cast<GifBlockEntry*>(hook_zero_alloc(sizeof(GifBlockEntry)));
    if (lost(document, entry, 1)) break;
    entry->introducer = gif_read_byte(file);
    bool keep = true;
    if (entry->introducer == GIF_INTRODUCER_IMAGE) {
      entry->image = static_cast<GifImage*>(hook_zero_alloc(sizeof(GifImage)));
      if (lost(document, entry->image, 1) || !parse_image(file, document, entry->image)) {
        if (!document->out_of_memory) document->oversized = 1;
        keep = false;
      }
    } else if (entry->introducer == GIF_INTRODUCER_EXTENSION) {
      entry->extension = static_cast<GifExtensionBlock*>(hook_zero_alloc(sizeof(GifExtensionBlock)));
      if (lost(document, entry->extension, 1) || !parse_extension(file, document, entry->extension)) {
        if (!document->out_of_memory) document->oversized = 1;
        keep = false;
      }
    } else {
      keep = false;  // the trailer, the 0 past the end of the file, or a byte that opens nothing
    }
    if (!keep || !append_entry(document, &document->blocks, &document->block_count, entry)) {
      destroy_entry(entry);
      break;
    }
  }
  return !document->oversized && !document->out_of_memory;
}

GifDocument* gif_open_document(const char* path) {
  image_detail::FileBytes bytes;
  if (bytes.open(path) != IMAGE_OK) return nullptr;
  int result;
  return gif_read_document(bytes.data(), bytes.size(), &result);
}

void gif_destroy_document(GifDocument* document) {
  if (!document) return;
  destroy_table(&document->screen.colour_table);
  for (int32_t i = 0; i < document->block_count; ++i) destroy_entry(document->blocks[i]);
  hook_free(document->blocks);
  hook_free(document);
}

int gif_convert_document(const GifDocument* document, uint8_t** pixels, uint32_t* width,
                         uint32_t* height, uint32_t* components, uint32_t* format) {
  if (document->block_count == 0) return fail(IMAGE_ERR_FORMAT, "GIF: no image");
  if (document->block_count > 1) {
    bool extension = false;
    for (int32_t i = 0; i < document->block_count; ++i) extension |= document->blocks[i]->extension != nullptr;
    return fail(IMAGE_ERR_FORMAT, extension ? "GIF: extension blocks are not read" : "GIF: more than one image");
  }
  const GifImage* image = document->blocks[0]->image;
  if (!image) return fail(IMAGE_ERR_FORMAT, "GIF: extension blocks are not read");
  if (!image->rows || image->width == 0) return fail(IMAGE_ERR_FORMAT, "GIF: empty image or screen");
  if (image->code_size < LZW_MIN_CODE_SIZE || image->code_size > LZW_MAX_CODE_SIZE)
    return fail(IMAGE_ERR_FORMAT, "GIF: minimum code size %d", image->code_size);
  const GifLogicalScreen& screen = document->screen;
  int64_t screen_pixels = int64_t(screen.width) * screen.height;
  if (screen_pixels == 0) return fail(IMAGE_ERR_FORMAT, "GIF: empty image or screen");
  if (screen_pixels > document->pixel_limit) return fail(IMAGE_ERR_FORMAT, "GIF: more picture than the file could hold");

  const size_t row_bytes = size_t(screen.width) * 3;
  uint8_t* out = image_detail::alloc_output(row_bytes * size_t(screen.height));
  if (!out) return fail(IMAGE_ERR_DECODE, "GIF: out of memory");

  // The image's own (local) colour table when it has one, the global table otherwise. Every
  // byte index has an entry; those past the table's length are black. Entries are R, G, B and
  // a spare byte, as the row conversions of image/pixel_rows.h take them.
  uint32_t lut[256] = {};
  const GifColourTable& table = image->has_colour_table ? image->colour_table : screen.colour_table;
  for (int32_t i = 0; i < table.length && i < 256; ++i) {
    const uint8_t rgb[4] = {uint8_t(table.colours[i] >> 8), uint8_t(table.colours[i] >> 16),
                            uint8_t(table.colours[i] >> 24), 0};
    std::memcpy(&lut[i], rgb, 4);
  }

  const int32_t covered_rows = image->height < screen.height ? image->height : screen.height;
  const int32_t covered_cols = image->width < screen.width ? image->width : screen.width;
  const image_detail::PictureRows kernels(row_bytes * size_t(screen.height));
  for (int32_t y = 0; y < screen.height; ++y) {
    uint8_t* dst = out + size_t(y) * row_bytes;
    int32_t x = 0;
    if (y < covered_rows) {
      kernels->palette(dst, image->rows[y], size_t(covered_cols), lut);
      x = covered_cols;
      dst += size_t(covered_cols) * 3;
    }
    std::memset(dst, 0, size_t(screen.width - x) * 3);
  }

  *pixels = out;
  *width = uint32_t(screen.width);
  *height = uint32_t(screen.height);
  *components = 3;
  *format = IMAGE_RAW;
  return IMAGE_OK;
}

namespace image_detail {

int decode_gif(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format) {
  int result;
  GifDocument* document = gif_read_document(data, size, &result);
  if (!document) return result;
  result = gif_convert_document(document, pixels, width, height, components, format);
  gif_destroy_document(document);
  return result;
}

int info_gif(const uint8_t* data, size_t size, ImageInfo* info) {
  // Walked once for where the parse ends, then again under the limits those bytes allow.
  GifOutline outline;
  if (!gif_outline(data, size, &outline)) return fail(IMAGE_ERR_FORMAT, "GIF: no GIF signature");
  const int64_t bytes = int64_t(outline.end);
  gif_outline(data, size, &outline, gif_pixel_limit(bytes), gif_overhead_limit(bytes));
  if (outline.oversized) return fail(IMAGE_ERR_FORMAT, "GIF: more picture than the file could hold");
  if (outline.block_count == 0) return fail(IMAGE_ERR_FORMAT, "GIF: no image");
  if (outline.extensions > 0) return fail(IMAGE_ERR_FORMAT, "GIF: extension blocks are not read");
  if (outline.block_count > 1) return fail(IMAGE_ERR_FORMAT, "GIF: more than one image");
  if (outline.first_height == 0 || outline.first_width == 0) return fail(IMAGE_ERR_FORMAT, "GIF: empty image or screen");
  if (outline.first_code_size < LZW_MIN_CODE_SIZE || outline.first_code_size > LZW_MAX_CODE_SIZE)
    return fail(IMAGE_ERR_FORMAT, "GIF: minimum code size %d", outline.first_code_size);
  const int64_t screen = int64_t(outline.screen_width) * outline.screen_height;
  if (screen == 0) return fail(IMAGE_ERR_FORMAT, "GIF: empty image or screen");
  if (screen > gif_pixel_limit(bytes)) return fail(IMAGE_ERR_FORMAT, "GIF: more picture than the file could hold");
  info->width = uint32_t(outline.screen_width);
  info->height = uint32_t(outline.screen_height);
  info->components = 3;
  info->format = IMAGE_RAW;
  info->levels = 1;
  return IMAGE_OK;
}

}  // namespace image_detail

int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return image_detail::load_file(path, image_detail::decode_gif, pixels, width, height, components, format);
}
