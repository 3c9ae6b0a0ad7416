// The text overlay: a string drawn over the frame with the 16 x 16 glyph grid of the font
// texture, in a screen space where the viewport is the unit square (0, 0 top left).
#pragma once

// Draws one textured quad per byte of text, the cell of code c at column c mod 16, row c div 16;
// a line feed (10) starts the next line charHeight lower. x, y is the top left corner of the
// first cell, charWidth also the advance. The caller has set up the font texture, environment,
// blending and colour; this sets the projection to the unit square and the modelview to the
// identity, and leaves the projection as the current matrix.
void draw_text(const char* text, float x, float y, float charWidth, float charHeight);
