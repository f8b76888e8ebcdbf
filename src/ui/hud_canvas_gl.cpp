// The HUD canvas on OpenGL: the 2D primitives and the fonts, in the 2D pass's window pixels.
#include "ui/hud_canvas.h"

#include "render/draw2d.h"
#include "render/font.h"
#include "render/texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

struct GlCanvas final : HudCanvas {
    float current[4] = {1, 1, 1, 1};

    void color(float r, float g, float b, float a) override {
        current[0] = r, current[1] = g, current[2] = b, current[3] = a;
        glColor4f(r, g, b, a);
    }

    void rect(float x, float y, float w, float h) override {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        texture_draw_plain(x, y, w, h);
        glDisable(GL_BLEND);
    }

    void image(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
               float dv) override {
        texture_draw_region(texture, x, y, w, h, u, v, du, dv);
    }

    void image_rotated(const Texture* texture, float x, float y, float w, float h, float angle) override {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        bool textured = texture && texture->gl_name;
        if(textured) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture->gl_name);
        } else if(texture) {
            glDisable(GL_BLEND);
            return; // an image that failed to decode draws nothing
        }
        texture_draw_plain_rotated(x, y, w, h, angle);
        if(textured) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glDisable(GL_BLEND);
    }

    void text(int face, const char* text, float x, float y, float size) override {
        if(!text || !*text)
            return;
        font_type = face == HUD_FACE_SMALL ? FONT_SMALL : FONT_NORMAL;
        // A dark copy one pixel or so down and right keeps light text readable over sky and snow.
        float offset = std::max(1.0f, std::round(size / 18.0f));
        glColor4f(0, 0, 0, 0.65f * current[3]);
        font_draw_text(text, std::round(x) + offset, std::round(y) - offset, size);
        glColor4f(current[0], current[1], current[2], current[3]);
        font_draw_text(text, std::round(x), std::round(y), size);
        font_type = FONT_NORMAL;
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
