// Textures, the 2D primitives and text, read back from llvmpipe.
#include "gl_fixture.h"

#include "render/draw2d.h"

#include <cmath>
#include <cstring>

// The fixture's constructor does the loading: it changes to the runtime folder, then calls
// font_init and texture_init. The body only inspects the globals those calls leave behind.
TEST_CASE("every listed image and both fonts load from the runtime folder") {
    GlFixture fx;
    GL_FIXTURE_OR_SKIP(fx);
    for(const TextureFile& f : texture_files) {
        CAPTURE(f.path);
        CHECK(f.texture->gl_name != 0);
        CHECK(f.texture->width > 0);
        // Four bytes per texel (RGBA). The copy in memory has to stay after the upload, because
        // other tests here compare the framebuffer against it.
        CHECK(f.texture->pixels.size() == (size_t)f.texture->width * f.texture->height * 4);
    }
    // The browser reads 14 columns of 36 x 24 cells from a 512 x 512 atlas.
    CHECK(textures.ui_flags.width == 512);
    CHECK(textures.ui_flags.height == 512);
    // The palette must own a texture name yet hold no pixel copy, unlike the listed images above.
    CHECK(textures.color_palette.gl_name != 0);
    CHECK(textures.color_palette.pixels.empty());
    CHECK(textures.minimap.width == 512);
    CHECK(textures.gradient.pixels.size() == 512u * 512 * 4);
    CHECK(textures.zero.width == 1);
    CHECK(textures.zero.pixels.empty());
    // font_find takes only a size and reads the face from the global font_type, so the face is set
    // before each lookup and put back afterwards.
    for(int face : {FONT_NORMAL, FONT_SMALL}) {
        font_type = face;
        CHECK(font_find(16) != nullptr);
    }
    font_type = FONT_NORMAL;
}

TEST_CASE("the small face is baked 1.5 times larger and cached per face and size") {
    GlFixture fx;
    GL_FIXTURE_OR_SKIP(fx);
    font_type = FONT_SMALL;
    Font* small16 = font_find(16);
    REQUIRE(small16);
    CHECK(font_find(16) == small16);
    font_type = FONT_NORMAL;
    // Normal 24 matches the baked size of small 16 (16 * 1.5 = 24), and normal 16 matches its
    // requested size. Neither lookup may return the small face's entry.
    Font* normal24 = font_find(24);
    REQUIRE(normal24);
    CHECK(normal24 != small16);
    CHECK(font_find(16) != small16);
    // A resize drops the cache; the next call bakes again.
    font_cache_clear();
    // The new pointer is not compared with the old one, since a fresh Font may land at the same
    // address. A non-zero gl_name is the evidence of a usable bake.
    Font* again = font_find(24);
    REQUIRE(again);
    CHECK(again->gl_name != 0);
}

