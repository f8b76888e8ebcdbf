// Every image of png/ and png/ui/, drawn in code.
#include "png_art.h"

#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Draws the game's images from distance shapes and writes them as PNG files. The drawing functions
// build a new Image, paint shapes from back to front and return it, so the order of fills matters
// throughout. The items table ties output paths to these functions, and both write_png_art and
// write_png_sheet walk it. The flag atlas takes its cell order from COUNTRY_CODES, the same string
// that country_code_count counts. Shared data is constant, so the images can be drawn in any
// order.
const float PI = 3.14159265f;
const Rgba OUTLINE = rgb(16, 18, 24, 0.9f);
const Rgba WHITE = rgb(255, 255, 255);

// The arc angles below are in radians. They run counter-clockwise from the right as seen on
// screen, although y grows downwards, so 90 degrees is the top.
float rad(float degrees) {
    return degrees * PI / 180.0f;
}

// ---- the title lettering of the splash ----

struct Stroke {
    float x0, y0, x1, y1; // a segment, or for arcs: centre, radius in x1, and y1 unused
    bool arc = false;
    // Start and end angle in radians, read only for arcs. Unlike the coordinates, they are not
    // scaled with the letter height.
    float a0 = 0, a1 = 0;
};

struct Letter {
    // Pen advance in units of the letter height. It measures between stroke centre lines and
    // leaves out both the stroke thickness and the gap to the next letter, which is why a single
    // upright stroke can have width 0.
    float width;
    std::vector<Stroke> strokes;
};

// Gives the strokes of a capital in a unit box: (0, 0) is the top left, y = 1 is the baseline, and
// title_shape scales the result to the wanted height.
Letter letter(char c) {
    switch(c) {
        // The arc from 28 to 332 degrees leaves the right side open. Its lower end lies near
        // (0.94, 0.73), where the short upright of the bar, ending at (0.98, 0.74), meets it.
        case 'G': return {1.0f, {{0.5f, 0.5f, 0.5f, 0, true, rad(28), rad(332)}, {0.55f, 0.58f, 0.98f, 0.58f},
                                 {0.98f, 0.58f, 0.98f, 0.74f}}};
        case 'L': return {0.7f, {{0, 0, 0, 1}, {0, 1, 0.7f, 1}}};
        case 'I': return {0.0f, {{0, 0, 0, 1}}};
        case 'N': return {0.8f, {{0, 1, 0, 0}, {0, 0, 0.8f, 1}, {0.8f, 1, 0.8f, 0}}};
        case 'T': return {0.8f, {{0, 0, 0.8f, 0}, {0.4f, 0, 0.4f, 1}}};
        case 'M': return {1.0f, {{0, 1, 0, 0}, {0, 0, 0.5f, 0.62f}, {0.5f, 0.62f, 1, 0}, {1, 0, 1, 1}}};
        case 'O': return {1.0f, {{0.5f, 0.5f, 0.5f, 0, true, 0, 2 * PI}}};
        // The bowl is the right half of a circle of radius 0.27 around (0.46, 0.27). It therefore
        // starts at y = 0 and ends at y = 0.54, exactly where the two horizontal strokes stop.
        case 'R': return {0.78f, {{0, 1, 0, 0}, {0, 0, 0.46f, 0}, {0.46f, 0.27f, 0.27f, 0, true, rad(-90), rad(90)},
                                  {0.46f, 0.54f, 0, 0.54f}, {0.36f, 0.54f, 0.78f, 1}}};
        // A character without a case, a space included, draws nothing but still moves the pen by
        // half a letter height. A new word for the splash needs a case for each new letter.
        default: return {0.5f, {}};
    }
}

// The word as one shape, its left edge at x, its cap top at y, letters `height` tall.
Sdf title_shape(const std::string& word, float x, float y, float height, float half_width, float* out_width) {
    // Starts as a shape that is far away from everywhere, so the first union yields just the first
    // stroke, and an empty word yields a shape that covers nothing.
    Sdf shape = [](float, float) { return 1e9f; };
    float pen = x;
    for(size_t i = 0; i < word.size(); i++) {
        Letter l = letter(word[i]);
        for(const Stroke& s : l.strokes) {
            // For an arc, x1 is a radius, so it is scaled by the height but not moved by the pen
            // as the x1 of a segment is.
            Sdf part = s.arc ? sdf_arc(pen + s.x0 * height, y + s.y0 * height, s.x1 * height, half_width, s.a0, s.a1)
                             : sdf_segment(pen + s.x0 * height, y + s.y0 * height, pen + s.x1 * height,
                                           y + s.y1 * height, half_width);
            shape = sdf_union(shape, part);
        }
        // The gap goes between letters only, so the width has no trailing space and the word can
        // be centred. GLINTMOOR has letter widths of 7.08 and eight gaps of 0.34, together 9.8
        // heights, or about 451 pixels at height 46.
        pen += l.width * height + (i + 1 < word.size() ? 0.34f * height : 0);
    }
    // The width runs between the outer centre lines; the strokes reach half_width further on both
    // sides.
    if(out_width)
        *out_width = pen - x;
    return shape;
}

// Runs the same layout as the real title and drops the shape, so the measured width cannot drift
// from the drawn one. The half width of 1 passed here has no effect on the result.
float title_width(const std::string& word, float height) {
    float w = 0;
    title_shape(word, 0, 0, height, 1, &w);
    return w;
}

// A four-pointed sparkle.
Sdf sparkle(float cx, float cy, float r) {
    // The inner corners sit at 0.18 of the radius on both axes, which makes the four points slim.
    // For r = 13 they lie 2.34 pixels from the centre lines.
    float k = r * 0.18f;
    return sdf_polygon({cx, cy - r, cx + k, cy - k, cx + r, cy, cx + k, cy + k, cx, cy + r, cx - k, cy + k, cx - r, cy,
                        cx - k, cy - k});
}

