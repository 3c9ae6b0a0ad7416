// Texture objects: start values, the state rules of upload/bind/release, the exact GL calls of
// each upload, and the uploaded textures as the headless context holds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/gl_fixtures.h"
#include "image/image.h"
#include "texture/texture.h"

namespace {

// The two classes start with different sampling rules: a 2D texture repeats and uses a mipmap
// filter, while a 3D texture clamps on its three axes and filters linearly, so it needs no mipmap
// levels to be complete.
TEST(TextureObjects, StartValues) {
  Texture2D t2;
  Texture3D t3;
  EXPECT_EQ(t2.glName, 0xFFFFFFFEu);
  EXPECT_EQ(t3.glName, 0xFFFFFFFEu);
  EXPECT_EQ(t2.target, GLenum(GL_TEXTURE_2D));
  EXPECT_EQ(t3.target, GLenum(GL_TEXTURE_3D));
  EXPECT_EQ(t2.minFilter, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(t3.minFilter, GL_LINEAR);
  EXPECT_EQ(t2.magFilter, GL_LINEAR);
  EXPECT_EQ(t3.magFilter, GL_LINEAR);
  EXPECT_EQ(t2.wrapS, GL_REPEAT);
  EXPECT_EQ(t2.wrapT, GL_REPEAT);
  EXPECT_EQ(t3.wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t3.wrapT, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t3.wrapR, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t2.internalFormat, GL_RGB8);
  EXPECT_EQ(t3.internalFormat, GL_RGB8);
  // The fields are unsigned, so for the small values they could start with, the sum is 0 when each
  // one is 0.
  EXPECT_EQ(t2.width + t2.height + t2.depth + t2.components + t2.formatFlags, 0u);
  EXPECT_EQ(t3.width + t3.height + t3.depth + t3.components, 0u);
  EXPECT_EQ(t2.pixels, nullptr);
  EXPECT_EQ(t3.pixels, nullptr);
}

// Without pixels or a GL name, upload and bind report false, while release and unbind report
// success. Cleanup code can therefore call the last two without first checking whether the texture
// was ever uploaded. The recorder stays in place for both objects, so the final check covers the
// 2D and the 3D calls together.
TEST(TextureObjects, EmptyTextureCallsNoGl) {
  Recorded d;
  Texture2D t;
  EXPECT_FALSE(t.bind());
  EXPECT_TRUE(t.release());
  EXPECT_FALSE(t.upload());
  EXPECT_TRUE(t.unbind());
  Texture3D v;
  EXPECT_FALSE(v.upload());
  EXPECT_TRUE(d.rec.calls().empty());
}

// setMinFilter overwrites magFilter with GL_LINEAR, whatever it held. Code that wants another
// magnification filter has to set it after this call, because the reverse order loses it.
TEST(TextureObjects, SetMinFilterAlsoResetsMagFilter) {
  Texture2D t;
  t.magFilter = GL_NEAREST;
  EXPECT_EQ(t.setMinFilter(GL_NEAREST), GL_NEAREST);
  EXPECT_EQ(t.minFilter, GL_NEAREST);
  EXPECT_EQ(t.magFilter, GL_LINEAR);
}

// Gives the texture a heap buffer that it owns from here on. The d slices are stacked into one
// image of height h * d, so the buffer holds w * h * d * c bytes: 4 x 2 x 2 texels of 3 components
// make 48. formatFlags is left at its start value.
void prepare(Texture& t, uint32_t w, uint32_t h, uint32_t d, uint32_t c) {
  t.pixels = heap_copy(pattern(w, h * d, c));
  t.width = w;
  t.height = h;
  t.depth = d;
  t.components = c;
}

TEST(TextureObjects, Upload2DCallSequenceAndLifecycle) {
  Recorded d;
  Texture2D t;
  prepare(t, 2, 2, 1, 3);
  // A filter without mipmaps keeps the expected sequence to a single glTexImage2D; the default
  // filter would add a 1 x 1 level for this 2 x 2 image.
  t.setMinFilter(GL_NEAREST);
  ASSERT_TRUE(t.upload());
  EXPECT_EQ(t.pixels, nullptr);
  EXPECT_EQ(t.glName, 1u);
  // Order matters here: glTexParameteri and glTexImage2D act on the bound texture, so the bind has
  // to come first. The alignment must be 1 before the image is read, because a row is 2 x 3 = 6
  // bytes and GL's default alignment of 4 would step 8 bytes from row to row.
  EXPECT_EQ(d.rec.texts(), (std::vector<std::string>{
                               gl_call_text("glGenTextures", 1, 1),
                               gl_call_text("glBindTexture", GL_TEXTURE_2D, 1),
                               gl_call_text("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
                               gl_call_text("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                               gl_call_text("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
                               gl_call_text("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT),
                               gl_call_text("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                               gl_call_text("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB,
                                            GL_UNSIGNED_BYTE),
                           }));
  d.rec.clear();
  // Uploaded: a second upload does nothing; bind binds on the texture's own target.
  EXPECT_FALSE(t.upload());
  EXPECT_TRUE(t.bind());
  // unbind succeeds without a GL call, which is why the list below goes straight from the bind to
  // the delete.
  EXPECT_TRUE(t.unbind());
  EXPECT_TRUE(t.release());
  EXPECT_EQ(t.glName, TEXTURE_NO_NAME);
  // The first release put back the no-name value, so this one has nothing to delete and still
  // reports success. The log below holds a single glDeleteTextures.
  EXPECT_TRUE(t.release());
  EXPECT_FALSE(t.bind());
  EXPECT_EQ(d.rec.texts(), (std::vector<std::string>{gl_call_text("glBindTexture", GL_TEXTURE_2D, 1),
                                                     gl_call_text("glDeleteTextures", 1, 1)}));
}

// A side of zero is refused before a name is generated, so nothing is left in GL. This differs
// from refused pixel formats, which are only detected after the texture has been named and bound.
TEST(TextureObjects, UnusableImagesAreNotUploaded) {
  Recorded d;
  Texture2D zero;
  prepare(zero, 4, 4, 1, 3);
  zero.width = 0;
  EXPECT_FALSE(zero.upload());
  EXPECT_TRUE(d.rec.calls().empty());
  EXPECT_EQ(zero.glName, TEXTURE_NO_NAME);
}

// Pixels that the upload refuses (an unknown compression kind, a texel size outside 1 to 4)
// still give the texture its GL name, bound with its parameters and no image: binding it later
// replaces what the unit held before with a texture that shows nothing.
TEST(TextureObjects, RefusedPixelsLeaveANamedTextureWithoutAnImage) {
  const struct {
    uint32_t components, formatFlags;
  } cases[] = {{4, 9}, {3, IMAGE_HAS_MIPMAPS | 4}, {0, IMAGE_RAW}, {5, IMAGE_RAW}, {400, IMAGE_DXT1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, format " << c.formatFlags);
    Recorded d;
    Texture2D t;
    // Component counts of 5 and 400 get a buffer of only 4 x 4 x 1 = 16 bytes, so the upload has
    // to refuse them before it reads pixels at the claimed size.
    prepare(t, 4, 4, 1, c.components < 5 ? c.components : 1);
    t.components = c.components;
    t.formatFlags = c.formatFlags;
    uint8_t* const pixels = t.pixels;
    // False does not mean that GL was left untouched: the name exists and still has to be
    // released.
    EXPECT_FALSE(t.upload());
    EXPECT_EQ(t.glName, 1u);
    EXPECT_EQ(t.pixels, pixels);  // still owned, freed by the destructor
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.formatFlags, c.formatFlags);
    EXPECT_EQ(d.rec.count("glGenTextures"), 1);
    const std::vector<std::string> bind_1 = {gl_call_text("glBindTexture", GL_TEXTURE_2D, 1)};
    EXPECT_EQ(d.rec.texts("glBindTexture"), bind_1);
    // One call each for the minification filter, the magnification filter, wrap S and wrap T.
    EXPECT_EQ(d.rec.count("glTexParameteri"), 4);
    EXPECT_EQ(d.rec.count("glTexImage2D") + d.rec.count("glCompressedTexImage2DARB"), 0);
    d.rec.clear();
    EXPECT_TRUE(t.bind());
    EXPECT_EQ(d.rec.texts(), bind_1);
    EXPECT_TRUE(t.release());
  }
}

TEST(TextureObjects, Upload3DCallSequence) {
  const struct {
    uint32_t components;
    GLenum format;
  } cases[] = {{1, GL_LUMINANCE}, {3, GL_RGB}, {4, GL_RGB}};
  for (const auto& c : cases) {
    Recorded d;
    Texture3D t;
    prepare(t, 4, 2, 2, c.components);
    // The bytes are copied first because a successful upload clears t.pixels. The volume has 4 x 2
    // x 2 = 16 texels.
    Bytes texels(t.pixels, t.pixels + 16 * c.components);
    ASSERT_TRUE(t.upload());
    EXPECT_EQ(t.pixels, nullptr);
    // No glPixelStorei appears in this sequence: four texels of 1 or 3 components give rows of 4
    // or 12 bytes, which already fit GL's default alignment of 4.
    EXPECT_EQ(d.rec.texts(),
              (std::vector<std::string>{
                  gl_call_text("glGenTextures", 1, 1),
                  gl_call_text("glBindTexture", GL_TEXTURE_3D, 1),
                  gl_call_text("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
                  gl_call_text("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                  gl_call_text("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                  gl_call_text("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                  gl_call_text("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE),
                  gl_call_text("glTexImage3DEXT", GL_TEXTURE_3D, 0, GL_RGB8, 4, 2, 2, 0, c.format, GL_UNSIGNED_BYTE),
              }))
        << c.components;
    // The bytes GL is told to read (a 4-component buffer is read as RGB: only its first bytes).
    size_t read = 16 * (c.format == GL_LUMINANCE ? 1 : 3);
    EXPECT_EQ(d.rec.named("glTexImage3DEXT")[0]->data, Bytes(texels.begin(), texels.begin() + read));
  }
}

// Unlike the 2D upload with a bad texel size, the 3D upload refuses before it generates a name, so
// the log stays empty.
TEST(TextureObjects, Upload3DOfTwoComponentsIsRefused) {
  // As RGB, GL would read 3 bytes for each 2-byte texel, past the end of the buffer.
  Recorded d;
  Texture3D t;
  prepare(t, 4, 2, 2, 2);
  EXPECT_FALSE(t.upload());
  EXPECT_TRUE(d.rec.calls().empty());
}

// A row is 3 x 3 = 9 bytes. With the default alignment of 4, GL would step 12 bytes per row,
// skewing the rows and running past the 36-byte buffer, so the upload has to set the alignment to
// 1.
TEST(TextureObjects, Upload3DRowsOfOddLengthAreReadUnpadded) {
  Recorded d;
  Texture3D t;
  prepare(t, 3, 2, 2, 3);
  Bytes texels(t.pixels, t.pixels + 12 * 3);
  ASSERT_TRUE(t.upload());
  EXPECT_EQ(d.rec.texts("glPixelStorei"), std::vector<std::string>{gl_call_text("glPixelStorei", GL_UNPACK_ALIGNMENT, 1)});
  EXPECT_EQ(d.rec.named("glTexImage3DEXT")[0]->data, texels);
}

// The driver announces the extension but supplies no function, so the extension flag is true while
// the call is unavailable. Checking the flag alone would lead to a call through a missing entry
// point. The refusal leaves the pixels with the texture.
TEST(TextureObjects, Upload3DWithoutTheEntryPointIsRefused) {
  Recorded d(kFullDriver, {"glTexImage3DEXT"});
  ASSERT_TRUE(gl_extensions.EXT_texture3D);
  Texture3D t;
  prepare(t, 2, 2, 2, 3);
  EXPECT_FALSE(t.upload());
  EXPECT_TRUE(d.rec.calls().empty());
  EXPECT_NE(t.pixels, nullptr);
}

// A 2 x 1 24-bit uncompressed TGA, bottom-up rows of B, G, R.
std::string write_tga(const char* name) {
  // The process id keeps test processes running at the same time from overwriting or removing each
  // other's file.
  std::string path = std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
  const uint8_t file[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 30, 20, 10, 60, 50, 40};
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file, 1, sizeof file, f);
  std::fclose(f);
  return path;
}

TEST(TextureObjects, LoadFromFile) {
  Texture2D t;
  std::string path = write_tga("texture_test.tga");
  ASSERT_TRUE(t.loadFromFile(path.c_str()));
  EXPECT_EQ(t.width, 2u);
  EXPECT_EQ(t.height, 1u);
  EXPECT_EQ(t.depth, 1u);
  EXPECT_EQ(t.components, 3u);
  EXPECT_EQ(t.formatFlags, IMAGE_RAW);
  ASSERT_NE(t.pixels, nullptr);
  // The loader turns the file's B, G, R order into R, G, B: the stored 30, 20, 10 comes back as
  // 10, 20, 30.
  EXPECT_EQ(Bytes(t.pixels, t.pixels + 6), (Bytes{10, 20, 30, 40, 50, 60}));
  // A failed load frees what was held (ASan reports a leak otherwise) and leaves it empty.
  EXPECT_FALSE(t.loadFromFile("no_such_file.tga"));
  EXPECT_EQ(t.pixels, nullptr);
  // With no pixels the upload returns before it needs GL, so this test works without a recorder or
  // a context.
  EXPECT_FALSE(t.upload());
  std::remove(path.c_str());
}

using TextureMesa = MesaTest;

TEST_F(TextureMesa, Uploaded2DTextureHoldsParametersAndLevels) {
  Texture2D t;
  prepare(t, 16, 8, 1, 4);
  Bytes texels(t.pixels, t.pixels + 16 * 8 * 4);
  t.wrapS = GL_CLAMP_TO_EDGE;
  t.setMinFilter(GL_LINEAR_MIPMAP_NEAREST);
  ASSERT_TRUE(t.upload());
  ASSERT_TRUE(glIsTexture(t.glName));
  GLint bound = 0, v = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), t.glName);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR_MIPMAP_NEAREST);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
  EXPECT_EQ(v, GL_REPEAT);
  // GL_RGB8 whatever the components: the driver keeps R, G and B of each texel.
  Bytes rgb;
  for (size_t i = 0; i < texels.size(); ++i)
    if (i % 4 != 3) rgb.push_back(texels[i]);
  EXPECT_EQ(level_bytes(0, GL_RGB, 3), rgb);
  // The width halves from 16 through 8, 4 and 2 to 1 at level 4, so this shows that the mipmap
  // filter made the upload build the chain down to its last level.
  EXPECT_EQ(level_parameter(4, GL_TEXTURE_WIDTH), 1);
  // release resets glName, so the name is kept here to ask GL about it afterwards.
  GLuint name = t.glName;
  EXPECT_TRUE(t.release());
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureMesa, Uploaded3DTextureHoldsItsTexels) {
  Texture3D t;
  prepare(t, 4, 2, 2, 3);
  Bytes texels(t.pixels, t.pixels + 16 * 3);
  ASSERT_TRUE(t.upload());
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_DEPTH, GL_TEXTURE_3D), 2);
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_3D), GL_RGB8);
  EXPECT_EQ(level_bytes(0, GL_RGB, 3, GL_TEXTURE_3D), texels);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  t.release();
}

}  // namespace
