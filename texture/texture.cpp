// The texture objects' GL side: names, parameters, the 2D upload through upload_texture_2d and
// the 3D upload through the registry's 3D image entry point.
#include "texture/texture.h"

#include <cstdlib>

#include "image/image.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "texture/upload.h"

Texture::~Texture() = default;

bool Texture::release() {
  if (glName != TEXTURE_NO_NAME) {
    gl.DeleteTextures(1, &glName);
    glName = TEXTURE_NO_NAME;
  }
  return true;
}

bool Texture::bind() {
  if (glName == TEXTURE_NO_NAME) return false;
  gl.BindTexture(target, glName);
  return true;
}

bool Texture::unbind() { return true; }

GLint Texture::setMinFilter(GLint filter) {
  minFilter = filter;
  magFilter = GL_LINEAR;
  return filter;
}

Texture2D::Texture2D() {
  target = GL_TEXTURE_2D;
  minFilter = GL_LINEAR_MIPMAP_LINEAR;
  magFilter = GL_LINEAR;
  wrapS = wrapT = GL_REPEAT;
  internalFormat = GL_RGB8;
}

Texture2D::~Texture2D() {
  if (pixels) std::free(pixels);
}

bool Texture2D::upload() {
  if (!pixels || !width || !height) return false;
  // The name comes first, so that pixels upload_texture_2d refuses still leave a texture without
  // an image: a unit it is requested on shows nothing rather than what that unit held before.
  if (glName == TEXTURE_NO_NAME) gl.GenTextures(1, &glName);
  gl.BindTexture(GL_TEXTURE_2D, glName);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  if (!upload_texture_2d(GL_TEXTURE_2D, pixels, width, height, components, formatFlags, internalFormat, minFilter))
    return false;
  std::free(pixels);
  pixels = nullptr;
  return true;
}

bool Texture2D::loadFromFile(const char* path) {
  if (pixels) {
    std::free(pixels);
    pixels = nullptr;
  }
  uint8_t* loaded = nullptr;
  uint32_t w = 0, h = 0, c = 0, format = 0;
  if (load_image(path, &loaded, &w, &h, &c, &format) != IMAGE_OK) return false;
  pixels = loaded;
  width = w;
  height = h;
  components = c;
  formatFlags = format;
  depth = 1;
  return true;
}

Texture3D::Texture3D() {
  target = GL_TEXTURE_3D;
  minFilter = GL_LINEAR;
  magFilter = GL_LINEAR;
  wrapS = wrapT = wrapR = GL_CLAMP_TO_EDGE;
  internalFormat = GL_RGB8;
}

Texture3D::~Texture3D() {
  if (pixels) std::free(pixels);
}

bool Texture3D::upload() {
  // A listed 3D extension without its entry point counts as no 3D textures at all.
  // Two bytes per texel would be read as three: GL would read past the end of the buffer.
  if (!pixels || !width || !height || !depth || components == 2 || !components || !texture_3d_usable())
    return false;
  if (glName == TEXTURE_NO_NAME) gl.GenTextures(1, &glName);
  gl.BindTexture(GL_TEXTURE_3D, glName);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, magFilter);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, wrapS);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, wrapT);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, wrapR);
  const GLenum format = components == 1 ? GL_LUMINANCE : GL_RGB;
  // Rows lie without gaps; GL would read rows padded to 4 bytes under the default alignment.
  if ((width * (format == GL_LUMINANCE ? 1u : 3u)) % 4 != 0) gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_extensions.glTexImage3DEXT(GL_TEXTURE_3D, 0, internalFormat, width, height, depth, 0, format,
                                GL_UNSIGNED_BYTE, pixels);
  std::free(pixels);
  pixels = nullptr;
  return true;
}
