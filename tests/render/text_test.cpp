// The text overlay: the exact calls through the recorder, and on the headless context the pixels a
// glyph covers and the cell of the font texture it samples.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/offscreen_gl.h"
#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "render/text.h"

namespace {

const std::vector<std::string> kMatrixSetUp = {
    gl_call_text("glMatrixMode", GL_MODELVIEW), "glLoadIdentity()",
    gl_call_text("glMatrixMode", GL_PROJECTION), "glLoadIdentity()",
    gl_call_text("glOrtho", 0, 1, 1, 0, 1, -1),
};

// One drawn glyph as the overlay gave it: the texture coordinate and position of its corners.
struct Quad {
  float s[4], t[4], x[4], y[4];
};

// The quads of a recording; fails the test if a glBegin/glEnd block is not four corners each
// made of glTexCoord2f then glVertex2f.
std::vector<Quad> quads_of(const GLRecorder& rec) {
  std::vector<Quad> quads;
  const std::vector<GLCall>& calls = rec.calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "glBegin") continue;
    EXPECT_EQ(calls[i].args[0], GL_QUADS);
    Quad q;
    for (int k = 0; k < 4; ++k) {
      const GLCall& tex = calls[i + 1 + 2 * k];
      const GLCall& vertex = calls[i + 2 + 2 * k];
      EXPECT_EQ(tex.name, "glTexCoord2f");
      EXPECT_EQ(vertex.name, "glVertex2f");
      q.s[k] = float(tex.args[0]), q.t[k] = float(tex.args[1]);
      q.x[k] = float(vertex.args[0]), q.y[k] = float(vertex.args[1]);
    }
    EXPECT_EQ(calls[i + 9].name, "glEnd");
    quads.push_back(q);
  }
  return quads;
}

// Corners run top left, top right, bottom right, bottom left, in texture and screen space.
void expect_quad(const Quad& q, float s0, float t0, float x0, float y0, float w, float h) {
  const float cs[4] = {0, 1, 1, 0}, ct[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(q.s[k], s0 + cs[k] * 0.0625f, 1e-6) << "corner " << k;
    EXPECT_NEAR(q.t[k], t0 + ct[k] * 0.0625f, 1e-6) << "corner " << k;
    EXPECT_NEAR(q.x[k], x0 + cs[k] * w, 1e-6) << "corner " << k;
    EXPECT_NEAR(q.y[k], y0 + ct[k] * h, 1e-6) << "corner " << k;
  }
}

TEST(DrawText, EmptyStringSetsUpTheMatricesOnly) {
  GLRecorder rec;
  draw_text("", 0.02f, 0.02f, 0.03f, 0.03f);
  EXPECT_EQ(rec.texts(), kMatrixSetUp);
  rec.clear();
  draw_text(nullptr, 0.02f, 0.02f, 0.03f, 0.03f);
  EXPECT_EQ(rec.texts(), kMatrixSetUp);
}

TEST(DrawText, LineFeedStartsTheNextLineAtTheFirstColumn) {
  GLRecorder rec;
  draw_text("12\n34\n", 0.02f, 0.02f, 0.03f, 0.04f);
  std::vector<std::string> texts = rec.texts();
  ASSERT_GE(texts.size(), kMatrixSetUp.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5), kMatrixSetUp);
  EXPECT_EQ(texts.size(), kMatrixSetUp.size() + 4 * 10);  // the trailing line feed draws nothing
  std::vector<Quad> quads = quads_of(rec);
  ASSERT_EQ(quads.size(), 4u);
  // '1' is code 49: column 1, row 3; '2' 50, '3' 51, '4' 52 follow in the same row.
  expect_quad(quads[0], 0.0625f, 0.1875f, 0.02f, 0.02f, 0.03f, 0.04f);
  expect_quad(quads[1], 0.1250f, 0.1875f, 0.05f, 0.02f, 0.03f, 0.04f);
  expect_quad(quads[2], 0.1875f, 0.1875f, 0.02f, 0.06f, 0.03f, 0.04f);
  expect_quad(quads[3], 0.2500f, 0.1875f, 0.05f, 0.06f, 0.03f, 0.04f);
}