Image splash() {
    const int W = 512, H = 384;
    Image img(W, H);
    fill(img, sdf_box(0, 0, W, H), [](float x, float y) {
        return linear_gradient(x, y, 0, 0, 0, 270, rgb(10, 16, 38), rgb(42, 96, 128));
    });
    for(int i = 0; i < 70; i++) {
        // The second argument of hash01 differs for x, y, radius and opacity, so that these vary
        // separately for one star. Reusing an index would tie two of them together.
        float sx = hash01(i, 1) * W, sy = hash01(i, 2) * 200;
        float r = 0.5f + hash01(i, 3) * 0.9f;
        fill(img, sdf_circle(sx, sy, r), rgb(220, 230, 255, 0.35f + 0.5f * hash01(i, 4)));
    }
    // A pale moon behind the hills.
    glow(img, sdf_circle(400, 190, 26), rgb(200, 230, 255, 0.25f), 40);
    // The moon is painted after the stars, so it hides those behind it, and before the hills, so
    // that they can cover it.
    fill(img, sdf_circle(400, 190, 26), rgb(226, 238, 246));

    // Two ranges of voxel hills, the far one hazy.
    for(int layer = 0; layer < 2; layer++) {
        int block = layer == 0 ? 12 : 16;
        // Columns go on until their left edge reaches W. The far range uses blocks of 12, so its
        // last column starts at 504 and runs past the right edge instead of leaving a gap there.
        for(int col = 0; col * block < W; col++) {
            float t = (float)col * block;
            float height = layer == 0 ? 110 + 40 * std::sin(t * 0.012f + 1.0f) + 20 * std::sin(t * 0.031f)
                                      : 70 + 36 * std::sin(t * 0.017f + 2.5f) + 18 * std::sin(t * 0.045f + 0.4f);
            // The height is cut to whole blocks so that the lowest row ends exactly at the bottom
            // edge. In the far range at column 0, 143.66 / 12 gives 11 blocks, or 132 pixels, so
            // top is 252.
            int top = H - (int)(height / block) * block;
            for(int y = top, row = 0; y < H; y += block, row++) {
                // Row 0 is the green surface, rows 1 and 2 are brown, and deeper rows are grey.
                Rgba c = row == 0 ? rgb(88, 168, 72) : row < 3 ? rgb(128, 92, 60) : rgb(96, 90, 88);
                // The layer takes part in the hash, so the two ranges do not repeat the same
                // brightness pattern.
                c = shade(c, 0.88f + 0.24f * hash01(col, row, layer));
                if(layer == 0)
                    c = mix(c, rgb(60, 110, 140), 0.55f);
                fill(img, sdf_box(t, y, t + block, y + block), c);
                // The light top edge and the dark right edge are shaded from c after the haze was
                // mixed in, so on the far range they are as pale as the block itself.
                fill(img, sdf_box(t, y, t + block, y + 2), shade(c, 1.25f));
                fill(img, sdf_box(t + block - 1, y, t + block, y + block), shade(c, 0.8f));
            }
        }
    }
    // A darker band for the name to sit on.
    fill(img, sdf_box(0, 60, W, 190), [](float, float y) {
        // t is 1 at y = 125 and falls to 0 at 60 and 190. The factor 1.6 with the clamp holds full
        // strength while t is at least 0.625, roughly from y = 101 to 149, which covers nearly the
        // whole title before the band fades out.
        float t = 1.0f - std::fabs(y - 125) / 65.0f;
        return rgb(6, 10, 24, 0.4f * std::clamp(t * 1.6f, 0.0f, 1.0f));
    });

    const std::string word = "GLINTMOOR";
    float height = 46, half = 4.6f;
    float w = title_width(word, height);
    // Centres the word: with a width of about 451, x is close to 31.
    float x = (W - w) / 2, y = 100;
    Sdf title = title_shape(word, x, y, height, half, nullptr);
    // Glow, dark rim and gradient face are painted in this order. The rim is the same shape grown
    // by 2.5 pixels, so painting it later would cover the face.
    glow(img, title, rgb(255, 200, 90, 0.45f), 14);
    fill(img, sdf_offset(title, 2.5f), rgb(20, 14, 8));
    // The parameters are called px and py because the lambda also captures the title's y. The
    // gradient spans the cap height from y to y + height, not the whole image.
    fill(img, title, [&](float px, float py) {
        return linear_gradient(px, py, 0, y, 0, y + height, rgb(255, 246, 214), rgb(236, 164, 52));
    });
    fill(img, sparkle(x + w + 12, y - 6, 13), rgb(255, 250, 230));
    fill(img, sparkle(x - 14, y + height + 4, 7), rgb(255, 240, 200, 0.8f));
    // A thin rule below the name.
    fill(img, sdf_segment(x + 20, y + height + 22, x + w - 20, y + height + 22, 1.2f), rgb(236, 180, 90, 0.8f));
    return img;
}

// ---- HUD icons ----

Image health() {
    Image img(64, 64);
    Sdf cross = sdf_union(sdf_box(22, 8, 42, 56, 4), sdf_box(8, 22, 56, 42, 4));
    fill_outlined(img, cross, rgb(220, 40, 46), OUTLINE, 3);
    // Clipping the highlight to the cross keeps it off the transparent corners of the box; it
    // lightens the part above y = 30.
    fill(img, sdf_intersect(cross, sdf_box(8, 8, 56, 30)), rgb(255, 255, 255, 0.18f));
    return img;
}

Image block() {
    Image img(64, 64);
    float cx = 32, top = 6, s = 26; // rhombus half width
    // The three faces share the corner (32, 32) and their common edges use equal coordinates, so
    // they fit without gaps. Moving one corner means changing it in each face that uses it.
    Sdf top_face = sdf_polygon({cx, top, cx + s, top + 13, cx, top + 26, cx - s, top + 13});
    Sdf left_face = sdf_polygon({cx - s, top + 13, cx, top + 26, cx, top + 56, cx - s, top + 43});
    Sdf right_face = sdf_polygon({cx, top + 26, cx + s, top + 13, cx + s, top + 43, cx, top + 56});
    Sdf all = sdf_union(top_face, sdf_union(left_face, right_face));
    // The rim is grown from the union of the faces and painted first, so it follows the outer
    // silhouette and puts no dark line on the inner edges.
    fill(img, sdf_offset(all, 2.5f), OUTLINE);
    Rgba base = rgb(176, 170, 160);
    fill(img, top_face, shade(base, 1.25f));
    fill(img, left_face, shade(base, 0.85f));
    fill(img, right_face, shade(base, 0.62f));
    fill(img, sdf_segment(cx, top + 26, cx, top + 56, 0.6f), rgb(255, 255, 255, 0.25f));
    return img;
}

Image grenade() {
    Image img(64, 64);
    Sdf body = sdf_ellipse(32, 38, 17, 21);
    Sdf cap = sdf_box(25, 10, 39, 20, 2);
    Sdf lever = sdf_polygon({38, 11, 46, 14, 47, 34, 43, 34, 42, 17, 38, 16});
    Sdf ring = sdf_ring(20, 13, 6, 1.6f);
    // Body, cap and lever are outlined as one shape, so no rim shows where they overlap. The ring
    // has its own thinner rim, which leaves more of its small hole open.
    fill(img, sdf_offset(sdf_union(body, sdf_union(cap, lever)), 2.5f), OUTLINE);
    fill(img, sdf_offset(ring, 1.5f), OUTLINE);
    fill(img, body, [](float x, float y) {
        return linear_gradient(x, y, 18, 20, 46, 58, rgb(120, 140, 70), rgb(52, 64, 30));
    });
    for(int i = 0; i < 3; i++) {
        float yy = 28 + i * 9;
        // The groove runs from x = 10 to 54 while the body spans 15 to 49, so it is clipped to the
        // body to follow the curved edge.
        fill(img, sdf_intersect(body, sdf_segment(10, yy, 54, yy, 0.8f)), rgb(30, 38, 18, 0.8f));
    }
    fill(img, sdf_intersect(body, sdf_segment(32, 16, 32, 60, 0.8f)), rgb(30, 38, 18, 0.8f));
    fill(img, sdf_circle(25, 29, 4), rgb(255, 255, 255, 0.2f));
    // The cap comes after the grooves because it has to cover the top of the vertical one and of
    // the body.
    fill(img, cap, rgb(150, 150, 156));
    fill(img, lever, rgb(180, 180, 186));
    fill(img, ring, rgb(200, 200, 206));
    return img;
}

