// Palette, fog ramp and the resize, without a GL context.
#include "core/log.h"
#include "render/texture.h"
#include "support/log_capture.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb unpack(uint32_t c) {
    return {(int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)((c >> 16) & 0xFF)};
}

// A texture whose pixel (x, y) has red = x * 10 + y, green = y * 40, blue = 200, alpha = 255.
Texture gradient(int w, int h) {
    Texture t;
    t.width = w;
    t.height = h;
    t.pixels.resize((size_t)w * h * 4);
    for(int y = 0; y < h; y++) {
        for(int x = 0; x < w; x++) {
            uint8_t* p = &t.pixels[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)(x * 10 + y);
            p[1] = (uint8_t)(y * 40);
            p[2] = 200;
            p[3] = 255;
        }
    }
    return t;
}

const uint8_t* px(const Texture& t, int x, int y) {
    return &t.pixels[((size_t)y * t.width + x) * 4];
}

} // namespace

TEST_CASE("palette colours follow the base tables") {
    struct Case {
        int column, row;
        Rgb want;
    };
    const Case cases[] = {
        {0, 0, {15, 15, 15}},   {3, 0, {111, 111, 111}}, {7, 0, {239, 239, 239}}, {0, 1, {31, 0, 0}},
        {3, 1, {223, 0, 0}},    {4, 1, {255, 31, 31}},   {7, 1, {255, 223, 223}}, {4, 4, {31, 255, 31}},
        {0, 4, {0, 31, 0}},     {2, 2, {159, 79, 0}},    {5, 6, {95, 95, 255}},   {6, 7, {255, 159, 255}},
    };
    for(const Case& c : cases) {
        CAPTURE(c.column);
        CAPTURE(c.row);
        uint32_t word = palette_color(c.column, c.row);
        CHECK(unpack(word) == c.want);
        CHECK((word >> 24) == 255);
    }
}

TEST_CASE("the palette image has 6 x 6 cells with transparent 2-pixel gaps") {
    std::vector<uint8_t> p = texture_palette_pixels();
    REQUIRE(p.size() == 64 * 64 * 4);
    auto at = [&](int x, int y) { return &p[(size_t)(y * 64 + x) * 4]; };
    // Cell (column 7, row 1) covers x 56..61, y 8..13.
    Rgb want = unpack(palette_color(7, 1));
    for(int y : {8, 13})
        for(int x : {56, 61}) {
            CHECK(Rgb{at(x, y)[0], at(x, y)[1], at(x, y)[2]} == want);
            CHECK(at(x, y)[3] == 255);
        }
    for(auto [x, y] : {std::pair{62, 8}, {63, 13}, {56, 14}, {60, 15}, {6, 0}, {0, 6}})
        CHECK(at(x, y)[3] == 0);
}

TEST_CASE("fog texels grow with the distance from the centre and turn white from 256 on") {
    struct Case {
        int i, j;
        int grey;
    };
    // g = trunc(d / 512 * 2 * 255): distance 64 -> 63, 128 -> 127, 255 -> 254, 256 and on -> white.
    const Case cases[] = {{256, 0, 0},      {256, 64, 63},   {320, 0, 63},    {256, -100, 99},
                          {256 + 127, 0, 126}, {256, 128, 127}, {256 + 90, 90, 126}, {256, 255, 254},
                          {511, 0, 254},    {256, -256, 255}, {0, -256, 255},  {0, 0, 255}};
    for(const Case& c : cases) {
        CAPTURE(c.i);
        CAPTURE(c.j);
        uint32_t t = texture_fog_texel(c.i, c.j);
        CHECK(unpack(t) == Rgb{c.grey, c.grey, c.grey});
        CHECK((t >> 24) == 255);
    }
    std::vector<uint8_t> p = texture_fog_pixels();
    REQUIRE(p.size() == 512 * 512 * 4);
    // Row 256, column 256 + 64 is the texel (256, 64).
    CHECK(p[(256 * 512 + 320) * 4] == 63);
}

