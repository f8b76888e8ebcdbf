// The parts of the texture module that need no GL: palette, fog ramp and the resize.
#include "render/texture.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes texture pixels on the CPU, leaving only the upload to the GL. The generators ask a
// per-texel function for a packed colour with red lowest and split it into RGBA bytes. The resize
// picks a target size, resamples the texture's own pixels and then replaces pixels, width and
// height together. These tables hold one base value per palette row, which palette_channel spreads
// over eight columns.
const int PALETTE_RED[8] = {15, 31, 31, 31, 0, 0, 0, 31};
const int PALETTE_GREEN[8] = {15, 0, 15, 31, 31, 31, 0, 0};
const int PALETTE_BLUE[8] = {15, 0, 0, 0, 0, 31, 31, 31};

// Base 31 gives 31, 95, 159, 223 and then 287 capped to 255. Base 0 stays 0 up to column 3 and
// then gives 31, 95, 159, 223, so a coloured row first brightens and then fades towards white.
int palette_channel(int base, int column) {
    if(base > 0)
        return std::min(255, base + column * (base + 1) * 2);
    return column < 4 ? 0 : column * 64 - 225;
}

int next_pow2(int n) {
    int p = 1;
    // The second test stops at 1 << 30, since another shift would overflow int. 33 gives 64, 64
    // stays 64, and anything below 2 gives 1.
    while(p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

} // namespace

uint32_t palette_color(int column, int row) {
    column = std::clamp(column, 0, 7);
    row = std::clamp(row, 0, 7);
    uint32_t r = (uint32_t)palette_channel(PALETTE_RED[row], column);
    uint32_t g = (uint32_t)palette_channel(PALETTE_GREEN[row], column);
    uint32_t b = (uint32_t)palette_channel(PALETTE_BLUE[row], column);
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

std::vector<uint8_t> texture_palette_pixels() {
    // The zero fill is what makes the gaps transparent: the loops write only the first six rows
    // and columns of each 8-pixel cell.
    std::vector<uint8_t> pixels(TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE * 4, 0);
    for(int row = 0; row < 8; row++) {
        for(int column = 0; column < 8; column++) {
            uint32_t c = palette_color(column, row);
            for(int y = row * 8; y < row * 8 + 6; y++) {
                for(int x = column * 8; x < column * 8 + 6; x++) {
                    uint8_t* p = &pixels[(size_t)(y * TEXTURE_PALETTE_SIZE + x) * 4];
                    p[0] = c & 0xFF;
                    p[1] = (c >> 8) & 0xFF;
                    p[2] = (c >> 16) & 0xFF;
                    p[3] = 255;
                }
            }
        }
    }
    return pixels;
}

uint32_t texture_fog_texel(int i, int j) {
    double d = std::sqrt((double)(i - 256) * (i - 256) + (double)j * j);
    int g = (int)(d / 512.0 * 2.0 * 255.0);
    // Distance 128 from the centre (256, 0) gives 127 and distance 256 gives 255. The corners lie
    // further out and would not fit a byte.
    if(g >= 255)
        return 0xFFFFFFFFu;
    return (uint32_t)g | ((uint32_t)g << 8) | ((uint32_t)g << 16) | 0xFF000000u;
}

std::vector<uint8_t> texture_fog_pixels() {
    std::vector<uint8_t> pixels((size_t)TEXTURE_FOG_SIZE * TEXTURE_FOG_SIZE * 4);
    for(int i = 0; i < TEXTURE_FOG_SIZE; i++) {
        for(int j = -256; j < 256; j++) {
            uint32_t c = texture_fog_texel(i, j);
            uint8_t* p = &pixels[((size_t)i * TEXTURE_FOG_SIZE + (size_t)(j + 256)) * 4];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            p[3] = c >> 24;
        }
    }
    return pixels;
}

// Each side is limited separately, so the aspect ratio can change: 300 x 200 with limit 256
// becomes 256 x 200 with npot and 256 x 256 without.
void texture_resize_target(int width, int height, int limit, bool npot, int* out_width, int* out_height) {
    if(npot) {
        *out_width = std::min(limit, width);
        *out_height = std::min(limit, height);
    } else {
        *out_width = std::min(limit, next_pow2(width));
        *out_height = std::min(limit, next_pow2(height));
    }
}

void texture_resize_pow2_with(Texture* texture, int limit, bool npot) {
    int old_w = texture->width, old_h = texture->height;
    if(texture->pixels.empty() || old_w <= 0 || old_h <= 0)
        return;
    if((size_t)old_w * old_h * 4 > texture->pixels.size())
        return; // the size does not describe the pixels: leave both alone
    int new_w, new_h;
    texture_resize_target(old_w, old_h, limit, npot, &new_w, &new_h);
    if(new_w == old_w && new_h == old_h)
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", old_w, old_h, new_w, new_h, limit);

    std::vector<uint8_t> out((size_t)new_w * new_h * 4);
    const uint8_t* src = texture->pixels.data();
    for(int i = 0; i < new_h; i++) {
        // Going from 3 rows to 4, row 3 maps to 2.25: a quarter of the way from row 2 to the row
        // below.
        float sy = (float)i / (float)new_h * (float)old_h;
        int y0 = std::min((int)sy, old_h - 1);
        float fy = sy - (float)y0;
        // The neighbours below and to the right stay inside the image (the last row and the last
        // column sample themselves), so no sample reaches past the source or into the next row.
        int y1 = std::min(y0 + 1, old_h - 1);
        for(int j = 0; j < new_w; j++) {
            float sx = (float)j / (float)new_w * (float)old_w;
            int x0 = std::min((int)sx, old_w - 1);
            float fx = sx - (float)x0;
            int x1 = std::min(x0 + 1, old_w - 1);
            const uint8_t* a = src + ((size_t)y0 * old_w + x0) * 4;
            const uint8_t* b = src + ((size_t)y0 * old_w + x1) * 4;
            const uint8_t* c = src + ((size_t)y1 * old_w + x0) * 4;
            const uint8_t* d = src + ((size_t)y1 * old_w + x1) * 4;
            float wa = (1 - fy) * (1 - fx), wb = (1 - fy) * fx, wc = fy * (1 - fx), wd = fy * fx;
            uint8_t* o = &out[((size_t)i * new_w + j) * 4];
            // The weights sum to about 1. The cap absorbs float rounding above 255, which a
            // uint8_t cannot hold.
            for(int k = 0; k < 4; k++)
                o[k] = (uint8_t)std::min(255.0f, a[k] * wa + b[k] * wb + c[k] * wc + d[k] * wd);
        }
    }
    // Replaced only now, because src points into the old pixels throughout the loops.
    texture->pixels = std::move(out);
    texture->width = new_w;
    texture->height = new_h;
}