TEST(DrawText, EveryOtherByteIsAGlyph) {
  struct Case {
    const char* text;
    float s0, t0;
  } cases[] = {
      {"\xff", 0.9375f, 0.9375f},  // the bottom right cell: s and t from 0.9375 to 1
      {"\x80", 0.0f, 0.5f},        // codes above 127 are not sign-extended
      {"\xe9", 0.5625f, 0.875f},
      {" ", 0.0f, 0.125f},         // the blank is drawn like any glyph
      {"\r", 0.8125f, 0.0f},       // so are carriage return and tab
      {"\t", 0.5625f, 0.0f},
      {"A", 0.0625f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int((unsigned char)c.text[0]));
    GLRecorder rec;
    draw_text(c.text, 0.5f, 0.25f, 0.1f, 0.2f);
    std::vector<Quad> quads = quads_of(rec);
    ASSERT_EQ(quads.size(), 1u);
    expect_quad(quads[0], c.s0, c.t0, 0.5f, 0.25f, 0.1f, 0.2f);
  }
}

// On the real context: a 16 x 16 texture whose texel c holds the value c stands for a font with
// one-texel cells, so the value drawn names the cell that a glyph sampled.
class DrawTextOnGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context.create(1024, 768));
    gl.Viewport(0, 0, 1024, 768);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_DEPTH_TEST);
  }
  // The bounding box of non-black pixels, in window rows counted from the top.
  void lit_box(int* left, int* top, int* right, int* bottom, std::vector<unsigned char>* pixels) {
    pixels->assign(1024 * 768 * 4, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    *left = 1024, *top = 768, *right = -1, *bottom = -1;
    for (int row = 0; row < 768; ++row)
      for (int x = 0; x < 1024; ++x)
        if ((*pixels)[(size_t(row) * 1024 + size_t(x)) * 4] != 0) {
          int y = 767 - row;
          *left = std::min(*left, x), *right = std::max(*right, x);
          *top = std::min(*top, y), *bottom = std::max(*bottom, y);
        }
  }
  OffscreenGL context;
};

TEST_F(DrawTextOnGL, CellsAreFractionsOfTheViewportAndTheMatricesStaySet) {
  gl.Color3f(1, 1, 1);
  draw_text("8", 0.02f, 0.02f, 0.03f, 0.03f);
  int left, top, right, bottom;
  std::vector<unsigned char> pixels;
  lit_box(&left, &top, &right, &bottom, &pixels);
  // 0.03 of 1024 x 768 is 30.72 x 23.04 pixels, starting 20.48 and 15.36 pixels in.
  EXPECT_EQ(left, 20);
  EXPECT_EQ(top, 15);
  EXPECT_NEAR(right - left + 1, 30.72, 1.0);
  EXPECT_NEAR(bottom - top + 1, 23.04, 1.0);

  GLint mode = 0;
  gl.GetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
  GLfloat projection[16], modelview[16];
  gl.GetFloatv(GL_PROJECTION_MATRIX, projection);
  gl.GetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // x' = 2x - 1, y' = 1 - 2y, z' = z (near 1, far -1).
  const GLfloat ortho[16] = {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(projection[i], ortho[i]) << i;
    EXPECT_FLOAT_EQ(modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  }
}

TEST_F(DrawTextOnGL, GlyphSamplesItsCellWithRowZeroAtTheTop) {
  std::vector<unsigned char> cells(256);
  for (int c = 0; c < 256; ++c) cells[size_t(c)] = (unsigned char)c;
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows as the image loader delivers them: the first row of the buffer is t = 0.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 16, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, cells.data());
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

  draw_text("A\n\xe9", 0.25f, 0.25f, 0.25f, 0.25f);
  std::vector<unsigned char> pixels(4);
  gl.ReadPixels(384, 768 - 1 - 288, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(pixels[0], 'A');
  gl.ReadPixels(384, 768 - 1 - 480, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(pixels[0], 0xe9);
  gl.Disable(GL_TEXTURE_2D);
  gl.DeleteTextures(1, &name);
}

}  // namespace
