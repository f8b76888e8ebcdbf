/*
 * Draws rectangles as two textured triangles each, through client-side vertex arrays and the
 * current matrices and colour. The callers build six corner positions on the stack and hand them,
 * with matching texture coordinates, to one shared draw step. The region path binds its own
 * texture and sets up blending, then switches both off, while the plain paths use whatever texture
 * and blend state is already set.
 */
#include "render/draw2d.h"

#include "render/texture.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// Both arrays hold six tightly packed float pairs. glDrawArrays reads client memory before it
// returns, so arrays on the caller's stack are enough.
void draw_six(const float* positions, const float* coords) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// (x, y) is the top-left corner with y up: a 10 x 20 rectangle at (5, 100) spans x 5 to 15 and y
// 100 down to 80.
void rect_positions(float x, float y, float w, float h, float out[12]) {
    const float p[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    for(int i = 0; i < 12; i++)
        out[i] = p[i];
}

const float UNIT_COORDS[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};

} // namespace

// Here (x, y) is the centre and the angle is in radians, counter-clockwise with y up. For w = 4
// and h = 2 the first offset is (-2, 1), and a quarter turn puts that corner at (x - 1, y - 2).
void draw2d_rotated_corners(float x, float y, float w, float h, float angle, float out[12]) {
    float c = std::cos(angle), s = std::sin(angle);
    const float offsets[12] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, -w / 2, h / 2, w / 2, -h / 2, w / 2, h / 2};
    for(int i = 0; i < 6; i++) {
        float ox = offsets[i * 2], oy = offsets[i * 2 + 1];
        out[i * 2] = x + c * ox - s * oy;
        out[i * 2 + 1] = y + s * ox + c * oy;
    }
}

void texture_draw_region(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                         float dv) {
    if(!texture || !texture->gl_name)
        return;
    float positions[12];
    rect_positions(x, y, w, h, positions);
    // Same corner order as rect_positions, so v belongs to the top edge and v + dv to the bottom
    // one.
    const float coords[12] = {u, v, u, v + dv, u + du, v + dv, u, v, u + du, v + dv, u + du, v};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    draw_six(positions, coords);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const Texture* texture, float x, float y, float w, float h) {
    texture_draw_region(texture, x, y, w, h, 0, 0, 1, 1);
}

void texture_draw_plain(float x, float y, float w, float h) {
    float positions[12];
    rect_positions(x, y, w, h, positions);
    draw_six(positions, UNIT_COORDS);
}

void texture_draw_plain_rotated(float x, float y, float w, float h, float angle) {
    float positions[12];
    draw2d_rotated_corners(x, y, w, h, angle, positions);
    draw_six(positions, UNIT_COORDS);
}
