// 2D texture upload: power-of-two resampling, the pixel and internal formats, compressed or
// software-decoded DXT levels, supplied mipmap chains and box-filtered chains built here.
// All filtering is fixed-point integer arithmetic; GL is reached through the seam (gl_api.h).
#pragma once
#include <GL/gl.h>
#include <cstdint>

#include "texture/mip_levels.h"
#include "texture/resample.h"

// Gives the pixels to the texture bound on target. Sides that are not powers of two are first
// resampled (compressed or chained data is decoded to a single level first); DXT data goes to
// the driver unchanged when it takes S3TC, else it is decoded (internalFormat becomes GL_RGBA4 or
// GL_RGB5); a chain that came with the data is given level by level; without one, a mipmap
// minFilter builds the chain. May replace pixels and change width, height, formatFlags and
// internalFormat; the caller frees pixels afterwards.
// False, with nothing given to GL and nothing changed, for components outside 1 to 4, a side
// of 0 or an unknown compression kind; false, with nothing given to GL, when a buffer cannot be
// allocated.
bool upload_texture_2d(GLenum target, uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                       uint32_t& formatFlags, GLint& internalFormat, GLint& minFilter);

// The GL pixel format for a texel of this many bytes.
GLenum pixel_format_for(uint32_t components);

// Gives data as level 0 and every box-filtered level below it down to 1 x 1, made in one scratch
// buffer. Without the scratch buffer only level 0 is given and the answer is false; components
// outside 1 to 4 give nothing and false.
bool build_mipmaps(GLenum target, const uint8_t* data, uint32_t width, uint32_t height, GLint internalFormat,
                   GLenum pixelFormat, uint32_t components);
