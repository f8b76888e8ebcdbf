// The application icon: one grass block in three-quarter view, with a glint at its corner. Drawn
// from shapes at every size rather than scaled, so the small sizes stay sharp.
#include "icon_art.h"

#include "raster.h"

#include <vector>

namespace {

// A point on a side face: u runs along its top edge, v down its height (both 0..1), in a
// 256-unit square.
struct Face {
    float x0, y0; // the top edge's start
    float dx, dy; // the top edge
    float height;
    void at(float u, float v, std::vector<float>& out) const {
        out.push_back(x0 + dx * u);
        out.push_back(y0 + dy * u + height * v);
    }
    Sdf quad(float u0, float v0, float u1, float v1, float k) const {
        std::vector<float> p;
        at(u0, v0, p);
        at(u1, v0, p);
        at(u1, v1, p);
        at(u0, v1, p);
        for(float& c : p)
            c *= k;
        return sdf_polygon(p);
    }
};

Image icon(int size) {
    Image img(size, size);
    float k = (float)size / 256.0f;
    auto scaled = [k](std::vector<float> p) {
        for(float& c : p)
            c *= k;
        return sdf_polygon(p);
    };
    const Face left{28, 88, 100, 58, 100};
    const Face right{128, 146, 100, -58, 100};
    Sdf block = scaled({128, 30, 228, 88, 228, 188, 128, 246, 28, 188, 28, 88});
    glow(img, sdf_offset(block, 2 * k), rgb(0, 0, 0, 0.45f), 10 * k);
    fill(img, sdf_offset(block, 6 * k), rgb(24, 22, 20));

    Rgba dirt = rgb(150, 100, 58), grass = rgb(96, 178, 64);
    fill(img, left.quad(0, 0, 1, 1, k), shade(dirt, 0.9f));
    fill(img, right.quad(0, 0, 1, 1, k), shade(dirt, 0.7f));
    // The grass hangs over the sides in block-sized steps.
    const float overhang[3] = {0.34f, 0.48f, 0.30f};
    for(int i = 0; i < 3; i++) {
        float u0 = i / 3.0f, u1 = (i + 1) / 3.0f;
        fill(img, left.quad(u0, 0, u1, overhang[i], k), shade(grass, 0.88f));
        fill(img, right.quad(u0, 0, u1, overhang[2 - i], k), shade(grass, 0.7f));
    }
    fill(img, scaled({128, 30, 228, 88, 128, 146, 28, 88}),
         [&](float x, float y) { return linear_gradient(x, y, 0, 30 * k, 0, 146 * k, shade(grass, 1.25f), grass); });
    // The voxel grid, where there are pixels enough to show it.
    if(size >= 32) {
        float w = 1.6f * k + 0.25f;
        Rgba line = rgb(0, 0, 0, 0.22f);
        for(int i = 1; i < 3; i++) {
            float t = i / 3.0f;
            fill(img, sdf_segment((28 + 100 * t) * k, (88 + 58 * t) * k, (28 + 100 * t) * k, (188 + 58 * t) * k, w),
                 line);
            fill(img, sdf_segment((128 + 100 * t) * k, (146 - 58 * t) * k, (128 + 100 * t) * k, (246 - 58 * t) * k, w),
                 line);
            fill(img, sdf_segment(28 * k, (88 + 100 * t) * k, 128 * k, (146 + 100 * t) * k, w), line);
            fill(img, sdf_segment(128 * k, (146 + 100 * t) * k, 228 * k, (88 + 100 * t) * k, w), line);
            fill(img, sdf_segment((128 - 100 * t) * k, (30 + 58 * t) * k, (228 - 100 * t) * k, (88 + 58 * t) * k, w),
                 line);
            fill(img, sdf_segment((128 + 100 * t) * k, (30 + 58 * t) * k, (28 + 100 * t) * k, (88 + 58 * t) * k, w),
                 line);
        }
    }
    // The glint: a four-pointed star over the top corner.
    Sdf star = scaled({200, 52 - 44, 200 + 7, 52 - 7, 200 + 44, 52, 200 + 7, 52 + 7, 200, 52 + 44, 200 - 7, 52 + 7,
                       200 - 44, 52, 200 - 7, 52 - 7});
    glow(img, star, rgb(255, 240, 170, 0.8f), 10 * k);
    fill(img, star, rgb(255, 252, 225));
    return img;
}

} // namespace

bool write_icon(const std::string& path, int size) {
    return write_png(icon(size), path);
}
