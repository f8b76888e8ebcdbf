// Feeds arbitrary bytes to the news reader (JSON, Base64, PNG). The tiles must stay within their
// caps whatever the feed holds.
#include "online/serverlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A failed check aborts, which the fuzzer records as a crash together with its input. The do/while
// makes the macro a single statement, so it can stand under an unbraced if, as the PNG and Base64
// checks below do.
#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_news: %s failed at line %d\n", #cond, __LINE__);                \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The result lands in the global `news`, which the checks below read. The input has no
    // terminating NUL, so the size is its only bound.
    news_parse((const char*)data, size);
    REQUIRE(news.loaded);
    // Even an empty or broken feed must leave at least one tile.
    REQUIRE(!news.items.empty() && news.items.size() <= NEWS_ITEMS_MAX);
    for(const NewsItem& item : news.items) {
        // strnlen stops at the array's end, so a caption without a NUL cannot lead this check past
        // it.
        REQUIRE(strnlen(item.caption, sizeof(item.caption)) <= NEWS_CAPTION_MAX);
        REQUIRE(strnlen(item.url, sizeof(item.url)) <= NEWS_URL_MAX);
        REQUIRE(item.tilesize >= 0 && item.tilesize <= NEWS_TILESIZE_MAX);
        REQUIRE(item.width >= 0 && item.width <= (int)NEWS_IMAGE_SIDE_MAX);
        REQUIRE(item.height >= 0 && item.height <= (int)NEWS_IMAGE_SIDE_MAX);
        // Four bytes a pixel: 2 x 3 needs 24, and a tile of zero width or height must hold no
        // pixels.
        REQUIRE(item.pixels.size() == (size_t)item.width * item.height * 4);
    }
    // The same bytes as a bare image, and as Base64.
    std::vector<uint8_t> out, pixels;
    // Left unset, as they are read only after a successful decode.
    int w, h;
    if(news_decode_png(data, size, pixels, &w, &h))
        REQUIRE(pixels.size() == (size_t)w * h * 4);
    // Base64 turns four characters into at most three bytes, so the output cannot outgrow the
    // text.
    if(base64_decode((const char*)data, size, out))
        REQUIRE(out.size() <= size);
    version_check((const char*)data, size);
    return 0;
}
