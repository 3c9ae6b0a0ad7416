// A fast DXT1/DXT3/DXT5 block encoder: the colour endpoints from the block's principal axis,
// refined by least squares (stb_dxt's high-quality mode), the DXT5 alpha endpoints from the
// block's range, DXT3 alpha rounded to four bits. It never uses DXT1's three-colour mode, so a
// block with texels meant to be transparent is for another encoder.
#pragma once
#include <cstdint>

// Whether this build has the encoder (the stb_dxt header was found when it was configured).
bool dxt_encoder_available();

// Encodes 16 RGBA texels (four rows of four, 64 bytes) as one block of `kind` (IMAGE_DXT1: 8
// bytes, the alpha ignored; IMAGE_DXT3, IMAGE_DXT5: 16 bytes). False, with nothing written,
// without the encoder or for another kind.
bool encode_dxt_block(uint8_t* out, const uint8_t* rgba, uint32_t kind);