TEST_CASE("a whole image drawn at its size is copied pixel for pixel, top row up") {
    GlFixture fx(false);
    GL_FIXTURE_OR_SKIP(fx);
    const int W = 5, H = 3;
    std::vector<uint8_t> pixels;
    // Red encodes the column (10 to 170) and green the row (5, 85, 165), so a shifted or flipped
    // copy cannot match. Neither is ever 0, which lets the checks outside the rectangle detect
    // spill against black.
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
            pixels.insert(pixels.end(), {(uint8_t)(40 * x + 10), (uint8_t)(80 * y + 5), (uint8_t)(x * y * 20), 255});
    Texture t;
    texture_create(&t, W, H, pixels);
    REQUIRE(t.gl_name != 0);

    struct Case {
        float u, v, du, dv;
        int x0, y0, w, h; // the source rectangle this region shows
    };
    // The second case starts at u = 2/5 and v = 1/3, which is texel (2, 1), and spans the
    // remaining 3 x 2 texels.
    const Case cases[] = {{0, 0, 1, 1, 0, 0, 5, 3}, {0.4f, 1.0f / 3, 0.6f, 2.0f / 3, 2, 1, 3, 2}};
    for(const Case& c : cases) {
        fx.clear();
        glColor4f(1, 1, 1, 1);
        // The y passed is the top edge and the rectangle extends downwards, so with y = 40 image
        // row 0 lands in framebuffer row 39.
        texture_draw_region(&t, 10, 40, (float)c.w, (float)c.h, c.u, c.v, c.du, c.dv);
        std::vector<uint8_t> fb = fx.read();
        for(int j = 0; j < c.h; j++) {
            for(int i = 0; i < c.w; i++) {
                const uint8_t* want = &pixels[((size_t)(c.y0 + j) * W + c.x0 + i) * 4];
                const uint8_t* got = fx.at(fb, 10 + i, 39 - j); // image row j sits j rows below the top
                CAPTURE(i);
                CAPTURE(j);
                CHECK(memcmp(want, got, 3) == 0);
            }
        }
        // Nothing outside the rectangle.
        CHECK(fx.at(fb, 9, 39)[0] == 0);
        CHECK(fx.at(fb, 10 + c.w, 39)[0] == 0);
        CHECK(fx.at(fb, 10, 40)[1] == 0);
    }
    // The primitive leaves blending and texturing off.
    CHECK_FALSE(glIsEnabled(GL_BLEND));
    CHECK_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_CASE("one flag cell of the atlas is drawn as it is in the file") {
    GlFixture fx;
    GL_FIXTURE_OR_SKIP(fx);
    fx.clear();
    glColor4f(1, 1, 1, 1);
    // Country 15 sits in column 1, row 1: texture origin (0.0703125, 0.046875).
    texture_draw_region(&textures.ui_flags, 20, 100, 36, 24, 0.0703125f, 0.046875f, 0.0703125f, 0.046875f);
    std::vector<uint8_t> fb = fx.read();
    int worst = 0;
    for(int j = 0; j < 24; j++) {
        for(int i = 0; i < 36; i++) {
            // The cell starts at texel (36, 24): 0.0703125 * 512 = 36 and 0.046875 * 512 = 24.
            const uint8_t* src = &textures.ui_flags.pixels[((size_t)(24 + j) * 512 + 36 + i) * 4];
            const uint8_t* got = fx.at(fb, 20 + i, 99 - j);
            for(int k = 0; k < 3; k++) {
                // Adding 127 rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100.
                // The tolerance of 1 below allows for the driver rounding differently.
                int want = (src[k] * src[3] + 127) / 255; // blended over black
                worst = std::max(worst, std::abs(want - got[k]));
            }
        }
    }
    CHECK(worst <= 1);
}

TEST_CASE("a rectangle turned a quarter about its centre swaps its sides") {
    GlFixture fx(false);
    GL_FIXTURE_OR_SKIP(fx);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    fx.clear();
    // The 20 x 10 rectangle becomes 10 wide and 20 high around (100, 100), covering columns 95 to
    // 104 and rows 90 to 109.
    texture_draw_plain_rotated(100, 100, 20, 10, (float)M_PI / 2);
    int box[4];
    fx.lit_box(fx.read(), box);
    CHECK(box[0] == 95);
    CHECK(box[2] == 104);
    CHECK(box[1] == 90);
    CHECK(box[3] == 109);

    // Unturned it covers exactly what the plain form covers at (x - w/2, y + h/2).
    fx.clear();
    // The centre form's left edge is 60.5 - 10 = 50.5 and its top is 70 + 5 = 75, the corner given
    // to the plain form below. Both vertical edges run through pixel centres, so the width check
    // also shows that only one of the two edge columns is filled.
    texture_draw_plain_rotated(60.5f, 70, 20, 10, 0);
    std::vector<uint8_t> turned = fx.read();
    fx.clear();
    texture_draw_plain(50.5f, 75, 20, 10);
    CHECK(fx.read() == turned);
    fx.lit_box(turned, box);
    CHECK(box[2] - box[0] + 1 == 20);
    CHECK(box[3] - box[1] + 1 == 10);
}

TEST_CASE("text is drawn inside the box its width and size give") {
    GlFixture fx;
    GL_FIXTURE_OR_SKIP(fx);
    const float size = 16;
    fx.clear();
    glColor4f(1, 1, 1, 1);
    const char* text = "Glint";
    float w = font_text_width(text, size);
    font_draw_text(text, 20, 200, size);
    int box[4];
    // The threshold is below the default 128 so that dim glyph edges count as ink too.
    fx.lit_box(fx.read(), box, 60);
    REQUIRE(box[0] >= 0);
    CHECK(box[0] >= 20);
    // The ink ends within the last glyph's advance of the measured width (size / 8 of it is margin).
    float ink_end = 20 + w - size / 8;
    CHECK(box[2] < ink_end);
    CHECK(box[2] >= ink_end - 8);
    CHECK(box[3] <= 200);
    CHECK(box[1] >= 200 - size);
    CHECK(glIsEnabled(GL_TEXTURE_2D) == GL_FALSE);
}

TEST_CASE("a second line is drawn one size lower, and long strings draw every glyph") {
    GlFixture fx;
    GL_FIXTURE_OR_SKIP(fx);
    glColor4f(1, 1, 1, 1);
    fx.clear();
    font_draw_text("H", 30, 200, 16);
    int one[4];
    fx.lit_box(fx.read(), one, 60);
    fx.clear();
    // The leading newline leaves the first line empty, so the same H must keep its columns and
    // move down by exactly 16 rows.
    font_draw_text("\nH", 30, 200, 16);
    int two[4];
    fx.lit_box(fx.read(), two, 60);
    REQUIRE(one[0] >= 0);
    CHECK(two[0] == one[0]);
    CHECK(two[1] == one[1] - 16);
    CHECK(two[3] == one[3] - 16);

    // 12 lines of 38 characters: more glyphs than one batch of the vertex arrays holds.
    std::string many;
    // This makes 456 glyphs. At 8 pixels each a line ends at x = 304, inside the 320 pixel window,
    // and the last line ends at y = 28, so the final glyph is on screen.
    for(int line = 0; line < 12; line++)
        many += std::string(38, '#') + "\n";
    fx.clear();
    font_draw_text(many.c_str(), 0, 220, 16);
    std::vector<uint8_t> fb = fx.read();
    // The last '#' of the last line: around x = 37 * 8 .. 38 * 8, y = 220 - 11 * 16 - 8.
    bool lit = false;
    for(int y = 220 - 12 * 16; y < 220 - 11 * 16; y++)
        for(int x = 37 * 8; x < 38 * 8; x++)
            lit |= fx.at(fb, x, y)[0] > 60;
    CHECK(lit);
}

TEST_CASE("an image that fails to decode logs, keeps no texture and draws nothing") {
    GlFixture fx(false);
    GL_FIXTURE_OR_SKIP(fx);
    // mkstemp writes the generated name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/gm-notpng-XXXXXX";
    int fd = mkstemp(path);
    REQUIRE(fd >= 0);
    REQUIRE(write(fd, "not a png at all", 16) == 16);
    close(fd);
    Texture t;
    CHECK_FALSE(texture_load_png(&t, path));
    unlink(path);
    CHECK(t.gl_name == 0);
    fx.clear();
    glColor4f(1, 1, 1, 1);
    // The current colour is white, so a quad drawn without its texture would light a 50 x 50 area
    // and lit_box would find it.
    texture_draw_region(&t, 0, 100, 50, 50, 0, 0, 1, 1);
    int box[4];
    fx.lit_box(fx.read(), box, 10);
    CHECK(box[0] == -1);
}
