// GIF87a and GIF89a as the d3i_ API reads them: every image of the file composited on the logical
// screen by the graphic-control rules (transparent index, delay, disposal), as 8-bit RGBA.
// Internal to the image library; the public side is d3i_frames_* (image/d3i.h) and the format
// table's GIF stages.
//
// How a file is read:
//   - the canvas is the logical screen, transparent black before the first frame; a frame is
//     clipped to it, and one wholly outside it draws nothing (it is still a frame);
//   - an image uses its local table, else the global one; an image with neither is drawn
//     through a table of zeros, opaque: every index but the transparent one is black (as a
//     default palette of zeros gives it, and as Wuffs draws it); indices past the end of a
//     table are opaque black too; the transparent index is never drawn, whether or not the
//     table reaches it;
//   - disposal 2 clears the frame's rectangle to transparent black, 3 puts back what the
//     rectangle held before the frame, 0, 1 and the undefined 4 to 7 leave the canvas;
//   - pixels the image data does not reach (the data ends early) leave the canvas as it was;
//   - comments, plain-text extensions and unknown extensions are stepped over; the last
//     NETSCAPE2.0 (or ANIMEXTS1.0) loop count anywhere in the file is the file's: 0 plays
//     for ever, n > 0 repeats n times (n + 1 plays), none plays once;
//   - the file ends at its trailer, at a byte that opens no block, or where its bytes end.
// The work a file may cause is bounded by its bytes: the images' pixels together, and the
// screen, at most what the bytes up to the trailer could stand for (gif_pixel_limit), and each
// image at most what its own data could; rows below the screen are not decoded, an image
// wholly outside the screen not at all.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i_reader.h"

namespace image_detail {

// The d3i stages. The header stage reads up to the first image descriptor and no further;
// the decode stage gives the first frame as RGBA rows from the top (the common layer flips).
int gif_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);
int gif_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);

}  // namespace image_detail
