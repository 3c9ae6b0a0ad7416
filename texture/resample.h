// Resampling of raw pictures to other sides: the demo's bilinear sampling for its power-of-two
// uploads, and separable filters (box, triangle, Lanczos) for tools that scale pictures. No GL.
#pragma once
#include <cstdint>

// n rounded to the nearer power of two: down below 1.5 x 2^b, up from there. 0 gives 0.
uint32_t round_to_power_of_two(uint32_t n);

// Bilinear resampling with 8-bit fractions into a new malloc'd buffer, which replaces pixels,
// width and height. A new side of 1 samples position 0. False (nothing changed) for a side of
// 0 or when the buffer cannot be allocated.
bool resample_image(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components, uint32_t newWidth,
                    uint32_t newHeight);

enum ResampleFilter : int {
  RESAMPLE_BOX = 0,       // the mean of the source texels under each new texel
  RESAMPLE_TRIANGLE = 1,  // linear weights reaching one texel (widened when shrinking)
  RESAMPLE_LANCZOS = 2,   // Lanczos with three lobes (widened when shrinking)
};

// Resamples with the filter into a new malloc'd buffer, which replaces pixels, width and height.
// Each new texel's centre is mapped into the source, the filter is scaled by the shrink factor
// when shrinking (so every source texel counts) and its weights are normalised over the texels
// inside the picture; rows are filtered first, then columns, each pass rounded to bytes. Every
// component is filtered alone. A constant picture stays constant, and a linear ramp stays linear
// away from the edges. False (nothing changed) for a side or components of 0, an unknown
// filter, or when a buffer cannot be allocated.
bool resample_filtered(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t components,
                       uint32_t newWidth, uint32_t newHeight, int filter);
