#pragma once
// Small raster helpers for the art generator: a float RGBA canvas and anti-aliased shapes.
// Shapes are given by signed distance (negative inside); the pixel coverage is taken from the
// distance at the pixel centre, so edges are smooth at any size. y grows downward.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

Rgba rgb(int r, int g, int b, float a = 1.0f);
Rgba mix(Rgba a, Rgba b, float t);
Rgba shade(Rgba c, float k); // k > 1 lighter, < 1 darker

struct Image {
    int w = 0, h = 0;
    std::vector<Rgba> px; // straight alpha

    Image() = default;
    Image(int width, int height, Rgba fill = {0, 0, 0, 0});
    Rgba& at(int x, int y) { return px[(size_t)y * w + x]; }
    const Rgba& at(int x, int y) const { return px[(size_t)y * w + x]; }
    // Composites `c` over the pixel with coverage `k` (0..1).
    void blend(int x, int y, Rgba c, float k);
    // 8-bit RGBA, rounded.
    std::vector<uint8_t> bytes() const;
};

// Signed distance field of a shape at a point.
using Sdf = std::function<float(float x, float y)>;

Sdf sdf_circle(float cx, float cy, float r);
Sdf sdf_ellipse(float cx, float cy, float rx, float ry);
Sdf sdf_box(float x0, float y0, float x1, float y1, float radius = 0);
Sdf sdf_segment(float x0, float y0, float x1, float y1, float half_width);
Sdf sdf_polygon(std::vector<float> xy); // x, y pairs, any winding
Sdf sdf_ring(float cx, float cy, float r, float half_width);
// An arc of a ring from angle a0 to a1 (radians, counter-clockwise on screen means decreasing y).
Sdf sdf_arc(float cx, float cy, float r, float half_width, float a0, float a1);
Sdf sdf_union(Sdf a, Sdf b);
Sdf sdf_subtract(Sdf a, Sdf b);
Sdf sdf_intersect(Sdf a, Sdf b);
Sdf sdf_offset(Sdf a, float d); // grows the shape by d

// Fills the shape with a colour, or with a colour per pixel.
void fill(Image& img, const Sdf& shape, Rgba color);
void fill(Image& img, const Sdf& shape, const std::function<Rgba(float x, float y)>& paint);
// A shape filled and outlined (the outline straddles nothing: it lies outside the fill).
void fill_outlined(Image& img, const Sdf& shape, Rgba color, Rgba outline, float outline_width);
// A soft shadow or glow: the shape's alpha falls off over `radius` pixels outside it.
void glow(Image& img, const Sdf& shape, Rgba color, float radius);

Rgba linear_gradient(float x, float y, float x0, float y0, float x1, float y1, Rgba a, Rgba b);

// A blocky 5 x 7 font for short labels (A-Z, 0-9, '?', '!', '-'); scale is pixels per cell.
int label_width(const std::string& text, int scale);
void draw_label(Image& img, const std::string& text, int x, int y, int scale, Rgba color);

// Copies `src` into `dst` with its top-left at (x, y), compositing.
void blit(Image& dst, const Image& src, int x, int y);
// A deterministic hash of integers to 0..1.
float hash01(int a, int b, int c = 0);

[[nodiscard]] bool write_png(const Image& img, const std::string& path);