// One cartridge standing upright: case from y0 to y1, bullet above it.
void cartridge(Image& img, float cx, float y_tip, float y_bottom, float half_w, Rgba tip) {
    // The bullet takes the upper 38 percent of the total height. For ammo_semi, with the tip at 4
    // and the bottom at 60, the case starts at 4 + 56 * 0.38 = 25.28.
    float case_top = y_tip + (y_bottom - y_tip) * 0.38f;
    Sdf bullet = sdf_union(sdf_ellipse(cx, case_top, half_w * 0.86f, (case_top - y_tip)),
                           sdf_box(cx - half_w * 0.86f, case_top - 1, cx + half_w * 0.86f, case_top + 3));
    // The ellipse is centred on the case mouth, so its lower half would hang far into the case.
    // The clip leaves 3 pixels below the mouth, and the case painted later hides those, so the
    // bullet looks seated.
    bullet = sdf_intersect(bullet, sdf_box(cx - half_w, y_tip - 2, cx + half_w, case_top + 3));
    Sdf casing = sdf_box(cx - half_w, case_top, cx + half_w, y_bottom, 1.5f);
    fill(img, sdf_offset(sdf_union(bullet, casing), 2), OUTLINE);
    fill(img, bullet, [&](float x, float y) {
        return linear_gradient(x, y, cx - half_w, 0, cx + half_w, 0, shade(tip, 1.3f), shade(tip, 0.7f));
    });
    // Both ends of the gradient have the same y, so the colour changes only across the width,
    // which makes the case look round.
    fill(img, casing, [&](float x, float y) {
        return linear_gradient(x, y, cx - half_w, 0, cx + half_w, 0, rgb(250, 214, 120), rgb(170, 120, 40));
    });
    fill(img, sdf_box(cx - half_w, y_bottom - 4, cx + half_w, y_bottom - 2.5f), rgb(120, 84, 30, 0.8f));
}

Image ammo_semi() {
    Image img(64, 64);
    cartridge(img, 32, 4, 60, 8, rgb(190, 110, 70));
    return img;
}

Image ammo_smg() {
    Image img(64, 64);
    // The centres are 16 apart, and a cartridge with its rim is 2 * (6 + 2) = 16 wide, so
    // neighbours touch without overlapping. A larger half width or rim would paint over the
    // cartridge to the left.
    for(int i = 0; i < 3; i++)
        cartridge(img, 16 + i * 16.0f, 16, 58, 6, rgb(190, 110, 70));
    return img;
}

Image ammo_shotgun() {
    Image img(64, 64);
    Sdf hull = sdf_box(20, 4, 44, 46, 3);
    Sdf base = sdf_box(19, 44, 45, 60, 1.5f);
    // The hull ends at 46 and the base starts at 44. This overlap avoids a gap, and the base is
    // painted later to give a clean edge at 44.
    fill(img, sdf_offset(sdf_union(hull, base), 2), OUTLINE);
    fill(img, hull, [](float x, float y) {
        return linear_gradient(x, y, 20, 0, 44, 0, rgb(226, 60, 54), rgb(128, 22, 22));
    });
    // Five ribs at y = 10, 17, 24, 31 and 38, clipped to the hull because the round ends of the
    // strokes would stick out at the sides.
    for(int i = 0; i < 5; i++)
        fill(img, sdf_intersect(hull, sdf_segment(20, 10 + i * 7.0f, 44, 10 + i * 7.0f, 0.6f)), rgb(90, 10, 10, 0.6f));
    fill(img, base, [](float x, float y) {
        return linear_gradient(x, y, 19, 0, 45, 0, rgb(250, 214, 120), rgb(170, 120, 40));
    });
    fill(img, sdf_segment(19, 49, 45, 49, 0.8f), rgb(120, 84, 30, 0.9f));
    fill(img, sdf_box(22, 4, 42, 7, 1), rgb(255, 190, 180, 0.4f));
    return img;
}

// Black all round a clear circle; the reticle is drawn by the caller.
Image scope_base(float radius) {
    const int S = 512;
    Image img(S, S);
    float c = S / 2.0f;
    fill(img, sdf_subtract(sdf_box(0, 0, S, S), sdf_circle(c, c, radius)), rgb(0, 0, 0));
    // The lens darkens towards its rim.
    for(int y = 0; y < S; y++) {
        for(int x = 0; x < S; x++) {
            // Adding 0.5 measures from the pixel centre, so the shading is symmetric around c,
            // which lies on a pixel boundary.
            float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            // Within the last 50 pixels before the rim the darkness grows with the square of the
            // distance. With radius 236, d = 211 gives 0.5 squared * 0.85 = 0.21, and the rim
            // itself approaches 0.85. Pixels beyond the radius are left out because the surround
            // has already painted them.
            if(d < radius && d > radius - 50)
                img.blend(x, y, rgb(0, 0, 0), std::pow((d - (radius - 50)) / 50.0f, 2.0f) * 0.85f);
        }
    }
    return img;
}

Image scope_semi() {
    Image img = scope_base(236);
    Rgba ink = rgb(0, 0, 0, 0.92f);
    float c = 256;
    // Thick posts from the rim, fine lines near the centre, and range dots.
    fill(img, sdf_segment(c, 20, c, c - 70, 4), ink);
    // The outer ends 20 and 492 are c - 236 and c + 236, the radius given to scope_base. Change
    // them along with it, or the posts no longer end at the rim.
    fill(img, sdf_segment(c, c + 70, c, 492, 4), ink);
    fill(img, sdf_segment(20, c, c - 70, c, 4), ink);
    fill(img, sdf_segment(c + 70, c, 492, c, 4), ink);
    fill(img, sdf_segment(c, c - 70, c, c + 70, 0.7f), ink);
    fill(img, sdf_segment(c - 70, c, c + 70, c, 0.7f), ink);
    // Dots lie 18, 36 and 54 pixels from the centre, all within the 70 pixels of the fine lines.
    // There are none above the centre.
    for(int i = 1; i <= 3; i++) {
        float d = i * 18.0f;
        fill(img, sdf_circle(c, c + d, 2.2f), ink);
        fill(img, sdf_circle(c - d, c, 2.2f), ink);
        fill(img, sdf_circle(c + d, c, 2.2f), ink);
    }
    return img;
}

Image scope_smg() {
    Image img = scope_base(236);
    Rgba ink = rgb(10, 10, 10, 0.9f);
    float c = 256;
    fill(img, sdf_ring(c, c, 44, 1.4f), ink);
    fill(img, sdf_circle(c, c, 3), rgb(220, 40, 30, 0.95f));
    for(int i = 0; i < 4; i++) {
        // Quarter turns place the four ticks on the axes. They run from 52 to 90 pixels, so a gap
        // remains outside the ring of radius 44.
        float a = i * PI / 2;
        fill(img, sdf_segment(c + std::cos(a) * 52, c + std::sin(a) * 52, c + std::cos(a) * 90, c + std::sin(a) * 90,
                              1.6f),
             ink);
    }
    return img;
}

