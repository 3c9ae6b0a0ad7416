// Mipmap levels from the level above: the box filter of the demo's chains, and filters for
// textures a plain mean of stored values serves badly: sRGB colour averaged in linear light,
// normal maps renormalised, cut-out textures keeping the share of texels that pass their alpha
// test. No GL.
#pragma once
#include <cstddef>
#include <cstdint>

// The next smaller level of src (ceil(w/2) x ceil(h/2) texels): each texel the rounded mean of a
// 2 x 2 block, a side of 1 averaging the same texel twice. False, with nothing written, for
// components outside 1 to 4.
bool halve_image(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components);

// How a level is made from the one above. All off is halve_image.
struct MipFilter {
  // Colour samples are sRGB-encoded: they are decoded to linear light, averaged and encoded
  // again (grey and RGB; alpha is averaged as it stands).
  bool linear = false;
  // The texels are normals, each component n as (n + 1) x 127.5: the four are averaged as
  // vectors and the mean scaled back to unit length (a fourth component is averaged as it stands).
  bool normal = false;
  // From 0 to 255, the alpha test's reference (a texel passes when its alpha is above it), for
  // keep_alpha_coverage on each level written; below 0, alpha is left as filtered. halve_level
  // itself leaves alpha as filtered: each level is made from the one above before its alpha was
  // scaled, since scaled alpha held at 255 would fall into ties no later scale could part.
  int alphaReference = -1;
};

// The share of the texels whose alpha (the last of 2 or 4 components) is above reference; 1 for
// pictures without alpha.
double alpha_coverage(const uint8_t* pixels, size_t texels, uint32_t components, int reference);

// Scales the alpha (the last of 2 or 4 components) by the one factor that brings the share of
// texels above reference nearest to coverage; texels of one alpha pass or fail together, so
// the share comes only as near as those steps allow. Nothing changes without alpha.
void keep_alpha_coverage(uint8_t* pixels, size_t texels, uint32_t components, int reference, double coverage);

// The next smaller level of src as halve_image sizes it, made as filter says (its alpha
// reference aside, which is keep_alpha_coverage's). False, with nothing written, for components
// outside 1 to 4, or for a normal map of fewer than 3 components or an alpha reference on a
// picture without alpha.
bool halve_level(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components,
                 const MipFilter& filter);
