#pragma once
// The three quads that all 2D drawing is made of. Coordinates are window pixels with the origin at
// the lower-left corner and y up; a rectangle is its top-left corner (x, y) and its size, covering
// x .. x + w and y - h .. y. The colour is the current GL colour.

struct Texture;

// The region (u, v) .. (u + du, v + dv) of the texture (v = 0 is the image's top row) into the
// rectangle, blended. A texture that failed to decode draws nothing. GL state is left as found.
void texture_draw_region(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                         float dv);
void texture_draw(const Texture* texture, float x, float y, float w, float h);
// The rectangle with texture coordinates (0, 0) .. (1, 1) and no state changes.
void texture_draw_plain(float x, float y, float w, float h);
// A w x h rectangle centred on (x, y), turned counter-clockwise by `angle` radians; no state changes.
void texture_draw_plain_rotated(float x, float y, float w, float h, float angle);

// The six corner positions of the rotated form, as x, y pairs (shared with the tests).
void draw2d_rotated_corners(float x, float y, float w, float h, float angle, float out[12]);
