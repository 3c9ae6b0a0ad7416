// The text overlay, in immediate mode: one quad per glyph, each in its own begin/end pair; meant
// for a handful of characters a frame.
#include "render/text.h"

#include "gl/gl_api.h"

namespace {
constexpr float kCell = 1.0f / 16.0f;  // a glyph cell's side in texture coordinates
}

void draw_text(const char* text, float x, float y, float charWidth, float charHeight) {
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  // y runs downwards; z = 0 lands in the middle of the depth range.
  gl.Ortho(0.0, 1.0, 1.0, 0.0, 1.0, -1.0);
  if (!text) return;

  const float lineStart = x;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (*c == '\n') {
      y += charHeight;
      x = lineStart;
      continue;
    }
    const float s0 = float(*c % 16) * kCell, t0 = float(*c / 16) * kCell;
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(s0, t0);
    gl.Vertex2f(x, y);
    gl.TexCoord2f(s0 + kCell, t0);
    gl.Vertex2f(x + charWidth, y);
    gl.TexCoord2f(s0 + kCell, t0 + kCell);
    gl.Vertex2f(x + charWidth, y + charHeight);
    gl.TexCoord2f(s0, t0 + kCell);
    gl.Vertex2f(x, y + charHeight);
    gl.End();
    x += charWidth;
  }
}
