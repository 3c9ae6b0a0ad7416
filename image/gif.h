// The GIF document: the logical screen with its global colour table and every block of the
// file in file order (images with their decoded colour indices, extensions as raw sub-blocks).
// All of its memory goes through the counted hook routines of image/app_alloc.h. load_gif
// (image/image.h) converts a document that holds exactly one block, an image, to RGB.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/gif_lzw.h"

// Packed colour: bits 8-15 red, 16-23 green, 24-31 blue, bits 0-7 zero.
constexpr uint32_t gif_pack_colour(uint32_t r, uint32_t g, uint32_t b) {
  return r * 256u + g * 65536u + b * 16777216u;
}

// The picture row that the k-th decoded row of an image of `height` rows belongs to: in order,
// or in the four passes of interlacing (every 8th row from 0, every 8th from 4, every 4th from
// 2, every 2nd from 1).
inline uint32_t gif_picture_row(bool interlaced, uint32_t height, uint32_t k) {
  if (!interlaced) return k;
  const uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
  if (k < pass1) return k * 8;
  k -= pass1;
  if (k < pass2) return 4 + k * 8;
  k -= pass2;
  if (k < pass3) return 2 + k * 4;
  return 1 + (k - pass3) * 2;
}

constexpr int32_t GIF_INTRODUCER_IMAGE = 0x2C;
constexpr int32_t GIF_INTRODUCER_EXTENSION = 0x21;
constexpr int32_t GIF_TRAILER = 0x3B;

// The most pixels a document holds: the images of one file together, and the logical screen
// that load_gif fills. A few bytes of file can claim 65535 x 65535 pixels; beyond this figure
// the file is refused instead of being given gigabytes. The parser lowers the figure to what
// the file could hold (image/reader_common.h): 16 pixels a byte, or as many as that many bytes
// of LZW codes could stand for, but never below a megapixel; the bytes counted end where the
// parse ends (the trailer), whatever follows them.
constexpr int64_t GIF_MAX_PIXELS = int64_t(1) << 28;

// What the document's bookkeeping may take besides the pixels: every row is charged
// GIF_ROW_COST bytes (its pointer and heap block), every block entry, image and sub-block
// GIF_BLOCK_COST bytes plus its data. At most GIF_MAX_PIXELS bytes, and at most the larger of
// GIF_MIN_OVERHEAD and GIF_OVERHEAD_PER_BYTE per byte of file (up to the trailer):
// images of width 0 or 1 cost a row each while holding next to nothing.
constexpr int64_t GIF_ROW_COST = 32;
constexpr int64_t GIF_BLOCK_COST = 64;
constexpr int64_t GIF_MIN_OVERHEAD = int64_t(16) << 20;
constexpr int64_t GIF_OVERHEAD_PER_BYTE = 16;

struct GifColourTable {
  int32_t length;    // number of entries
  uint32_t* colours; // packed colours, null when empty
};

struct GifLogicalScreen {
  int32_t width;
  int32_t height;
  int32_t has_colour_table;
  int32_t colour_resolution;
  int32_t sorted;
  int32_t table_depth;
  int32_t background_index;
  int32_t aspect_ratio;
  GifColourTable colour_table;  // the global table
};

struct GifSubBlock {
  int32_t length;  // 1 to 255
  uint8_t* data;
};

struct GifExtensionBlock {
  int32_t label;
  int32_t sub_block_count;
  GifSubBlock** sub_blocks;
};

struct GifImage {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t has_colour_table;
  int32_t interlaced;
  int32_t sorted;
  int32_t reserved;
  int32_t table_depth;
  GifColourTable colour_table;  // the local table
  uint8_t** rows;     // height rows of width colour indices, in picture order; null if none
  int32_t code_size;  // minimum code size of the image data, 0 when none was read
};

struct GifBlockEntry {
  int32_t introducer;  // GIF_INTRODUCER_IMAGE or GIF_INTRODUCER_EXTENSION
  GifImage* image;
  GifExtensionBlock* extension;
};

struct GifDocument {
  char signature[8];  // "GIF87a", "GIF89a" or whatever six characters the file began with
  GifLogicalScreen screen;
  int32_t block_count;
  GifBlockEntry** blocks;
  int64_t pixel_limit;     // GIF_MAX_PIXELS unless lowered before parsing; lowered by the parse
                           // to what the file's size allows
  int64_t pixels_held;     // pixels of the images parsed so far
  int32_t oversized;       // parsing stopped at a block that would pass a limit
  int64_t overhead_limit;  // GIF_MAX_PIXELS unless lowered; lowered by the parse as above
  int64_t overhead_held;   // bookkeeping charged so far
  int32_t out_of_memory;   // parsing stopped at an allocation that failed
  int32_t by_rows;         // set before parsing: every image through the row decoder alone,
                           // never the whole-image one (tests compare the two)
};

// How far a parse of the file will read, found by walking its blocks without decoding: the
// offset just past the trailer (or the byte that ends the block list, or the file's end), the
// number of blocks the parse will keep, and the first of them. Given limits (above 0), the walk
// charges what the parse charges and stops where the parse would stop, setting oversized.
struct GifOutline {
  size_t end;
  int32_t screen_width, screen_height;
  int32_t block_count;
  int32_t extensions;        // how many of the blocks are extensions
  int32_t first_introducer;  // of the first block, 0 when there is none
  int32_t first_code_size;   // the first block's minimum code size when it is an image
  int32_t first_width, first_height;  // of the first block when it is an image
  int32_t oversized;
};
// False when the bytes do not begin with "GIF".
bool gif_outline(const uint8_t* data, size_t size, GifOutline* outline, int64_t pixel_limit = 0,
                 int64_t overhead_limit = 0);

// The most pixels, and bytes of bookkeeping, a document parsed from `bytes` bytes of file may
// hold (the limits gif_parse_document sets).
int64_t gif_pixel_limit(int64_t bytes);
int64_t gif_overhead_limit(int64_t bytes);

// An empty document; null when memory runs out (and out-of-memory does not end the program).
GifDocument* gif_create_document();

// Parses the file from its current position into the document. Returns false when the file
// does not begin with "GIF", when its images together pass the document's pixel_limit, or its
// rows and blocks its overhead_limit (parsing stops there, before anything of that block is
// allocated), or when memory runs out (out_of_memory is then set).
bool gif_parse_document(GifStream* file, GifDocument* document);

// Opens, parses and closes the file; null when it cannot be opened, is not a GIF file, is
// oversized or memory runs out.
GifDocument* gif_open_document(const char* path);

// The document of a GIF file held in memory, with the result load_gif gives when there is none.
GifDocument* gif_read_document(const uint8_t* data, size_t size, int* result);

void gif_destroy_document(GifDocument* document);

// The conversion behind load_gif: the single image of the document, at screen coordinates,
// through its local colour table or, when it has none, the global one, as RGB rows from the
// top. Screen pixels outside the image and indices past the end of the table come out black.
// An output buffer that cannot be allocated is IMAGE_ERR_DECODE. Refused with IMAGE_ERR_FORMAT: any
// number of blocks but one, an extension block, an empty image or screen, a screen larger than
// pixel_limit, image data with a minimum code size outside 1..11.
int gif_convert_document(const GifDocument* document, uint8_t** pixels, uint32_t* width,
                         uint32_t* height, uint32_t* components, uint32_t* format);
