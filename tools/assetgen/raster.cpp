/*
 * Draws antialiased shapes, gradients, glows and pixel-font text into a float RGBA image and saves
 * it as a PNG. Shapes are functions giving a signed distance in pixels, negative inside and
 * positive outside; the combinators wrap such functions into new ones, and nothing is drawn until
 * a fill or glow samples the result at pixel centres. All drawing ends in Image::blend, which
 * clips and composites, so later calls land on top of earlier ones. Colours stay as floats until
 * write_png converts them to bytes.
 */
#include "raster.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

Rgba rgb(int r, int g, int b, float a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Below 1, k scales towards black; from 1 up, k - 1 is the share of white mixed in, so 1.25 goes a
// quarter of the way and 2 or more gives pure white. Alpha is kept in both cases.
Rgba shade(Rgba c, float k) {
    if(k >= 1)
        return mix(c, {1, 1, 1, c.a}, k - 1);
    return {c.r * k, c.g * k, c.b * k, c.a};
}

// The cast widens before the multiplication, so the pixel count is not computed in int.
Image::Image(int width, int height, Rgba fill) : w(width), h(height), px((size_t)width * height, fill) {}

// Source-over compositing with colours not premultiplied by alpha; k is extra coverage multiplied
// into the source alpha. Pixels outside the image are ignored, which lets callers draw across the
// edges without clipping.
void Image::blend(int x, int y, Rgba c, float k) {
    if(x < 0 || y < 0 || x >= w || y >= h)
        return;
    float sa = std::clamp(c.a * k, 0.0f, 1.0f);
    if(sa <= 0)
        return;
    Rgba& d = at(x, y);
    float out_a = sa + d.a * (1 - sa);
    if(out_a <= 0) {
        d = {0, 0, 0, 0};
        return;
    }
    // The sum is weighted by alpha, so dividing by out_a restores a plain colour. Half-opaque red
    // over opaque blue gives out_a = 1 and (0.5, 0, 0.5).
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / out_a;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / out_a;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / out_a;
    d.a = out_a;
}

std::vector<uint8_t> Image::bytes() const {
    std::vector<uint8_t> out(px.size() * 4);
    // Clamping first keeps the cast in range; rounding takes 0.5 to 128 rather than 127.
    auto q = [](float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    for(size_t i = 0; i < px.size(); i++) {
        out[i * 4 + 0] = q(px[i].r);
        out[i * 4 + 1] = q(px[i].g);
        out[i * 4 + 2] = q(px[i].b);
        out[i * 4 + 3] = q(px[i].a);
    }
    return out;
}

Sdf sdf_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Sdf sdf_ellipse(float cx, float cy, float rx, float ry) {
    // Scaled circle distance: exact enough for the gentle ellipses drawn here.
    float m = std::min(rx, ry);
    // Zero on the outline, but distances shrink along the longer axis: with rx = 20 and ry = 10, a
    // point 2 px beyond the right end yields 1.
    return [=](float x, float y) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return (std::sqrt(dx * dx + dy * dy) - 1.0f) * m;
    };
}

Sdf sdf_box(float x0, float y0, float x1, float y1, float radius) {
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The core is shrunk by the radius and grown back at the end, so rounded corners stay within
    // the given bounds. For 0..10 with radius 2, hx is 3 and the point (10, 5) gives 2 - 2 = 0,
    // exactly on the edge.
    float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        float inside = std::min(std::max(qx, qy), 0.0f);
        return outside + inside - radius;
    };
}

Sdf sdf_segment(float x0, float y0, float x1, float y1, float half_width) {
    return [=](float x, float y) {
        float px = x - x0, py = y - y0, dx = x1 - x0, dy = y1 - y0;
        float len2 = dx * dx + dy * dy;
        // Clamping t to the segment gives round caps; a zero-length segment becomes a disc.
        float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
        return std::hypot(px - dx * t, py - dy * t) - half_width;
    };
}

Sdf sdf_polygon(std::vector<float> xy) {
    return [pts = std::move(xy)](float x, float y) {
        size_t n = pts.size() / 2;
        float best = 1e30f;
        bool inside = false;
        // j trails i and starts at the last point, so the outline closes itself and the first
        // point need not be repeated. With no points the loop is skipped and the huge distance
        // paints nothing.
        for(size_t i = 0, j = n - 1; i < n; j = i++) {
            float xi = pts[i * 2], yi = pts[i * 2 + 1], xj = pts[j * 2], yj = pts[j * 2 + 1];
            float dx = xj - xi, dy = yj - yi, px = x - xi, py = y - yi;
            float len2 = dx * dx + dy * dy;
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
            best = std::min(best, std::hypot(px - dx * t, py - dy * t));
            // Even-odd test: each edge crossed to the right of the point flips inside. The first
            // condition also rules out horizontal edges, so the division by yj - yi is never by
            // zero.
            if(((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi))
                inside = !inside;
        }
        return inside ? -best : best;
    };
}

Sdf sdf_ring(float cx, float cy, float r, float half_width) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - half_width; };
}

