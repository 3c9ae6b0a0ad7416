// Texture2D::makeNormalMap, the texture object's side of the normal-map filter: it belongs with
// the texture objects, so that the filters themselves (normal_map.cpp) link without them.
#include <cstdlib>

#include "texture/normal_map.h"
#include "texture/texture.h"

bool Texture2D::makeNormalMap() {
  if (!pixels) return false;
  if (components == 3 && convert_to_grey(pixels, width, height, components) != GREY_OK) return false;
  if (components != 1 || !width || !height) return false;
  uint8_t* normals = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 3));
  if (!normals || !sobel_normal_map(pixels, width, height, normals)) {
    std::free(normals);
    return false;
  }
  std::free(pixels);
  pixels = normals;
  components = 3;
  return true;
}