Image scope_shotgun() {
    Image img = scope_base(236);
    Rgba ink = rgb(10, 10, 10, 0.9f);
    float c = 256;
    fill(img, sdf_circle(c, c, 4), ink);
    // Four corner brackets show the spread.
    for(int sx = -1; sx <= 1; sx += 2) {
        for(int sy = -1; sy <= 1; sy += 2) {
            // The signs pick the corner, and subtracting them turns both arms inwards. For sx = sy
            // = -1 the corner is (156, 186) and its arms end at (186, 186) and (156, 210).
            float x = c + sx * 100, y = c + sy * 70;
            fill(img, sdf_segment(x, y, x - sx * 30, y, 2.2f), ink);
            fill(img, sdf_segment(x, y, x, y - sy * 24, 2.2f), ink);
        }
    }
    return img;
}

Image white() {
    return Image(4, 4, WHITE);
}

Image target() {
    Image img(16, 16);
    Rgba dark = rgb(0, 0, 0, 0.75f);
    // Four ticks round a gap, each exactly two pixels wide so they stay crisp at their one size,
    // with a dark rim so they show on sky and snow alike.
    const float ticks[4][4] = {{8, 1, 8, 5}, {8, 11, 8, 15}, {1, 8, 5, 8}, {11, 8, 15, 8}};
    for(auto& t : ticks)
        fill(img, sdf_segment(t[0], t[1], t[2], t[3], 2.0f), dark);
    for(auto& t : ticks)
        fill(img, sdf_segment(t[0], t[1], t[2], t[3], 1.0f), WHITE);
    // The centre of a 16 pixel image is the pixel boundary at 8, so the dot covers the whole
    // pixels from 7 to 9 and lines up with the ticks, which reach one pixel to either side of 8.
    fill(img, sdf_box(7, 7, 9, 9), WHITE);
    return img;
}

Image indicator() {
    Image img(200, 200);
    // The 56 degree arc is centred on 90 degrees, the top of the image. With radius 84 and half
    // width 7 it spans y = 9 to 23 at its highest point, inside the gradient below, which runs
    // from 8 to 30.
    Sdf arc = sdf_arc(100, 100, 84, 7, rad(62), rad(118));
    glow(img, arc, rgb(255, 40, 30, 0.5f), 10);
    fill(img, arc, [](float x, float y) {
        return linear_gradient(x, y, 0, 8, 0, 30, rgb(255, 90, 70, 0.95f), rgb(200, 10, 10, 0.9f));
    });
    return img;
}

// Small map markers are white, for the HUD to tint.
Image marker_player() {
    Image img(32, 32);
    // The tip at (16, 2) makes the arrow point up, and the corner at (16, 21) cuts a notch into
    // its base at y = 28.
    Sdf arrow = sdf_polygon({16, 2, 28, 28, 16, 21, 4, 28});
    fill_outlined(img, arrow, WHITE, OUTLINE, 2);
    return img;
}

Image marker_medical() {
    Image img(32, 32);
    Sdf cross = sdf_union(sdf_box(12, 4, 20, 28, 1.5f), sdf_box(4, 12, 28, 20, 1.5f));
    fill_outlined(img, cross, WHITE, OUTLINE, 2);
    return img;
}

Image marker_intel() {
    Image img(32, 32);
    Sdf bag = sdf_box(3, 10, 29, 28, 3);
    // The first box supplies the rounded outer corners and the subtraction opens the middle. The
    // handle reaches y = 11 while the bag starts at 10, so the two join without a seam.
    Sdf handle = sdf_intersect(sdf_box(10, 3, 22, 11, 3), sdf_subtract(sdf_box(10, 3, 22, 12), sdf_box(13, 6, 19, 12)));
    fill(img, sdf_offset(sdf_union(bag, handle), 2), OUTLINE);
    fill(img, sdf_union(bag, handle), WHITE);
    fill(img, sdf_box(3, 17, 29, 19), rgb(160, 160, 160));
    fill(img, sdf_box(14, 15, 18, 21, 1), rgb(90, 90, 90));
    return img;
}

Image marker_command() {
    Image img(32, 32);
    Sdf pole = sdf_box(6, 3, 9, 30, 1);
    Sdf flag = sdf_polygon({9, 4, 28, 10, 9, 17});
    fill(img, sdf_offset(sdf_union(pole, flag), 2), OUTLINE);
    fill(img, pole, rgb(220, 220, 220));
    fill(img, flag, WHITE);
    return img;
}

Image marker_tracer() {
    Image img(32, 32);
    Sdf streak = sdf_polygon({16, 1, 19, 10, 17.5f, 31, 14.5f, 31, 13, 10});
    glow(img, streak, rgb(255, 200, 80, 0.5f), 4);
    fill(img, streak, [](float x, float y) {
        // The streak goes from opaque pale yellow at the top to orange at 0.3 opacity at the
        // bottom, so its tail lets the background through.
        return linear_gradient(x, y, 0, 1, 0, 31, rgb(255, 255, 230), rgb(255, 160, 40, 0.3f));
    });
    return img;
}

// ---- menu images ----

Image circular_arrow(int size, bool twin) {
    // Draws one arrow going round, or two that chase each other when twin is set. All measures are
    // fractions of size, so the proportions hold at other sizes.
    Image img(size, size);
    float c = size / 2.0f, r = size * 0.32f, hw = size * 0.07f;
    auto arrow = [&](float a0, float a1) {
        Sdf arc = sdf_arc(c, c, r, hw, a0, a1);
        // The head points along the direction of travel at the arc's end a1.
        float ex = c + r * std::cos(a1), ey = c - r * std::sin(a1);
        float tx = -std::sin(a1), ty = -std::cos(a1); // tangent, counter-clockwise, y down
        // The unit vector from the centre to the arc's end, at right angles to the tangent. It
        // spreads the base of the head across the arc.
        float nx = std::cos(a1), ny = -std::sin(a1);
        float L = size * 0.2f, Wd = size * 0.17f;
        // The base sits on the end of the arc, so the two join, and the tip lies L further along
        // the tangent. For size 64 and a1 = 340 degrees the arc ends near (51.2, 39.0) and the tip
        // is near (55.6, 27.0).
        Sdf head = sdf_polygon({ex + tx * L, ey + ty * L, ex + nx * Wd, ey + ny * Wd, ex - nx * Wd, ey - ny * Wd});
        return sdf_union(arc, head);
    };
    // The tip lies atan(0.2 / 0.32) = 32 degrees beyond the arc's end. The twin arrows leave gaps
    // of 40 degrees, so it stops before the next arc begins; longer arcs or heads need this
    // checked again.
    Sdf shape = twin ? sdf_union(arrow(rad(20), rad(160)), arrow(rad(200), rad(340))) : arrow(rad(50), rad(340));
    fill_outlined(img, shape, WHITE, OUTLINE, size * 0.04f);
    return img;
}

