// Normal maps from height maps: grey conversion, a generic neighbourhood filter with clamped or
// wrapped borders, and the Sobel normal callback it runs for makeNormalMap.
#pragma once
#include <cstdint>

enum GreyResult : int {
  GREY_OK = 0,
  GREY_ERR_COMPONENTS = 4,  // fewer than 3 components; nothing changed
  GREY_ERR_MEMORY = 5,      // no buffer for the grey image; nothing changed
};

// Replaces an RGB or RGBA image by one byte per texel, (77 R + 151 G + 28 B + 128) / 256.
int convert_to_grey(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components);

// Called once per source texel with the gathered window; writes its texels at out and answers
// how many it wrote.
using NeighbourhoodCallback = uint32_t (*)(uint8_t* out, const uint8_t* window, void* userData);

constexpr int BORDER_CLAMP = 0;
constexpr int BORDER_WRAP = 1;

// For each source texel in storage order, gathers the window of (left + right + 1) x
// (up + down + 1) texels around it (rows from the preceding to the following) with positions
// outside the image clamped or wrapped, and lets the callback write output texels. The output
// (outWidth x outHeight x outComponents) then replaces the image. Callbacks are called only while
// the output has room for a texel. Answers outComponents, or 0 (image unchanged) when a buffer
// cannot be allocated or an argument is 0.
uint32_t filter_neighbourhood(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                              NeighbourhoodCallback callback, uint32_t left, uint32_t up, uint32_t right,
                              uint32_t down, int border, uint32_t outWidth, uint32_t outHeight,
                              uint32_t outComponents, void* userData);

// The normal of a 3 x 3 window of heights as one RGB texel; flat gives (127, 127, 255).
uint32_t sobel_normal(uint8_t* out, const uint8_t* window, void* userData);

// The RGB normal map (w x h x 3 bytes at out) of a one-byte height map, row by row: the same
// texels as filter_neighbourhood running sobel_normal with a reach of 1 and clamped borders,
// whichever rows run. The rows are those of the CPU path in use (core/cpu_features.h): scalar,
// SSE2 (every x86-64) or AVX2. False (nothing written) when its row buffers cannot be
// allocated or a side is 0.
bool sobel_normal_map(const uint8_t* heights, uint32_t w, uint32_t h, uint8_t* out);
// Bit (1 << path) for each CpuPath with rows of its own that this machine runs.
uint32_t normal_map_paths_available();
