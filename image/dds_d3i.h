// DDS through the d3i_ API: the legacy header and the DX10 one, block data as stored or
// decoded, uncompressed layouts, cube maps, arrays and volume textures. Internal to the image
// library.
//
// What the stages give:
//   - blocks (BC1 to BC7, and their SRGB/SNORM/SF16 variants) as the file stores them, every
//     level, face and layer, components 0, layout D3I_LAYOUT_BLOCKS;
//   - with D3I_DECODE_BLOCKS, the same surfaces decoded to samples, laid out as the blocks were
//     (levels packed one after another): BC1 to BC3 and BC7 to RGBA, BC4 to grey, BC5 to
//     (R, G, 0) (SNORM: (R, G, 128)), BC6H to RGB half floats (D3I_RGBA16F, bits 16) when
//     bits 16 is asked, else to 8 bits clamped to 0..1;
//   - uncompressed layouts always as samples (they are not blocks): grey for luminance, R8,
//     R16 and R1, grey + alpha for A8L8 and A8 (grey 0), (R, G, 0) for R8G8 and R16G16, RGB or
//     RGBA for the rest; 16-bit channels (and 10-bit ones) kept at 16 bits when bits 16 is
//     asked, R16G16B16A16_FLOAT then as half floats;
//   - when `components` is asked, every surface is given in that many samples here (grey is
//     the luma (77 R + 150 G + 29 B + 128) / 256, grey spreads to R, G, B, a missing alpha is
//     full);
//   - the true mip count of the header (a short chain stays short); D3I_STRICT gives what
//     load_dds gives (DXT1/3/5 only, the chain padded to 1 x 1, the classic DXT rules when
//     decoded).
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i_reader.h"

namespace image_detail {

int dds_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);
int dds_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);

// Where level `level` of face `face` of layer `layer` lies in image->data, and its bytes
// (a volume level: all its slices). Surfaces follow each other as in a DDS file: layer by
// layer, face by face in each, each face's levels from the largest down. Works for any image a
// d3i_ stage filled, a plain picture too. False, with zeros, for a surface the image lacks.
bool dds_level_span(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer, size_t* offset,
                    size_t* size);

// The DDS file's data format in words: a DXGI format's name without its prefix
// ("BC7_UNORM_SRGB"), a FourCC's four characters ("DXT1", "ATI2"), or an uncompressed layout
// by its masks ("B8G8R8A8", "B5G6R5", "L8", "A8L8"). Null when the bytes are not a DDS header.
const char* dds_format_name(const uint8_t* data, size_t size);

// "BC7_UNORM_SRGB, 12 levels, cube" (", 6 layers", ", 32 slices" for arrays and volumes) from
// the file's bytes and the image its info stage filled; the text is cut to fit `capacity`.
// False when the bytes are not a DDS header.
bool dds_describe(const uint8_t* data, size_t size, const d3i_image* image, char* text, size_t capacity);

}  // namespace image_detail