Image join() {
    Image img(40, 40);
    // Growing the triangle by 1.5 pixels rounds its corners. The highlight below uses the same
    // grown shape, so it matches the button's edge.
    Sdf play = sdf_offset(sdf_polygon({12, 8, 32, 20, 12, 32}), 1.5f);
    fill_outlined(img, play, rgb(90, 220, 110), OUTLINE, 2);
    fill(img, sdf_intersect(play, sdf_box(0, 0, 40, 19)), rgb(255, 255, 255, 0.25f));
    return img;
}

Image background() {
    const int S = 512, B = 32;
    Image img(S, S);
    // Blocks seen from above, with a soft wave of light; every term repeats every 512 pixels so
    // the image tiles.
    for(int by = 0; by < S / B; by++) {
        for(int bx = 0; bx < S / B; bx++) {
            float h = hash01(bx, by, 7);
            // Moving 16 blocks in x or y adds one full turn to both angles, and 16 blocks of 32
            // pixels are the image size. Changing S or B without the 16 would leave a visible
            // seam. The product stays between -1 and 1, so wave stays between 0 and 1.
            float wave = 0.5f + 0.5f * std::sin((bx + by) * 2 * PI / 16.0f) * std::cos((bx - by) * 2 * PI / 16.0f);
            Rgba base = mix(rgb(34, 44, 58), rgb(58, 74, 92), 0.35f * h + 0.4f * wave);
            // The third hash argument differs between the two accent tests, so they pick blocks
            // separately. A block that passes both gets the brown mixed over the green.
            if(hash01(bx, by, 11) > 0.93f)
                base = mix(base, rgb(90, 150, 120), 0.45f);
            if(hash01(bx, by, 13) > 0.96f)
                base = mix(base, rgb(170, 130, 80), 0.4f);
            float x0 = bx * B, y0 = by * B;
            for(int y = 0; y < B; y++) {
                for(int x = 0; x < B; x++) {
                    Rgba c = base;
                    // The light edge is tested before the dark one, so the top right and bottom
                    // left corners, which belong to both, come out light.
                    if(x < 2 || y < 2)
                        c = shade(base, 1.18f);
                    else if(x >= B - 2 || y >= B - 2)
                        c = shade(base, 0.72f);
                    else
                        c = shade(base, 0.97f + 0.06f * hash01((int)x0 + x, (int)y0 + y, 3));
                    // Pixels are set directly rather than blended. The blocks cover the whole
                    // image, so no pixel keeps its initial value.
                    img.at((int)x0 + x, (int)y0 + y) = c;
                }
            }
        }
    }
    return img;
}

Image input_box() {
    Image img(128, 32);
    fill(img, sdf_box(1, 1, 127, 31, 4), rgb(90, 96, 108));
    // The darker box is inset by 1.5 pixels, which leaves the lighter one visible as an even
    // border.
    fill(img, sdf_box(2.5f, 2.5f, 125.5f, 29.5f, 3), rgb(24, 26, 30));
    return img;
}

Image box_empty() {
    Image img(20, 20);
    fill(img, sdf_subtract(sdf_box(2, 2, 18, 18, 2.5f), sdf_box(4, 4, 16, 16, 1)), rgb(200, 200, 200));
    return img;
}

Image box_check() {
    Image img(20, 20);
    // Only the tick is drawn, in an image of the same size as box_empty. Its two strokes share the
    // point (8.5, 14.5), which closes the corner.
    Sdf tick = sdf_union(sdf_segment(4.5f, 10.5f, 8.5f, 14.5f, 1.6f), sdf_segment(8.5f, 14.5f, 15.5f, 5.5f, 1.6f));
    fill(img, tick, WHITE);
    return img;
}

Image triangle_icon(bool down) {
    Image img(20, 20);
    // Points down when down is set and to the right otherwise; the items table uses these for
    // expanded and collapsed.
    Sdf tri = down ? sdf_polygon({5, 7.5f, 15, 7.5f, 10, 13.5f}) : sdf_polygon({7.5f, 5, 13.5f, 10, 7.5f, 15});
    fill(img, sdf_offset(tri, 0.5f), WHITE);
    return img;
}

Image alert() {
    Image img(64, 64);
    Sdf tri = sdf_offset(sdf_polygon({32, 8, 58, 54, 6, 54}), 3);
    fill_outlined(img, tri, rgb(250, 200, 40), OUTLINE, 2.5f);
    fill(img, sdf_segment(32, 22, 32, 38, 3.5f), rgb(30, 24, 10));
    fill(img, sdf_circle(32, 46, 3.5f), rgb(30, 24, 10));
    return img;
}

// ---- flags ----

const char* const COUNTRY_CODES =
    "AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BR BS BT BV BW BY BZ CA "
    "CC CD CF CG CH CI CK CL CM CN CO CR CS CU CV CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR FX "
    "GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IN IO IQ IR IS IT JE JM JO JP "
    "KE KG KH KI KM KN KP KR KW KY KZ LA LAN LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR "
    "MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO "
    "RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR ST SV SY SZ TC TD TF TG TH TJ TK TL TM TN TO TP TR TT TV TW "
    "TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS XT YE YT YU ZA ZM ZW";

// Size of one atlas cell in pixels. flags() places 14 cells in a row and uses row 20, so 14 * 36
// and 21 * 24 both come to 504 and fit its 512 pixel image. The flag drawings below also contain
// fixed coordinates for this size.
const int FW = 36, FH = 24;

// Splits the flag into stripes, from left to right when vertical is set and from top to bottom
// otherwise. No weights means equal stripes; if given, there must be at least one weight per
// colour.
void bands(Image& f, bool vertical, std::vector<Rgba> colors, std::vector<float> weights = {}) {
    if(weights.empty())
        weights.assign(colors.size(), 1);
    float total = 0;
    for(float w : weights)
        total += w;
    float pos = 0;
    for(size_t i = 0; i < colors.size(); i++) {
        // A stripe starts where the previous one ended, so none overlap. Weights {1, 2, 1} on a
        // width of 36 give the edges 0, 9, 27 and 36.
        float a = pos / total, b = (pos + weights[i]) / total;
        if(vertical)
            fill(f, sdf_box(a * FW, 0, b * FW, FH), colors[i]);
        else
            fill(f, sdf_box(0, a * FH, FW, b * FH), colors[i]);
        pos += weights[i];
    }
}

void nordic(Image& f, Rgba field, Rgba cross, Rgba inner = {0, 0, 0, 0}) {
    fill(f, sdf_box(0, 0, FW, FH), field);
    fill(f, sdf_box(10, 0, 16, FH), cross);
    fill(f, sdf_box(0, 9, FW, 15), cross);
    // The default inner colour has zero alpha and means a plain two-colour cross. The inner arms
    // follow both outer arms, so the outer colour does not cut through them at the crossing.
    if(inner.a > 0) {
        fill(f, sdf_box(11.5f, 0, 14.5f, FH), inner);
        fill(f, sdf_box(0, 10.5f, FW, 13.5f), inner);
    }
}

