// The HUD canvas on OpenGL: the 2D primitives and the fonts, in the 2D pass's window pixels.
#include "ui/hud_canvas.h"

#include "render/draw2d.h"
#include "render/font.h"
#include "render/texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Everything is gathered into one vertex list per texture (fonts, images and plain rectangles
// alike) and drawn in one call when the texture changes or the pass ends. On a software
// rasteriser each draw call has a fixed cost, and a scoreboard of 32 rows or a minimap full of
// markers would otherwise cost hundreds of them.
struct GlCanvas final : HudCanvas {
    float current[4] = {1, 1, 1, 1};
    uint8_t ink[4] = {255, 255, 255, 255};
    unsigned batch_texture = 0; // 0: untextured
    bool batch_font = false;
    bool shadows = true;
    std::vector<float> positions, coords;
    std::vector<uint8_t> colors;

    static uint8_t byte(float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); }

    void flush() {
        if(positions.empty())
            return;
        if(batch_texture) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, batch_texture);
            if(batch_font) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(positions.size() / 2));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_BLEND);
        if(batch_texture) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        // The colour array leaves the current colour undefined.
        glColor4f(current[0], current[1], current[2], current[3]);
        positions.clear();
        coords.clear();
        colors.clear();
    }

    void use(unsigned texture, bool font) {
        if(texture != batch_texture || font != batch_font)
            flush();
        batch_texture = texture;
        batch_font = font;
    }

    // One quad as two triangles: corners top-left, bottom-left, bottom-right, top-right.
    void quad(const float p[8], float u0, float v0, float u1, float v1, const uint8_t rgba[4]) {
        const float xy[12] = {p[0], p[1], p[2], p[3], p[4], p[5], p[0], p[1], p[4], p[5], p[6], p[7]};
        const float uv[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
        positions.insert(positions.end(), xy, xy + 12);
        coords.insert(coords.end(), uv, uv + 12);
        for(int i = 0; i < 6; i++)
            colors.insert(colors.end(), rgba, rgba + 4);
    }

    void box(float x, float y, float w, float h, float u, float v, float du, float dv) {
        const float p[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
        quad(p, u, v, u + du, v + dv, ink);
    }

    void finish() override {
        flush();
        shadows = true;
    }
    void text_shadow(bool on) override { shadows = on; }

    void color(float r, float g, float b, float a) override {
        current[0] = r, current[1] = g, current[2] = b, current[3] = a;
        ink[0] = byte(r), ink[1] = byte(g), ink[2] = byte(b), ink[3] = byte(a);
    }

    void rect(float x, float y, float w, float h) override {
        use(0, false);
        box(x, y, w, h, 0, 0, 1, 1);
    }

    void image(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
               float dv) override {
        if(!texture || !texture->gl_name)
            return; // an image that failed to decode draws nothing
        use(texture->gl_name, false);
        box(x, y, w, h, u, v, du, dv);
    }

    void image_rotated(const Texture* texture, float x, float y, float w, float h, float angle) override {
        if(texture && !texture->gl_name)
            return;
        use(texture ? texture->gl_name : 0, false);
        float c[12];
        draw2d_rotated_corners(x, y, w, h, angle, c);
        // The six corners come as top-left, bottom-left, bottom-right, top-left, bottom-right, top-right.
        const float p[8] = {c[0], c[1], c[2], c[3], c[4], c[5], c[10], c[11]};
        quad(p, 0, 0, 1, 1, ink);
    }

    void glyphs(const Font* font, const char* text, float x, float y, float size, const uint8_t rgba[4]) {
        font_layout(font, text, x, size, [&](const FontQuad& q) {
            if(q.right <= q.left || q.bottom <= q.top)
                return; // a space: nothing to draw
            const float p[8] = {q.left, y - q.top, q.left, y - q.bottom, q.right, y - q.bottom, q.right, y - q.top};
            quad(p, q.s0, q.t0, q.s1, q.t1, rgba);
        });
    }

    void text(int face, const char* text, float x, float y, float size) override {
        if(!text || !*text)
            return;
        font_type = face == HUD_FACE_SMALL ? FONT_SMALL : FONT_NORMAL;
        Font* font = font_find(size);
        font_type = FONT_NORMAL;
        if(!font || !font->gl_name)
            return;
        use(font->gl_name, true);
        // A dark copy a pixel or so down and right keeps light text readable over sky and snow.
        float offset = std::max(1.0f, std::round(size / 18.0f));
        const uint8_t shadow[4] = {0, 0, 0, byte(0.65f * current[3])};
        x = std::round(x), y = std::round(y);
        if(shadows)
            glyphs(font, text, x + offset, y - offset, size, shadow);
        glyphs(font, text, x, y, size, ink);
    }

    float text_width(int face, const char* text, float size) override {
        font_type = face == HUD_FACE_SMALL ? FONT_SMALL : FONT_NORMAL;
        float w = font_text_width(text, size);
        font_type = FONT_NORMAL;
        return w;
    }
};

} // namespace

HudCanvas& hud_gl_canvas() {
    static GlCanvas canvas;
    return canvas;
}
