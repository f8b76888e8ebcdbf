// Baking and measuring against a real TrueType file from fonts-pc.
#include "render/font.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> data;
    if(FILE* f = fopen(path, "rb")) {
        uint8_t buf[4096];
        while(size_t n = fread(buf, 1, sizeof(buf), f))
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

const char* const TTF = "/usr/share/fonts/pc/Px_IBM_VGA8.ttf";

struct Baked {
    Font font;
    std::vector<uint8_t> atlas;
    std::vector<uint8_t> ttf = read_file(TTF);
    explicit Baked(float size, int max_side = 4096) {
        REQUIRE_MESSAGE(!ttf.empty(), "the fonts-pc package provides ", TTF);
        REQUIRE(font_bake(ttf.data(), ttf.size(), size, max_side, &font, &atlas));
    }
    float advance(char c) const { return font.glyphs[(unsigned char)c - FONT_FIRST_CHAR].xadvance; }
};

} // namespace

TEST_CASE("widths count the widest line, skip unprintable bytes and add size / 8") {
    Baked b(16);
    REQUIRE(b.advance('a') > 0);
    // The VGA face is monospaced: 8 pixels per character at 16 pixels.
    CHECK(b.advance('a') == doctest::Approx(8));
    struct Case {
        const char* text;
        float want;
    };
    const Case cases[] = {
        {"", 2},
        {"a", 8 + 2},
        {"a\nbc", 16 + 2},          // the second, wider line counts
        {"abc\nd", 24 + 2},         // the first line is the widest
        {"a\xC8" "b", 16 + 2},      // byte 200: no advance
        {"\x01\x1E" "ab\x7F", 24 + 2}, // below 31 skipped; 127 is a glyph
        {"\n\n", 2},
    };
    for(const Case& c : cases) {
        CAPTURE(c.text);
        CHECK(font_measure(&b.font, c.text, 16) == doctest::Approx(c.want));
    }
    CHECK(font_measure(&b.font, "a\nbc", 16) ==
          doctest::Approx(font_measure(&b.font, "bc", 16)));
}

TEST_CASE("the layout puts a second line one size lower and skips byte 200") {
    Baked b(16);
    std::vector<FontQuad> quads;
    font_layout(&b.font, "b\nb\xC8" "b", 10, 16, [&](const FontQuad& q) { quads.push_back(q); });
    REQUIRE(quads.size() == 3);
    CHECK(quads[1].left == quads[0].left);
    CHECK(quads[1].top == quads[0].top + 16);
    CHECK(quads[1].bottom == quads[0].bottom + 16);
    // Byte 200 neither draws nor moves the pen.
    CHECK(quads[2].left == quads[1].left + b.advance('b'));
    // Quads are whole pixels and keep their glyph's size.
    CHECK(quads[0].right - quads[0].left == b.font.glyphs['b' - FONT_FIRST_CHAR].x1 - b.font.glyphs['b' - FONT_FIRST_CHAR].x0);
}

TEST_CASE("the atlas grows from 64 x 64 until every glyph fits, and stops at the limit") {
    Baked small(16);
    CHECK(small.font.width >= 64);
    CHECK(small.font.height >= small.font.width);
    CHECK(small.atlas.size() == (size_t)small.font.width * small.font.height);
    Baked big(64);
    CHECK((size_t)big.font.width * big.font.height > (size_t)small.font.width * small.font.height);
    // With a 64-pixel limit not every glyph fits: the atlas is used as baked.
    Baked capped(64, 64);
    CHECK(capped.font.width == 64);
    CHECK(capped.font.height == 64);
}

TEST_CASE("data that is not a font bakes nothing") {
    std::vector<uint8_t> junk(1000, 0xAB);
    Font font;
    std::vector<uint8_t> atlas;
    CHECK_FALSE(font_bake(junk.data(), junk.size(), 16, 4096, &font, &atlas));
    CHECK_FALSE(font_bake(nullptr, 0, 16, 4096, &font, &atlas));
    std::vector<uint8_t> ttf = read_file(TTF);
    REQUIRE(!ttf.empty());
    CHECK_FALSE(font_bake(ttf.data(), ttf.size(), 0, 4096, &font, &atlas));
}