Sdf sdf_arc(float cx, float cy, float r, float half_width, float a0, float a1) {
    return [=](float x, float y) {
        float dx = x - cx, dy = cy - y; // angles counted with y up
        float a = std::atan2(dy, dx);
        float span = a1 - a0;
        // Angle past a0, wrapped into one turn; the added 8 pi keeps the fmod argument positive
        // for moderate a0. From -pi/4 to pi/4, a point straight right has rel = pi/4, within the
        // span of pi/2.
        float rel = std::fmod(a - a0 + 8 * (float)M_PI, 2 * (float)M_PI);
        if(rel <= span)
            return std::fabs(std::hypot(dx, dy) - r) - half_width;
        // Beyond the span the nearest end point counts, which rounds off both ends. The sines are
        // subtracted because image y runs down.
        float e0x = cx + r * std::cos(a0), e0y = cy - r * std::sin(a0);
        float e1x = cx + r * std::cos(a1), e1y = cy - r * std::sin(a1);
        return std::min(std::hypot(x - e0x, y - e0y), std::hypot(x - e1x, y - e1y)) - half_width;
    };
}

Sdf sdf_union(Sdf a, Sdf b) {
    // The closure holds its own copies of both shapes, so temporaries can be passed in.
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Sdf sdf_subtract(Sdf a, Sdf b) {
    // Negating b swaps its inside and outside, leaving the part of a that b does not cover.
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Sdf sdf_intersect(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

Sdf sdf_offset(Sdf a, float d) {
    // Positive d grows the shape, negative d shrinks it: a circle of radius 10 offset by 2 has
    // radius 12.
    return [=](float x, float y) { return a(x, y) - d; };
}

void fill(Image& img, const Sdf& shape, const std::function<Rgba(float, float)>& paint) {
    for(int y = 0; y < img.h; y++) {
        for(int x = 0; x < img.w; x++) {
            float cx = x + 0.5f, cy = y + 0.5f;
            // Distance becomes coverage over a one-pixel ramp: 0.5 on the edge, full from half a
            // pixel inside, none from half a pixel outside. This relies on shapes measuring in
            // pixels.
            float k = std::clamp(0.5f - shape(cx, cy), 0.0f, 1.0f);
            if(k > 0)
                img.blend(x, y, paint(cx, cy), k);
        }
    }
}

void fill(Image& img, const Sdf& shape, Rgba color) {
    fill(img, shape, [&](float, float) { return color; });
}

void fill_outlined(Image& img, const Sdf& shape, Rgba color, Rgba outline, float outline_width) {
    // The outline is a grown copy of the whole shape, so it must go first; a translucent color
    // lets it show through.
    fill(img, sdf_offset(shape, outline_width), outline);
    fill(img, shape, color);
}

void glow(Image& img, const Sdf& shape, Rgba color, float radius) {
    for(int y = 0; y < img.h; y++) {
        for(int x = 0; x < img.w; x++) {
            float d = shape(x + 0.5f, y + 0.5f);
            if(d > radius)
                continue;
            // Full strength inside, then a squared falloff: with radius 8, a distance of 4 gives
            // 0.5 * 0.5 = 0.25. With radius 0 only d <= 0 gets here, so nothing is divided by
            // zero.
            float k = d <= 0 ? 1.0f : 1.0f - d / radius;
            img.blend(x, y, color, k * k);
        }
    }
}

Rgba linear_gradient(float x, float y, float x0, float y0, float x1, float y1, Rgba a, Rgba b) {
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    // Position projected onto the line between the two points, 0 at the first and 1 at the second.
    // mix clamps values beyond the ends, and coinciding points give a.
    float t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
    return mix(a, b, t);
}

namespace {

// 5 x 7 cells, '#' set.
const std::map<char, const char*>& label_glyphs() {
    // Rows are stored one after another without separators. draw_label reads indices 0 to 34 with
    // no length check, so a new glyph needs all 35 characters.
    static const std::map<char, const char*> glyphs = {
        {'A', " ### #   ##   #######   ##   ##   #"},
        {'B', "#### #   ##   ##### #   ##   ##### "},
        {'C', " ### #   ##    #    #    #   # ### "},
        {'D', "#### #   ##   ##   ##   ##   ##### "},
        {'E', "######    #    #### #    #    #####"},
        {'F', "######    #    #### #    #    #    "},
        {'G', " ### #   ##    # ####   ##   # ####"},
        {'H', "#   ##   ##   #######   ##   ##   #"},
        {'I', " ###   #    #    #    #    #   ### "},
        {'J', "  ###   #    #    #    # #  #  ##  "},
        {'K', "#   ##  # # #  ##   # #  #  # #   #"},
        {'L', "#    #    #    #    #    #    #####"},
        {'M', "#   ### ### # ## # ##   ##   ##   #"},
        {'N', "#   ##   ###  ## # ##  ###   ##   #"},
        {'O', " ### #   ##   ##   ##   ##   # ### "},
        {'P', "#### #   ##   ##### #    #    #    "},
        {'Q', " ### #   ##   ##   ## # ##  #  ## #"},
        {'R', "#### #   ##   ##### # #  #  # #   #"},
        {'S', " #####    #     ###     #    ##### "},
        {'T', "#####  #    #    #    #    #    #  "},
        {'U', "#   ##   ##   ##   ##   ##   # ### "},
        {'V', "#   ##   ##   ##   ##   # # #   #  "},
        {'W', "#   ##   ##   ## # ## # ## # # # # "},
        {'X', "#   ##   # # #   #   # # #   ##   #"},
        {'Y', "#   ##   # # #   #    #    #    #  "},
        {'Z', "#####    #   #   #   #   #    #####"},
        {'0', " ### #   ##  ### # ###  ##   # ### "},
        {'1', "  #   ##    #    #    #    #   ### "},
        {'2', " ### #   #    #   #   #   #   #####"},
        {'3', "#####   #   #     #     ##   # ### "},
        {'4', "   #   ##  # # #  # #####   #    # "},
        {'5', "######    ####     #    ##   # ### "},
        {'6', "  ##  #   #    #### #   ##   # ### "},
        {'7', "#####    #   #   #   #    #    #   "},
        {'8', " ### #   ##   # ### #   ##   # ### "},
        {'9', " ### #   ##   # ####    #   #  ##  "},
        {'?', " ### #   #    #   #   #         #  "},
        {'!', "  #    #    #    #    #         #  "},
        {'-', "                ###                "},
        {' ', "                                   "},
    };
    return glyphs;
}

} // namespace

int label_width(const std::string& text, int scale) {
    // Each character advances 6 cells, 5 of glyph and 1 of gap, and the last gap is dropped: 3
    // characters at scale 2 take 36 - 2 = 34 px.
    return text.empty() ? 0 : (int)text.size() * 6 * scale - scale;
}

// x and y are the top left corner. Characters without a glyph, lowercase letters included, draw
// nothing but still take their 6 cells, in step with label_width.
void draw_label(Image& img, const std::string& text, int x, int y, int scale, Rgba color) {
    for(size_t i = 0; i < text.size(); i++) {
        auto it = label_glyphs().find(text[i]);
        if(it == label_glyphs().end())
            continue;
        for(int row = 0; row < 7; row++)
            for(int col = 0; col < 5; col++)
                if(it->second[row * 5 + col] == '#')
                    for(int yy = 0; yy < scale; yy++)
                        for(int xx = 0; xx < scale; xx++)
                            img.blend(x + (int)i * 6 * scale + col * scale + xx, y + row * scale + yy, color, 1);
    }
}

// Composites rather than copies, so transparent source pixels leave dst as it was.
void blit(Image& dst, const Image& src, int x, int y) {
    for(int j = 0; j < src.h; j++)
        for(int i = 0; i < src.w; i++)
            dst.blend(x + i, y + j, src.at(i, j), 1);
}

// Repeatable noise: the same three integers give the same value, and their order matters. The
// result can reach both 0 and 1, so scaling it to an array index needs a guard at the top end.
float hash01(int a, int b, int c) {
    uint32_t h = 2166136261u;
    for(int v : {a, b, c}) {
        h ^= (uint32_t)v;
        h *= 16777619u;
        h ^= h >> 13;
    }
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // 24 bits are kept because a float holds integers of that size exactly.
    return (float)(h & 0xFFFFFF) / (float)0xFFFFFF;
}

// Failure is reported on stderr and by returning false, so the caller has to check the result.
bool write_png(const Image& img, const std::string& path) {
    std::vector<uint8_t> rgba = img.bytes();
    unsigned error = lodepng_encode32_file(path.c_str(), rgba.data(), (unsigned)img.w, (unsigned)img.h);
    if(error) {
        fprintf(stderr, "assetgen: %s: %s\n", path.c_str(), lodepng_error_text(error));
        return false;
    }
    return true;
}