// Draws into a given rectangle, so it serves both as a whole flag and as the 18 x 12 corner of AU
// and NZ. Line widths follow the shorter side t: the red upright is 4.8 pixels wide at t = 24 and
// 2.4 at t = 12.
void union_flag(Image& f, float x0, float y0, float x1, float y1) {
    Rgba blue = rgb(1, 33, 105), red = rgb(200, 16, 46);
    Sdf area = sdf_box(x0, y0, x1, y1);
    float w = x1 - x0, h = y1 - y0, t = std::min(w, h);
    fill(f, area, blue);
    // The ends of the thick diagonals reach past the rectangle, so they are clipped to it; in the
    // corner version they would otherwise spill over the rest of the flag.
    fill(f, sdf_intersect(area, sdf_union(sdf_segment(x0, y0, x1, y1, t * 0.12f), sdf_segment(x0, y1, x1, y0, t * 0.12f))),
         WHITE);
    fill(f, sdf_intersect(area, sdf_union(sdf_segment(x0, y0, x1, y1, t * 0.05f), sdf_segment(x0, y1, x1, y0, t * 0.05f))),
         red);
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    fill(f, sdf_union(sdf_box(cx - t * 0.17f, y0, cx + t * 0.17f, y1), sdf_box(x0, cy - t * 0.17f, x1, cy + t * 0.17f)),
         WHITE);
    fill(f, sdf_union(sdf_box(cx - t * 0.1f, y0, cx + t * 0.1f, y1), sdf_box(x0, cy - t * 0.1f, x1, cy + t * 0.1f)), red);
}

Sdf star(float cx, float cy, float r) {
    std::vector<float> pts;
    for(int i = 0; i < 10; i++) {
        // Ten points at steps of 36 degrees, the first one straight up, switch between the radius
        // r and 0.42 r to form five tips.
        float a = -PI / 2 + i * PI / 5;
        float rr = i % 2 ? r * 0.42f : r;
        pts.push_back(cx + std::cos(a) * rr);
        pts.push_back(cy + std::sin(a) * rr);
    }
    return sdf_polygon(pts);
}

// Stands in for a drawn flag by writing the code itself on a tinted background, with a one pixel
// shadow to keep it readable.
void code_tile(Image& f, const std::string& code, Rgba tint) {
    fill(f, sdf_box(0, 0, FW, FH), [&](float x, float y) {
        return linear_gradient(x, y, 0, 0, 0, FH, shade(tint, 1.15f), shade(tint, 0.8f));
    });
    int scale = 2;
    int w = label_width(code, scale);
    // Text that would leave less than one pixel free on either side drops to scale 1. The 7 used
    // below is the letter height at scale 1, so y is 5 at scale 2 and 8 at scale 1.
    if(w > FW - 2) {
        scale = 1;
        w = label_width(code, scale);
    }
    int x = (FW - w) / 2, y = (FH - 7 * scale) / 2;
    draw_label(f, code, x + 1, y + 1, scale, rgb(0, 0, 0, 0.5f));
    draw_label(f, code, x, y, scale, rgb(236, 240, 246));
}

