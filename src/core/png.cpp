#include "core/png.h"

#include <lodepng.h>

#include <cstdlib>

unsigned png_decode_rgba(const uint8_t* data, size_t length, unsigned side_max, std::vector<uint8_t>& out, int* width,
                         int* height) {
    out.clear();
    *width = *height = 0;
    if(!data || length == 0)
        return 48; // lodepng's "empty input"
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&w, &h, &state, data, length);
    if(error || w == 0 || h == 0 || w > side_max || h > side_max) {
        lodepng_state_cleanup(&state);
        return error ? error : PNG_TOO_LARGE;
    }
    // The scanlines of the header's size, Adam7 passes included: each of at most 2h + 7 rows adds
    // a filter byte and at most one byte of rounding.
    size_t bits = (size_t)w * h * lodepng_get_bpp(&state.info_png.color);
    state.decoder.zlibsettings.max_output_size = (bits + 7) / 8 + 2 * (2 * (size_t)h + 7);
    // Text chunks inflate on their own; none of them is shown.
    state.decoder.read_text_chunks = 0;
    state.decoder.max_icc_size = 1u << 16;
    unsigned char* pixels = nullptr;
    error = lodepng_decode(&pixels, &w, &h, &state, data, length);
    lodepng_state_cleanup(&state);
    if(!error && pixels)
        out.assign(pixels, pixels + (size_t)w * h * 4);
    free(pixels);
    if(error)
        return error;
    *width = (int)w;
    *height = (int)h;
    return 0;
}

const char* png_error_text(unsigned error) {
    return error == PNG_TOO_LARGE ? "image larger than allowed" : lodepng_error_text(error);
}
