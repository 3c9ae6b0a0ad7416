// Texture objects: one GL texture with the CPU pixel buffer it is made from. A texture is empty,
// prepared (pixels held), uploaded (a GL name, pixels consumed) or released. upload consumes the
// pixels, so each object is uploaded once; no destructor calls GL, so the owner calls release.
// Pixel buffers are malloc/free, shared with the image readers and the filters.
#pragma once
#include <GL/gl.h>
#include <cstdint>

// The glName of a texture whose GL name has not been created.
constexpr GLuint TEXTURE_NO_NAME = 0xFFFFFFFEu;

class Texture {
 public:
  Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  virtual ~Texture();
  // Gives the pixels to a new GL texture and frees them. False when there is nothing to give.
  virtual bool upload() = 0;
  // Deletes the GL name, if any. The pixel buffer is left alone.
  virtual bool release();
  // Binds the GL name on the active unit (the target is enabled by the render state cache).
  virtual bool bind();
  virtual bool unbind();

  // The filters applied at the next upload: minFilter as given, magFilter GL_LINEAR.
  GLint setMinFilter(GLint filter);

  GLuint glName = TEXTURE_NO_NAME;
  GLenum target = GL_TEXTURE_2D;
  GLint minFilter = GL_LINEAR_MIPMAP_LINEAR;
  GLint magFilter = GL_LINEAR;
  GLint wrapS = GL_REPEAT;
  GLint wrapT = GL_REPEAT;
  GLint wrapR = GL_REPEAT;
  GLint internalFormat = GL_RGB8;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t components = 0;
  uint8_t* pixels = nullptr;  // owned; rows without gaps, texels of `components` bytes
};

// A 2D texture read from an image file; its pixels may be DXT blocks or carry a mipmap chain.
class Texture2D : public Texture {
 public:
  Texture2D();
  ~Texture2D() override;
  // False (no GL call) without pixels or with a side of 0. False, keeping the pixels, when
  // upload_texture_2d refuses them (an unknown compression kind, components outside 1 to 4) or
  // a buffer for resampling, decoding or mipmaps cannot be had. The texture has its GL name then,
  // with its parameters set: refused pixels leave it without an image, so that binding it shows
  // no texture rather than the one bound before.
  bool upload() override;
  // Reads the file through the image loader; any earlier pixels are freed first.
  bool loadFromFile(const char* path);
  // Replaces a 1- or 3-component height map by an RGB normal map (texture/normal_map.cpp).
  bool makeNormalMap();

  uint32_t formatFlags = 0;  // the image loader's format word: compression kind, chain bit
};

// A 3D texture generated in memory: the light volume (texture/light_volume.cpp).
class Texture3D : public Texture {
 public:
  Texture3D();
  ~Texture3D() override;
  // Level 0 only, GL_LUMINANCE for 1 component, GL_RGB otherwise. False without pixels, with a
  // side of 0, with 2 components (GL would read 3 bytes a texel, past the buffer), or when the
  // driver has no 3D image entry point.
  bool upload() override;
  // size^3 RGB texels of attenuated light direction. False for a size of 0 or above 1024, or
  // when the buffer cannot be allocated (the texture is then empty).
  bool buildLightVolume(uint32_t size);
};