// Paints the design for code c and returns true. For a code without a design it returns false and
// leaves f untouched, so that flags() can put a code tile there. Designs are reduced to a few
// shapes that still read at 36 x 24.
bool draw_flag(Image& f, const std::string& c) {
    Rgba red = rgb(206, 17, 38), white = WHITE, green = rgb(0, 135, 81);
    Rgba yellow = rgb(252, 209, 22), black = rgb(20, 20, 20), orange = rgb(255, 136, 62);
    if(c == "FR" || c == "FX") bands(f, true, {rgb(0, 35, 149), white, rgb(237, 41, 57)});
    else if(c == "IT") bands(f, true, {rgb(0, 146, 70), white, red});
    else if(c == "IE") bands(f, true, {rgb(22, 155, 98), white, orange});
    else if(c == "BE") bands(f, true, {black, rgb(253, 218, 36), rgb(239, 51, 64)});
    else if(c == "RO" || c == "TD") bands(f, true, {rgb(0, 43, 127), yellow, red});
    else if(c == "ML") bands(f, true, {rgb(20, 181, 58), yellow, red});
    else if(c == "GN") bands(f, true, {red, yellow, rgb(0, 148, 96)});
    else if(c == "CI") bands(f, true, {rgb(247, 127, 0), white, rgb(0, 158, 96)});
    else if(c == "NG") bands(f, true, {green, white, green});
    else if(c == "PE") bands(f, true, {red, white, red});
    else if(c == "MX") {
        bands(f, true, {rgb(0, 104, 71), white, red});
        fill(f, sdf_circle(18, 12, 3.5f), rgb(140, 90, 40));
    } else if(c == "CA") {
        bands(f, true, {red, white, red}, {1, 2, 1});
        // A star with a narrow box as its stem stands for the leaf at this size.
        fill(f, sdf_union(star(18, 11.5f, 6), sdf_box(17.3f, 12, 18.7f, 19)), red);
    } else if(c == "DE") bands(f, false, {black, rgb(221, 0, 0), rgb(255, 206, 0)});
    else if(c == "RU") bands(f, false, {white, rgb(0, 57, 166), rgb(213, 43, 30)});
    else if(c == "NL") bands(f, false, {rgb(174, 28, 40), white, rgb(33, 70, 139)});
    else if(c == "LU") bands(f, false, {rgb(237, 41, 57), white, rgb(0, 161, 222)});
    else if(c == "AT") bands(f, false, {red, white, red});
    else if(c == "HU") bands(f, false, {rgb(206, 41, 57), white, rgb(71, 112, 80)});
    else if(c == "BG") bands(f, false, {white, rgb(0, 150, 110), rgb(214, 38, 18)});
    else if(c == "LT") bands(f, false, {rgb(253, 185, 19), rgb(0, 106, 68), rgb(193, 39, 45)});
    else if(c == "EE") bands(f, false, {rgb(0, 114, 206), black, white});
    else if(c == "AM") bands(f, false, {red, rgb(0, 51, 160), rgb(242, 168, 0)});
    else if(c == "GA") bands(f, false, {rgb(0, 158, 96), yellow, rgb(58, 117, 196)});
    else if(c == "SL") bands(f, false, {rgb(30, 181, 58), white, rgb(0, 114, 198)});
    else if(c == "YE") bands(f, false, {red, white, black});
    else if(c == "SI" || c == "SK") bands(f, false, {white, rgb(0, 93, 164), red});
    else if(c == "RS") bands(f, false, {rgb(198, 54, 60), rgb(12, 64, 118), white});
    else if(c == "HR") bands(f, false, {red, white, rgb(23, 23, 150)});
    else if(c == "BO") bands(f, false, {red, yellow, rgb(0, 122, 51)});
    else if(c == "IR") bands(f, false, {rgb(35, 159, 64), white, rgb(218, 0, 0)});
    else if(c == "UA") bands(f, false, {rgb(0, 87, 183), rgb(255, 215, 0)});
    else if(c == "PL") bands(f, false, {white, rgb(220, 20, 60)});
    else if(c == "ID" || c == "MC") bands(f, false, {red, white});
    else if(c == "ES") bands(f, false, {rgb(170, 21, 27), rgb(241, 191, 0), rgb(170, 21, 27)}, {1, 2, 1});
    else if(c == "CO") bands(f, false, {rgb(252, 209, 22), rgb(0, 56, 147), red}, {2, 1, 1});
    else if(c == "EG" || c == "SY" || c == "IQ") {
        // The three flags share these stripes, and the tests below add the emblem that tells them
        // apart.
        bands(f, false, {red, white, black});
        if(c == "EG") fill(f, sdf_circle(18, 12, 2.5f), rgb(192, 147, 0));
        if(c == "SY") {
            fill(f, star(13, 12, 3), rgb(0, 122, 61));
            fill(f, star(23, 12, 3), rgb(0, 122, 61));
        }
        if(c == "IQ") fill(f, sdf_box(12, 10.5f, 24, 13.5f), rgb(0, 122, 61));
    } else if(c == "IN") {
        bands(f, false, {rgb(255, 153, 51), white, rgb(19, 136, 8)});
        fill(f, sdf_ring(18, 12, 3, 0.6f), rgb(0, 0, 128));
    } else if(c == "AR") {
        bands(f, false, {rgb(116, 172, 223), white, rgb(116, 172, 223)});
        fill(f, sdf_circle(18, 12, 2.5f), rgb(246, 180, 14));
    } else if(c == "SE") nordic(f, rgb(0, 106, 167), rgb(254, 204, 0));
    else if(c == "NO") nordic(f, rgb(186, 12, 47), white, rgb(0, 32, 91));
    else if(c == "DK") nordic(f, rgb(200, 16, 46), white);
    else if(c == "FI") nordic(f, white, rgb(0, 47, 108));
    else if(c == "IS") nordic(f, rgb(2, 82, 156), white, rgb(220, 30, 53));
    else if(c == "AX") nordic(f, rgb(0, 82, 147), rgb(255, 211, 0), rgb(218, 2, 14));
    else if(c == "FO") nordic(f, white, rgb(0, 101, 189), rgb(239, 48, 62));
    else if(c == "CH") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(218, 41, 28));
        fill(f, sdf_union(sdf_box(16, 5, 20, 19), sdf_box(11, 10, 25, 14)), white);
    } else if(c == "JP") {
        fill(f, sdf_box(0, 0, FW, FH), white);
        fill(f, sdf_circle(18, 12, 7), rgb(188, 0, 45));
    } else if(c == "BD") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(0, 106, 78));
        fill(f, sdf_circle(16, 12, 7), rgb(244, 42, 65));
    } else if(c == "PW") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(74, 173, 214));
        fill(f, sdf_circle(16, 12, 7), rgb(255, 222, 0));
    } else if(c == "KR") {
        fill(f, sdf_box(0, 0, FW, FH), white);
        // The disc is drawn as two halves, both the same circle clipped at y = 12, so they meet
        // exactly in the middle.
        fill(f, sdf_intersect(sdf_circle(18, 12, 6), sdf_box(0, 0, FW, 12)), rgb(205, 46, 58));
        fill(f, sdf_intersect(sdf_circle(18, 12, 6), sdf_box(0, 12, FW, FH)), rgb(0, 71, 160));
        // s mirrors the corner marks around the centre line x = 18.
        for(int s = -1; s <= 1; s += 2) {
            fill(f, sdf_segment(18 + s * 11, 5, 18 + s * 14, 8, 1), black);
            fill(f, sdf_segment(18 + s * 11, 19, 18 + s * 14, 16, 1), black);
        }
    } else if(c == "GB") union_flag(f, 0, 0, FW, FH);
    else if(c == "AU" || c == "NZ") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(1, 33, 105));
        union_flag(f, 0, 0, 18, 12);
        Rgba s = c == "AU" ? white : rgb(200, 16, 46);
        fill(f, star(9, 18, 2.8f), white);
        fill(f, star(27, 6, 2), s);
        fill(f, star(24, 13, 2), s);
        fill(f, star(30, 12, 1.6f), s);
        fill(f, star(27, 19, 2), s);
    } else if(c == "US") {
        // Even stripes are red, so the first and the last of the 13 are red. Seven stripes take 7
        // * 24 / 13 = 12.9 pixels, which the blue field of height 13 just covers.
        for(int i = 0; i < 13; i++)
            fill(f, sdf_box(0, i * FH / 13.0f, FW, (i + 1) * FH / 13.0f), i % 2 ? white : rgb(178, 34, 52));
        fill(f, sdf_box(0, 0, 15, 13), rgb(60, 59, 110));
        for(int y = 0; y < 4; y++)
            for(int x = 0; x < 5; x++)
                fill(f, sdf_circle(2 + x * 2.8f + (y % 2) * 1.2f, 2 + y * 3.0f, 0.6f), white);
    } else if(c == "TR") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(227, 10, 23));
        // The circle cut out is smaller and shifted to the right. It leaves 2.7 pixels on the
        // left, from 8 to 10.7, and nothing on the right, where it reaches 20.5 against 20; this
        // opens the crescent.
        fill(f, sdf_subtract(sdf_circle(14, 12, 6), sdf_circle(15.6f, 12, 4.9f)), white);
        fill(f, star(21, 12, 2.6f), white);
    } else if(c == "CN") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(238, 28, 37));
        fill(f, star(7, 7, 4), rgb(255, 255, 0));
        fill(f, star(13, 3, 1.2f), rgb(255, 255, 0));
        fill(f, star(15, 6, 1.2f), rgb(255, 255, 0));
        fill(f, star(15, 9.5f, 1.2f), rgb(255, 255, 0));
        fill(f, star(13, 12, 1.2f), rgb(255, 255, 0));
    } else if(c == "BR") {
        fill(f, sdf_box(0, 0, FW, FH), rgb(0, 156, 59));
        fill(f, sdf_polygon({18, 3, 33, 12, 18, 21, 3, 12}), rgb(255, 223, 0));
        fill(f, sdf_circle(18, 12, 5), rgb(0, 39, 118));
    } else if(c == "GR") {
        for(int i = 0; i < 9; i++)
            fill(f, sdf_box(0, i * FH / 9.0f, FW, (i + 1) * FH / 9.0f), i % 2 ? white : rgb(13, 94, 175));
        // Five of the nine stripes are 13.3 pixels high, so the field ends on a stripe edge, and
        // the arms of the cross are one stripe wide.
        fill(f, sdf_box(0, 0, 13.3f, 13.3f), rgb(13, 94, 175));
        fill(f, sdf_union(sdf_box(5.3f, 0, 8, 13.3f), sdf_box(0, 5.3f, 13.3f, 8)), white);
    } else if(c == "IL") {
        fill(f, sdf_box(0, 0, FW, FH), white);
        fill(f, sdf_box(0, 2, FW, 5), rgb(0, 56, 184));
        fill(f, sdf_box(0, 19, FW, 22), rgb(0, 56, 184));
        Sdf up = sdf_polygon({18, 7, 22.3f, 14.5f, 13.7f, 14.5f}), down = sdf_polygon({18, 17, 22.3f, 9.5f, 13.7f, 9.5f});
        // Subtracting the triangle shrunk by one pixel leaves a one pixel outline, so the two
        // triangles can overlap without filling each other.
        fill(f, sdf_union(sdf_subtract(up, sdf_offset(up, -1)), sdf_subtract(down, sdf_offset(down, -1))),
             rgb(0, 56, 184));
    } else if(c == "CZ") {
        bands(f, false, {white, rgb(215, 20, 26)});
        fill(f, sdf_polygon({0, 0, 18, 12, 0, 24}), rgb(17, 69, 126));
    } else if(c == "PH") {
        bands(f, false, {rgb(0, 56, 168), rgb(206, 17, 38)});
        fill(f, sdf_polygon({0, 0, 20, 12, 0, 24}), white);
        fill(f, sdf_circle(6, 12, 2.5f), rgb(252, 209, 22));
    } else if(c == "LAN") {
        // LAN is part of the code list too. It gets a tile with its letters in green instead of
        // the grey used for codes without a design.
        code_tile(f, c, rgb(46, 120, 84));
    } else {
        return false;
    }
    return true;
}

