// GIF reading in two stages: the whole file parsed into a GifDocument (image data decoded by the
// LZW decoder of image/gif_lzw.h), then the document's single image converted to RGB. Reads
// past the end of the file give zeros, so a cut-off file parses up to where it stops.
#include "image/gif.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/app_alloc.h"
#include "image/gif_lzw.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"

namespace {

constexpr int32_t MAX_TABLE_ENTRIES = INT32_MAX / int32_t(sizeof(void*));

// Appends item to a table whose room doubles whenever the count reaches a power of two (so a
// table of n entries has been reallocated about log2(n) times). False, leaving the table as it
// was, when the table is already as large as a 32-bit allocation size allows.
template <typename T>
bool append_entry(T*** table, int32_t* count, T* item) {
  const int32_t n = *count;
  if (n >= MAX_TABLE_ENTRIES) return false;
  if ((n & (n - 1)) == 0) {  // 0, 1, 2, 4, ...: the table is full
    int32_t room = n == 0 ? 1 : (n > MAX_TABLE_ENTRIES / 2 ? MAX_TABLE_ENTRIES : 2 * n);
    *table = static_cast<T**>(hook_realloc(*table, room * int32_t(sizeof(T*))));
  }
  (*table)[(*count)++] = item;
  return true;
}

void read_colour_table(FILE* file, GifColourTable* table, int32_t depth) {
  table->length = 1 << depth;
  table->colours = static_cast<uint32_t*>(hook_alloc(table->length * int32_t(sizeof(uint32_t))));
  for (int32_t i = 0; i < table->length; ++i) {
    uint8_t rgb[3];
    gif_read_bytes(file, rgb, 3);
    table->colours[i] = gif_pack_colour(rgb[0], rgb[1], rgb[2]);
  }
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

// False when the sub-blocks would pass the document's overhead limit; the list is then left
// where it stopped.
bool parse_extension(FILE* file, GifDocument* document, GifExtensionBlock* extension) {
  extension->label = gif_read_byte(file);
  while (int32_t length = gif_read_byte(file)) {
    if (!charge_overhead(document, GIF_BLOCK_COST + length)) return false;
    GifSubBlock* sub = static_cast<GifSubBlock*>(hook_alloc(sizeof(GifSubBlock)));
    sub->length = length;
    sub->data = static_cast<uint8_t*>(hook_zero_alloc(length));
    gif_read_bytes(file, sub->data, length);
    if (!append_entry(&extension->sub_blocks, &extension->sub_block_count, sub)) {
      destroy_sub_block(sub);
      break;
    }
  }
  return true;
}

void skip_sub_blocks(FILE* file) {
  uint8_t discard[256];
  while (int32_t length = gif_read_byte(file)) gif_read_bytes(file, discard, length);
}

// The picture row that the k-th decoded row belongs to.
int32_t picture_row(const GifImage* image, int32_t k) {
  if (!image->interlaced) return k;
  const int32_t h = image->height;
  const int32_t pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
  if (k < pass1) return k * 8;
  k -= pass1;
  if (k < pass2) return 4 + k * 8;
  k -= pass2;
  if (k < pass3) return 2 + k * 4;
  return 1 + (k - pass3) * 2;
}

// The whole image at once from its data in memory (lzw_decode_image), when the stream can be
// read again should that decoder leave it to the row decoder. Either the rows are filled and
// every sub-block up to the empty one has been read, as after lzw_skip_rest, or the stream
// is back where it was and false is returned.
bool decode_image_at_once(FILE* file, GifImage* image) {
  const size_t pixels = size_t(image->width) * size_t(image->height);
  const long start = std::ftell(file);
  if (pixels == 0 || start < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) return false;

  // The sub-blocks' data, read in large pieces: the stream is set to just past the empty
  // sub-block afterwards (or to the end of the file, where a cut-off file stops).
  std::vector<uint8_t> codes;
  codes.reserve(size_t(end - start) + LZW_INPUT_PADDING);
  std::vector<uint8_t> piece(size_t(1) << 16);
  size_t have = 0, at = 0;  // bytes in piece, and the next one to look at
  long consumed = 0;        // bytes of the stream before piece[at]
  auto more = [&] {
    have = std::fread(piece.data(), 1, piece.size(), file);
    at = 0;
    return have > 0;
  };
  for (;;) {
    if (at == have && !more()) break;
    size_t length = piece[at++];
    ++consumed;
    if (length == 0) break;
    while (length > 0) {
      if (at == have && !more()) {
        codes.resize(codes.size() + length, 0);  // cut off: zeros, as gif_read_bytes gives
        break;
      }
      const size_t take = have - at < length ? have - at : length;
      codes.insert(codes.end(), piece.begin() + long(at), piece.begin() + long(at + take));
      at += take;
      length -= take;
      consumed += long(take);
    }
  }
  const long after = start + consumed;
  const size_t size = codes.size();
  codes.resize(size + LZW_INPUT_PADDING, 0);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(lzw_image_buffer_size(pixels)));
  const int64_t decoded = buffer ? lzw_decode_image(codes.data(), size, image->code_size, buffer, pixels) : -1;
  if (decoded < 0) {
    std::free(buffer);
    std::fseek(file, start, SEEK_SET);
    return false;
  }
  std::fseek(file, after, SEEK_SET);
  const uint8_t* row = buffer;
  for (int32_t k = 0; int64_t(k) * image->width < decoded; ++k, row += image->width) {
    const int64_t left = decoded - int64_t(k) * image->width;
    std::memcpy(image->rows[picture_row(image, k)], row, left < image->width ? size_t(left) : size_t(image->width));
  }
  std::free(buffer);
  return true;
}

void decode_image_data(FILE* file, GifImage* image) {
  LzwDecoder* decoder = static_cast<LzwDecoder*>(hook_zero_alloc(sizeof(LzwDecoder)));
  const bool started = lzw_start(file, decoder);
  image->code_size = decoder->code_size;
  if (started && decode_image_at_once(file, image)) {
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
}

// False when the image would take the document past its pixel or overhead limit; nothing of
// its data is read then.
bool parse_image(FILE* file, GifDocument* document, GifImage* image) {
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
    read_colour_table(file, &image->colour_table, image->table_depth);
  }

  int64_t pixels = int64_t(image->width) * image->height;
  if (pixels > document->pixel_limit - document->pixels_held) return false;
  if (!charge_overhead(document, GIF_BLOCK_COST + int64_t(image->height) * GIF_ROW_COST)) return false;
  document->pixels_held += pixels;

  image->rows = static_cast<uint8_t**>(hook_alloc(image->height * int32_t(sizeof(uint8_t*))));
  if (!image->rows) return true;
  for (int32_t y = 0; y < image->height; ++y)
    image->rows[y] = static_cast<uint8_t*>(hook_zero_alloc(image->width));
  decode_image_data(file, image);
  return true;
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

GifDocument* open_document(const char* path, int* result) {
  FILE* file = app_open_file(path, "rb");
  if (!file) {
    *result = IMAGE_ERR_OPEN;
    return nullptr;
  }
  GifDocument* document = gif_create_document();
  bool parsed = gif_parse_document(file, document);
  app_close_file(file);
  if (!parsed) {
    gif_destroy_document(document);
    *result = IMAGE_ERR_FORMAT;
    return nullptr;
  }
  *result = IMAGE_OK;
  return document;
}

}  // namespace

GifDocument* gif_create_document() {
  GifDocument* document = static_cast<GifDocument*>(hook_zero_alloc(sizeof(GifDocument)));
  document->pixel_limit = GIF_MAX_PIXELS;
  document->overhead_limit = GIF_MAX_PIXELS;
  return document;
}

bool gif_parse_document(FILE* file, GifDocument* document) {
  // The bytes from here to the end of the file, when the stream can tell, bound what the
  // document may hold.
  long here = std::ftell(file);
  long end = -1;
  if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  if (here >= 0 && std::fseek(file, here, SEEK_SET) == 0 && end >= here) {
    // One byte of index per pixel raw: the file's images and screen may have kClaimMargin
    // pixels per byte of file, or as many as its bytes of codes could stand for.
    const int64_t bytes = end - here;
    int64_t pixels = int64_t(image_detail::lzw_most_pixels(uint64_t(bytes)));
    if (pixels < bytes * int64_t(image_detail::kClaimMargin)) pixels = bytes * int64_t(image_detail::kClaimMargin);
    if (pixels < int64_t(image_detail::kSmallPicture)) pixels = int64_t(image_detail::kSmallPicture);
    if (pixels < document->pixel_limit) document->pixel_limit = pixels;
    int64_t overhead = bytes * GIF_OVERHEAD_PER_BYTE;
    if (overhead < GIF_MIN_OVERHEAD) overhead = GIF_MIN_OVERHEAD;
    if (overhead < document->overhead_limit) document->overhead_limit = overhead;
  }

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
  if (screen.has_colour_table) read_colour_table(file, &screen.colour_table, screen.table_depth);

  for (;;) {
    if (!charge_overhead(document, GIF_BLOCK_COST)) {
      document->oversized = 1;
      break;
    }
    GifBlockEntry* entry = static_cast<GifBlockEntry*>(hook_zero_alloc(sizeof(GifBlockEntry)));
    entry->introducer = gif_read_byte(file);
    bool keep = true;
    if (entry->introducer == GIF_INTRODUCER_IMAGE) {
      entry->image = static_cast<GifImage*>(hook_zero_alloc(sizeof(GifImage)));
      if (!parse_image(file, document, entry->image)) {
        document->oversized = 1;
        keep = false;
      }
    } else if (entry->introducer == GIF_INTRODUCER_EXTENSION) {
      entry->extension = static_cast<GifExtensionBlock*>(hook_zero_alloc(sizeof(GifExtensionBlock)));
      if (!parse_extension(file, document, entry->extension)) {
        document->oversized = 1;
        keep = false;
      }
    } else {
      keep = false;  // the trailer, the 0 past the end of the file, or a byte that opens nothing
    }
    if (!keep || !append_entry(&document->blocks, &document->block_count, entry)) {
      destroy_entry(entry);
      break;
    }
  }
  return !document->oversized;
}

GifDocument* gif_open_document(const char* path) {
  int result;
  return open_document(path, &result);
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
  if (document->block_count != 1) return IMAGE_ERR_FORMAT;
  const GifImage* image = document->blocks[0]->image;
  if (!image || !image->rows || image->width == 0) return IMAGE_ERR_FORMAT;
  if (image->code_size < LZW_MIN_CODE_SIZE || image->code_size > LZW_MAX_CODE_SIZE)
    return IMAGE_ERR_FORMAT;
  const GifLogicalScreen& screen = document->screen;
  int64_t screen_pixels = int64_t(screen.width) * screen.height;
  if (screen_pixels == 0 || screen_pixels > document->pixel_limit) return IMAGE_ERR_FORMAT;

  const size_t row_bytes = size_t(screen.width) * 3;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(row_bytes * size_t(screen.height)));
  if (!out) return IMAGE_ERR_DECODE;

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
  for (int32_t y = 0; y < screen.height; ++y) {
    uint8_t* dst = out + size_t(y) * row_bytes;
    int32_t x = 0;
    if (y < covered_rows) {
      image_detail::palette_row(dst, image->rows[y], size_t(covered_cols), lut);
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

int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  int result;
  GifDocument* document = open_document(path, &result);
  if (!document) return result;
  result = gif_convert_document(document, pixels, width, height, components, format);
  gif_destroy_document(document);
  return result;
}