TEST_CASE("resize targets: powers of two without the extension, the limit always") {
    struct Case {
        int w, h, limit;
        bool npot;
        int want_w, want_h;
    };
    const Case cases[] = {
        {300, 200, 16384, false, 512, 256}, {300, 200, 16384, true, 300, 200}, {300, 200, 256, true, 256, 200},
        {1, 1, 16384, false, 1, 1},         {1, 17, 16384, false, 1, 32},       {5000, 3, 4096, false, 4096, 4},
    };
    for(const Case& c : cases) {
        int w, h;
        texture_resize_target(c.w, c.h, c.limit, c.npot, &w, &h);
        CHECK(w == c.want_w);
        CHECK(h == c.want_h);
    }
}

TEST_CASE("a 300 x 200 image without the extension becomes 512 x 256 and says so") {
    LogCapture log;
    Texture t = gradient(300, 200);
    texture_resize_pow2_with(&t, 16384, false);
    CHECK(t.width == 512);
    CHECK(t.height == 256);
    CHECK(t.pixels.size() == 512u * 256 * 4);
    CHECK(log.text().find("texture original: 300:200 now: 512:256 limit: 16384") != std::string::npos);

    Texture same = gradient(300, 200);
    texture_resize_pow2_with(&same, 16384, true);
    CHECK(same.width == 300);
    CHECK(same.pixels == gradient(300, 200).pixels);
}

// Thin and odd images sample their last row and column from inside the image (ASan would catch a
// read past the end; the values show no pixel of another row leaks in).
TEST_CASE("resizing 1 x N, N x 1 and odd sizes samples only inside the image") {
    struct Case {
        int w, h;
    };
    for(Case c : {Case{1, 3}, Case{3, 1}, Case{1, 5}, Case{25, 1}, Case{5, 7}, Case{17, 3}}) {
        CAPTURE(c.w);
        CAPTURE(c.h);
        Texture t = gradient(c.w, c.h);
        texture_resize_pow2_with(&t, 16384, false);
        int w = t.width, h = t.height;
        REQUIRE(t.pixels.size() == (size_t)w * h * 4);
        // The last column of the result comes from the source's last column only (red is
        // x * 10 + y there; the next row's first pixel would bring it down).
        for(int y = 0; y < h; y++) {
            const uint8_t* p = px(t, w - 1, y);
            CHECK(p[0] >= (c.w - 1) * 10);
            CHECK(p[3] == 255);
        }
        // Values stay within the source's range: the last target row equals the last source row
        // (sampled with itself as its lower neighbour) or lies between the last two rows.
        const uint8_t* last = px(t, 0, h - 1);
        CHECK(last[1] <= (c.h - 1) * 40);
        CHECK(last[1] >= (c.h > 1 ? (c.h - 2) * 40 : 0));
    }
    // 1 x 3 -> 1 x 4: rows sample 0, 0.75, 1.5, 2.25 of the source.
    Texture t = gradient(1, 3);
    texture_resize_pow2_with(&t, 16384, false);
    CHECK(px(t, 0, 0)[1] == 0);
    CHECK(px(t, 0, 1)[1] == 30);
    CHECK(px(t, 0, 2)[1] == 60);
    CHECK(px(t, 0, 3)[1] == 80);
    // 3 x 1 -> 4 x 1: the last column must not take the red of a next row's first pixel.
    Texture r = gradient(3, 1);
    texture_resize_pow2_with(&r, 16384, false);
    CHECK(px(r, 3, 0)[0] == 20);
}

TEST_CASE("a size that does not match the pixels is left alone") {
    Texture t = gradient(4, 4);
    t.width = 100;
    texture_resize_pow2_with(&t, 16384, false);
    CHECK(t.width == 100);
    CHECK(t.pixels.size() == 4u * 4 * 4);
}
