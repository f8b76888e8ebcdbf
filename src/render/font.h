#pragma once
// The two TrueType faces, baked per pixel size into alpha atlases that are cached by face and size.
#include <cstddef>
#include <cstdint>
#include <vector>

enum { FONT_NORMAL = 0, FONT_SMALL = 1 };

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_CHAR_COUNT = 224; // codes 31 .. 254

// One baked glyph: its atlas rectangle, the offset of that rectangle from the pen on the baseline,
// and the pen advance, in pixels.
struct FontGlyph {
    uint16_t x0, y0, x1, y1;
    float xoff, yoff, xadvance;
};

struct Font {
    FontGlyph glyphs[FONT_CHAR_COUNT];
    unsigned gl_name = 0; // alpha texture
    int width = 0, height = 0;
};

// The face the next font call uses; callers that switch to FONT_SMALL switch back themselves.
extern int font_type;

// Loads "fonts/Fixedsys.ttf" and "fonts/Terminal.ttf" (a missing file ends the program).
void font_init();
// The atlas of the current face at `size` pixels (the small face is baked 1.5 times larger), or
// null when there is none. Needs the GL context for the first use of a size.
Font* font_find(float size);
// Width of the widest line in pixels plus size / 8.
float font_text_width(const char* text, float size);
// Draws `text` with its top-left corner at (x, y), y up, in the current colour.
void font_draw_text(const char* text, float x, float y, float size);
// Drops every baked atlas; text sizes follow the window height, so a resize invalidates them.
void font_cache_clear();

// Bakes codes 31 .. 254 of a TrueType file at `size` into `atlas` (width * height bytes of
// coverage), starting at 64 x 64 and doubling up to `max_side`. Fills the glyphs and the atlas size
// of `font`; false when the data is not a usable font.
[[nodiscard]] bool font_bake(const uint8_t* ttf, size_t ttf_size, float size, int max_side, Font* font,
                             std::vector<uint8_t>* atlas);
// font_text_width for a baked font.
float font_measure(const Font* font, const char* text, float size);

// One glyph quad in the layout of font_draw_text: pixel-snapped, y down from the text's top.
struct FontQuad {
    float left, top, right, bottom;
    float s0, t0, s1, t1;
};
// Lays out `text` as font_draw_text does: the pen starts at x (left and right are absolute), the
// first baseline is size * 0.75 below the top (top and bottom count down from it); calls out(quad)
// for every drawn glyph.
template <class F> void font_layout(const Font* font, const char* text, float x, float size, F&& out) {
    float pen = x, baseline = size * 0.75f;
    float iw = 1.0f / (float)font->width, ih = 1.0f / (float)font->height;
    for(const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if(*p == '\n') {
            pen = x;
            baseline += size;
            continue;
        }
        if(*p < FONT_FIRST_CHAR || *p > 127)
            continue;
        const FontGlyph& g = font->glyphs[*p - FONT_FIRST_CHAR];
        float left = __builtin_floorf(pen + g.xoff + 0.5f);
        float top = __builtin_floorf(baseline + g.yoff + 0.5f);
        FontQuad q{left, top, left + (float)(g.x1 - g.x0), top + (float)(g.y1 - g.y0),
                   g.x0 * iw, g.y0 * ih, g.x1 * iw, g.y1 * ih};
        out(q);
        pen += g.xadvance;
    }
}