// Builds the atlas with one cell per code, in list order, 14 to a row. Inserting or moving a code
// shifts all cells after it, so whatever looks up cells must use the same order.
Image flags() {
    Image atlas(512, 512);
    std::istringstream codes(COUNTRY_CODES);
    std::string code;
    int n = 0;
    auto place = [&](const Image& f, int column, int row) {
        Image framed = f;
        // A dark rim keeps neighbouring cells from bleeding into each other when filtered.
        fill(framed, sdf_subtract(sdf_box(0, 0, FW, FH), sdf_box(1, 1, FW - 1, FH - 1)), rgb(10, 10, 14, 0.7f));
        blit(atlas, framed, column * FW, row * FH);
    };
    while(codes >> code) {
        // A new image per code keeps the previous flag from showing through.
        Image f(FW, FH);
        if(!draw_flag(f, code))
            code_tile(f, code, rgb(60, 70, 92));
        // Column and row follow from the position in the list: AZ is number 16, so it goes to
        // column 2, row 1, at pixel (72, 24).
        place(f, n % 14, n / 14);
        n++;
    }
    Image unknown(FW, FH);
    code_tile(unknown, "?", rgb(80, 80, 86));
    // The cell for unknown codes has a fixed place, number 20 * 14 = 280. The list must stay at or
    // below 280 codes, or this tile would overwrite a flag.
    place(unknown, 0, 20);
    return atlas;
}

} // namespace

// Splits the same string as flags(), so the count agrees with the filled cells, LAN included but
// without the "?" tile.
int country_code_count() {
    std::istringstream codes(COUNTRY_CODES);
    std::string code;
    int n = 0;
    while(codes >> code)
        n++;
    return n;
}

namespace {
struct Item {
    const char* name;
    // A plain function pointer without parameters. Functions that need arguments are wrapped in
    // lambdas without captures, which convert to this type.
    Image (*make)();
};
// The names are relative to the output folder, whose png/ui subfolder must exist before writing.
// The order here is also the order of the cells on the preview sheet.
const Item items[] = {
        {"png/splash.png", splash},
        {"png/health.png", health},
        {"png/block.png", block},
        {"png/grenade.png", grenade},
        {"png/semiammo.png", ammo_semi},
        {"png/smgammo.png", ammo_smg},
        {"png/shotgunammo.png", ammo_shotgun},
        {"png/semi.png", scope_semi},
        {"png/smg.png", scope_smg},
        {"png/shotgun.png", scope_shotgun},
        {"png/white.png", white},
        {"png/target.png", target},
        {"png/indicator.png", indicator},
        {"png/player.png", marker_player},
        {"png/medical.png", marker_medical},
        {"png/intel.png", marker_intel},
        {"png/command.png", marker_command},
        {"png/tracer.png", marker_tracer},
        {"png/ui/wait.png", [] { return circular_arrow(64, false); }},
        {"png/ui/join.png", join},
        {"png/ui/reload.png", [] { return circular_arrow(64, true); }},
        {"png/ui/bg.png", background},
        {"png/ui/input.png", input_box},
        {"png/ui/box_empty.png", box_empty},
        {"png/ui/box_check.png", box_check},
        {"png/ui/collapsed.png", [] { return triangle_icon(false); }},
        {"png/ui/expanded.png", [] { return triangle_icon(true); }},
        {"png/ui/flags.png", flags},
        {"png/ui/alert.png", alert},
};
} // namespace

// The write stands before && ok, so one failed image does not stop the rest, and the result is
// true only if all of them were written.
bool write_png_art(const std::string& dir) {
    bool ok = true;
    for(const Item& item : items)
        ok = write_png(item.make(), dir + "/" + item.name) && ok;
    return ok;
}

bool write_png_sheet(const std::string& path) {
    // Every image scaled (nearest) into a 128 x 128 cell over a checkerboard, for reviewing.
    const int C = 128, COLS = 8;
    int count = (int)(sizeof(items) / sizeof(items[0]));
    // Adding COLS - 1 rounds the row count up: 29 images need (29 + 7) / 8 = 4 rows, a sheet of
    // 1024 x 512.
    Image sheet(COLS * C, (count + COLS - 1) / COLS * C);
    for(int y = 0; y < sheet.h; y++)
        for(int x = 0; x < sheet.w; x++)
            sheet.at(x, y) = ((x / 8 + y / 8) % 2) ? rgb(70, 70, 78) : rgb(100, 100, 110);
    for(int i = 0; i < count; i++) {
        Image img = items[i].make();
        // One factor for both directions keeps the aspect ratio and leaves at least 4 pixels of
        // margin. The splash of 512 x 384 becomes 120 x 90, while small icons are enlarged.
        float k = std::min((float)(C - 8) / img.w, (float)(C - 8) / img.h);
        int w = (int)(img.w * k), h = (int)(img.h * k);
        int ox = (i % COLS) * C + (C - w) / 2, oy = (i / COLS) * C + (C - h) / 2;
        // Dividing by k maps a sheet pixel back to its source pixel, and the min calls guard
        // against rounding past the last one. Blending lets the checkerboard show where the image
        // is transparent.
        for(int y = 0; y < h; y++)
            for(int x = 0; x < w; x++)
                sheet.blend(ox + x, oy + y, img.at(std::min(img.w - 1, (int)(x / k)), std::min(img.h - 1, (int)(y / k))), 1);
    }
    return write_png(sheet, path);
}
