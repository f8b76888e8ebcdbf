// Baking and measuring, without GL.
#include "render/font.h"

#include "core/log.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

bool font_bake(const uint8_t* ttf, size_t ttf_size, float size, int max_side, Font* font,
               std::vector<uint8_t>* atlas) {
    // The negated comparison also rejects a NaN size. Twelve bytes is the length of the table
    // header that starts a TrueType file.
    if(!ttf || ttf_size < 12 || !(size > 0))
        return false;
    int offset = stbtt_GetFontOffsetForIndex(ttf, 0);
    stbtt_fontinfo info;
    if(offset < 0 || !stbtt_InitFont(&info, ttf, offset))
        return false;
    // Keeps the limit at or above the starting side, so the growth below ends exactly at max_side.
    max_side = std::max(max_side, 64);
    int w = 64, h = 64;
    stbtt_bakedchar baked[FONT_CHAR_COUNT];
    for(;;) {
        // Clears the previous attempt as well as resizing, so no half-baked glyphs stay behind.
        atlas->assign((size_t)w * h, 0);
        int result = stbtt_BakeFontBitmap(ttf, offset, size, atlas->data(), w, h, FONT_FIRST_CHAR, FONT_CHAR_COUNT,
                                          baked);
        if(result > 0)
            break;
        if(w >= max_side && h >= max_side)
            break; // what did not fit stays missing
        // The sides grow in turn: 64 x 64, 64 x 128, 128 x 128, and so on.
        if(w < h)
            w = std::min(w * 2, max_side);
        else
            h = std::min(h * 2, max_side);
    }
    for(int i = 0; i < FONT_CHAR_COUNT; i++) {
        font->glyphs[i] = {baked[i].x0, baked[i].y0, baked[i].x1, baked[i].y1,
                           baked[i].xoff, baked[i].yoff, baked[i].xadvance};
    }
    font->width = w;
    font->height = h;
    return true;
}

float font_measure(const Font* font, const char* text, float size) {
    if(!font || !text)
        return 0;
    float widest = 0, line = 0;
    for(const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if(*p == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if(*p >= FONT_FIRST_CHAR && *p <= 127) {
            // Codes above 127 add no width although the atlas has some of them, because
            // font_layout skips them too.
            line += font->glyphs[*p - FONT_FIRST_CHAR].xadvance;
        }
    }
    // The last line has no newline to close it, so it is compared here. Lines of 30 and 50 pixels
    // at size 16 give 52.
    return std::max(widest, line) + size * 0.125f;
}
