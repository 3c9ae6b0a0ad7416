// Block-compressed texture data (BC1 to BC7) decoded by the formats' own rules: 5- and 6-bit
// channels rounded from their exact values (v x 255 / 31), BC2 alpha x 17, BC3/BC4/BC5 palettes rounded, BC6H to
// half floats, BC7 by its eight modes. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>

namespace image_detail {

enum class BcKind : uint8_t {
  bc1,    // RGBA8, one-bit alpha where the block says so
  bc2,    // RGBA8
  bc3,    // RGBA8
  bc4,    // R8
  bc4s,   // R8, the signed values mapped to 0..255 (0 is 128)
  bc5,    // R8G8
  bc5s,   // R8G8, signed as bc4s
  bc6h,   // RGB, three unsigned half floats a texel
  bc6hs,  // RGB, three signed half floats a texel
  bc7,    // RGBA8
};

// Bytes of one 4 x 4 block, and bytes of one decoded texel (its "natural" shape above).
size_t bc_block_bytes(BcKind kind);
size_t bc_texel_bytes(BcKind kind);

// Decodes a w x h level from its blocks (rows of ceil(w / 4) blocks, ceil(h / 4) rows) into
// out, rows `pitch` bytes apart, texels of bc_texel_bytes(kind). Blocks at the right and
// bottom edges write only their texels inside the level.
void bc_decode_level(BcKind kind, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out, size_t pitch);

// The DXT rules of the classic readers (channels shifted, not replicated; DXT3 alpha x 16,
// DXT5 alpha palettes truncated), for bc1 to bc3 only: what load_dds and the demo's
// software decoder give.
void bc_decode_level_classic(BcKind kind, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out, size_t pitch);

// One block to a whole 4 x 4 texels, rows `pitch` bytes apart (for the tests and benchmarks;
// the level decoder is the faster way over many blocks).
void bc_decode_block(BcKind kind, const uint8_t* block, uint8_t* out, size_t pitch);

// The 8-bit sample of a signed normalised 8-bit value s (-128 reads as -127):
// round((s / 127 + 1) x 127.5), so -127 is 0, 0 is 128 and 127 is 255.
uint8_t snorm8_to_unorm8(int8_t s);

// Half float bits to 8 bits, clamped to 0..1 and rounded (NaN gives 0).
uint8_t half_to_unorm8(uint16_t h);
float half_to_float(uint16_t h);
uint16_t float_to_half(float f);

}  // namespace image_detail
