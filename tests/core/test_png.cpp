// The bounded PNG decoder behind the art's images and the news tiles.
#include "core/png.h"
#include "support/png_fixtures.h"

#include <doctest/doctest.h>

TEST_CASE("PNG sides are held to the caller's cap before anything is inflated") {
    struct Case {
        unsigned w, h, cap;
        bool ok;
    } cases[] = {
        {4096, 1, 4096, true}, {1, 4096, 4096, true}, {4097, 1, 4096, false}, {1, 4097, 4096, false}, {3, 3, 2, false}};
    for(const Case& c : cases) {
        CAPTURE(c.w);
        CAPTURE(c.h);
        std::vector<uint8_t> png = png_plain(c.w, c.h), out;
        REQUIRE(!png.empty());
        int w = 0, h = 0;
        CHECK(png_decode_rgba(png.data(), png.size(), c.cap, out, &w, &h) == (c.ok ? 0 : PNG_TOO_LARGE));
        CHECK(out.size() == (c.ok ? (size_t)c.w * c.h * 4 : 0));
        CHECK(w == (c.ok ? (int)c.w : 0));
    }
}

TEST_CASE("a PNG whose image data inflates past its header stops at the header's size") {
    // A splash.png claiming 30000 x 30000 is refused by its header; one of the largest allowed
    // size whose 2 MB of data would inflate to about 2 GB stops after the header's 64 MiB.
    std::vector<uint8_t> out;
    int w, h;
    std::vector<uint8_t> giant = png_bomb(30000, 30000, 1000);
    CHECK(png_decode_rgba(giant.data(), giant.size(), 4096, out, &w, &h) == PNG_TOO_LARGE);
    std::vector<uint8_t> bomb = png_bomb(4096, 4096, 2u << 20);
    long before = max_rss_kb();
    CHECK(png_decode_rgba(bomb.data(), bomb.size(), 4096, out, &w, &h) != 0);
    CHECK(max_rss_kb() - before < 400 * 1024);
    CHECK(out.empty());
}
